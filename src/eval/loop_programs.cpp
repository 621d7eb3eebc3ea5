#include "eval/loop_programs.h"

#include <vector>

#include "eval/evaluate.h"
#include "eval/handlers.h"
#include "eval/integer_programs.h"
#include "eval/integer_steps.h"
#include "eval/work_budget.h"
#include "runtime/globals.h"

namespace tolv {

namespace {

// What a part does with what its steps give.
enum PartKind : uint8_t {
    PART_TO_VARIABLE,  // store the number in variable `slot`
    PART_TO_ELEMENT,   // store it in the element found
    PART_TO_ENTRY,     // store it in the entry found
    PART_COUNTER,      // step variable `slot` by `delta`, no steps
    PART_COPY,         // variable `slot` takes what variable `delta` holds, no steps
    PART_COPY_NUMBER,  // variable `slot` takes Integer literal `delta`, no steps
    PART_IF,           // an `if` of one statement on either side: the parts
                       // that follow it are its branches, not the round's
};

struct LoopPart {
    ValueHandle cell;
    ValueHandle last_noted;
    uint32_t first_step;
    uint32_t slot;
    uint32_t delta;
    PartKind kind;
    uint8_t branches;  // an `if`'s: the parts after it that are its own
    ValueHandle then_block, else_block;  // an `if`'s branches that are blocks
};

// A loop's variables are read and written through slots: each name the
// plan uses is found once when the plan starts to run, and is then a
// pointer to the binding's or the global's value. Nothing a plan runs can
// add a binding or a global, so the pointers hold while it runs.
constexpr uint32_t SLOT_LIMIT = 32;

// The usual condition, a variable compared with a variable or a literal
// (`i < n`, `k >= 0`), is made without running steps.
enum ConditionForm : uint8_t { CONDITION_STEPS, CONDITION_WITH_VARIABLE, CONDITION_WITH_LITERAL };

struct LoopPlan {
    ValueHandle condition;
    ValueHandle condition_noted;
    ValueHandle block;
    uint32_t condition_step;
    ConditionForm condition_form;
    StepCode comparison;      // the short forms' STEP_x_NAME or STEP_x_LITERAL
    uint32_t left_slot;       // the short forms' variable
    uint32_t right;           // and the other variable's slot, or the literal
    uint32_t first_part;  // the body's parts, then the steps'
    uint32_t body_count;  // the body's statements
    uint32_t body_parts;  // and their parts, an `if`'s branches counted
    uint32_t step_count;
    uint32_t first_name;
    uint32_t name_count;
    uint32_t give_ups;
    uint64_t rounds;
};

struct SlotName {
    uint32_t name;
    bool written;
};

constexpr uint32_t FIRST_PLAN = 2;  // words from here on: plan index + FIRST_PLAN
// Plans stop being made when this many steps are kept (code made at run
// time makes loops without end).
constexpr size_t STEPS_KEPT_LIMIT = size_t(1) << 20;

struct PlanStore {
    std::vector<LoopPlan> plans;
    std::vector<LoopPart> parts;
    std::vector<Step> steps;
    std::vector<SlotName> names;
    uint32_t resets_seen = 0;
};
PlanStore g_plans;

struct PlanTranslation {
    std::vector<LoopPart> parts;
    std::vector<Step> steps;
    std::vector<SlotName> names;
    bool fits = true;

    uint32_t slot_of(uint32_t name, bool written) {
        for (uint32_t k = 0; k < names.size(); ++k) {
            if (names[k].name == name) {
                names[k].written |= written;
                return k;
            }
        }
        if (names.size() == SLOT_LIMIT) fits = false;
        names.push_back({name, written});
        return uint32_t(names.size() - 1);
    }

    // The program's steps, its variables read through slots; where they start.
    uint32_t copy_steps(const ProgramView& view) {
        uint32_t first = uint32_t(steps.size());
        for (uint32_t i = 0; i < view.length; ++i) {
            Step step = view.steps[i];
            if (reads_variable(step.code)) step.arg = slot_of(step.arg, false);
            steps.push_back(step);
        }
        return first;
    }

    // A statement that can be a part: an assignment with a program, a
    // counter step on a variable, or (not `in_branch`) an `if` whose
    // condition is a comparison with a program and whose branches are such
    // statements or blocks of one.
    bool add_part(ValueHandle statement, bool in_branch = false) {
        if (!is_kind(statement, KIND_OPERATION)) return false;
        const OperationCell* c = operation_cell(statement);
        LoopPart part{statement, 0, 0, 0, 0, PART_COUNTER, 0, 0, 0};
        switch (c->opcode) {
        case OP_POSTFIX_INC: case OP_PREFIX_INC: case OP_POSTFIX_DEC: case OP_PREFIX_DEC:
            if (!is_plain_name(operand(c, 0))) return false;
            part.slot = slot_of(operand(c, 0), true);
            part.delta = c->opcode == OP_POSTFIX_INC || c->opcode == OP_PREFIX_INC ? 1u : ~0u;
            break;
        case OP_ASSIGN: case OP_ADD_ASSIGN: case OP_SUB_ASSIGN: case OP_MUL_ASSIGN: case OP_DIV_ASSIGN:
        case OP_MOD_ASSIGN: case OP_AND_ASSIGN: case OP_OR_ASSIGN: case OP_XOR_ASSIGN: {
            ProgramView view;
            if (c->opcode == OP_ASSIGN && operand_count(c) == 2 && is_plain_name(operand(c, 0))) {
                // `x = y` and `x = 5` store the value itself, of any kind.
                ValueHandle value = operand(c, 1);
                if (is_plain_name(value) || is_kind(value, KIND_INTEGER)) {
                    part.kind = is_plain_name(value) ? PART_COPY : PART_COPY_NUMBER;
                    part.delta = is_plain_name(value) ? slot_of(value, false) : value;
                    part.slot = slot_of(operand(c, 0), true);
                    break;
                }
            }
            if (!prepare_assignment_program(statement) || !program_view(statement, view)) return false;
            part.first_step = copy_steps(view);
            part.last_noted = view.last_noted;
            if (view.target == ELEMENT_TARGET) {
                part.kind = PART_TO_ELEMENT;
            } else if (view.target == FIELD_TARGET) {
                part.kind = PART_TO_ENTRY;
            } else {
                part.kind = PART_TO_VARIABLE;
                part.slot = slot_of(view.target, true);
            }
            break;
        }
        case OP_IF: {
            ValueHandle condition = operand(c, 0);
            ProgramView view;
            if (in_branch || !is_kind(condition, KIND_OPERATION) || !is_comparison(opcode_of(condition)) ||
                !prepare_comparison_program(condition) || !program_view(condition, view))
                return false;
            part.kind = PART_IF;
            part.first_step = copy_steps(view);
            part.last_noted = view.last_noted;
            part.branches = uint8_t(operand_count(c) - 1);
            size_t at = parts.size();
            parts.push_back(part);
            ValueHandle blocks[2] = {0, 0};
            for (uint32_t b = 0; b < part.branches; ++b) {
                ValueHandle branch = operand(c, 1 + b);
                if (is_kind(branch, KIND_OPERATION) && opcode_of(branch) == OP_BLOCK) {
                    if (operand_count(operation_cell(branch)) != 1) return false;
                    blocks[b] = branch;
                    branch = operand(operation_cell(branch), 0);
                }
                if (!add_part(branch, true)) return false;
            }
            parts[at].then_block = blocks[0];
            parts[at].else_block = blocks[1];
            return true;
        }
        default:
            return false;
        }
        parts.push_back(part);
        return true;
    }
};

// Points `slots` at the plan's variables as the frame has them now; false
// when one of them is not a local or a declared global, or one written is
// a constant: the evaluator then has the round.
bool find_slots(const LoopPlan& plan, ValueHandle** slots) {
    const SlotName* names = g_plans.names.data() + plan.first_name;
    size_t global_count;
    ValueHandle* globals = global_slots(global_count);
    for (uint32_t k = 0; k < plan.name_count; ++k) {
        uint32_t name = names[k].name;
        uint32_t i = frame_binding(name);
        if (i != BINDING_NOWHERE) {
            Binding& b = g_bindings.items[i];
            if (names[k].written && (b.name_word & CONSTANT_BINDING)) return false;
            slots[k] = &b.value;
            continue;
        }
        ValueHandle value;
        if (!plain_variable_value(name, value) || !global_declared(name) || name >= global_count) return false;
        slots[k] = globals + name;
    }
    return true;
}

// The values a plan reads, through its slots.
struct VariablesBySlot {
    ValueHandle* const* slots;
    [[gnu::always_inline]] bool read(uint32_t slot, ValueHandle& value) const {
        value = *slots[slot];
        return true;
    }
};

// The one copy of the step loop for plans: kept out of line, so that what it
// calls is inlined into it.
[[gnu::noinline]] bool run_slot_steps(const Step* steps, ValueHandle* const* slots, uint32_t* out) {
    return run_steps(steps, VariablesBySlot{slots}, out);
}

// A short-form condition: 1 or 0, or -1 when it gives up.
[[gnu::always_inline]] inline int short_condition(const LoopPlan& plan, ValueHandle* const* slots) {
    ValueHandle left = *slots[plan.left_slot];
    if (!is_integer(left)) return -1;
    uint32_t right = plan.right;
    if (plan.condition_form == CONDITION_WITH_VARIABLE) {
        ValueHandle v = *slots[right];
        if (!is_integer(v)) return -1;
        right = uint32_t(integer_value(v));
    }
    int32_t x = integer_value(left), y = int32_t(right);
    switch (plan.comparison) {
    case STEP_EQ_NAME: case STEP_EQ_LITERAL: return x == y;
    case STEP_NE_NAME: case STEP_NE_LITERAL: return x != y;
    case STEP_GE_NAME: case STEP_GE_LITERAL: return x >= y;
    case STEP_GT_NAME: case STEP_GT_LITERAL: return x > y;
    case STEP_LE_NAME: case STEP_LE_LITERAL: return x <= y;
    default: return x < y;
    }
}

// `number` stored in a variable as a binding or global takes a new value.
[[gnu::always_inline]] inline void store_in_slot(ValueHandle* slot, int32_t number) {
    store_integer(*slot, number, [&](ValueHandle value) {
        ValueHandle replaced = *slot;
        // One small Integer for another (a counter in the shared range):
        // neither count moves.
        if (is_integer(replaced) && count_in(cell_of(replaced)[0]) == PERMANENT_COUNT &&
            count_in(cell_of(value)[0]) == PERMANENT_COUNT) {
            *slot = value;
            return;
        }
        *slot = retain(value);
        release(replaced);
    });
}

// Runs one part that is not an `if` as its statement would run; false when
// it gave up.
[[gnu::always_inline]] inline bool run_simple_part(const LoopPart& part, const Step* steps, ValueHandle** slots) {
    const OperationCell* c = operation_cell(part.cell);
    if (c->operand_count != OPERATION_LONG_FORM) note_position(c);
    if (part.kind == PART_COUNTER) {
        ValueHandle v = *slots[part.slot];
        if (!is_integer(v)) return false;
        store_in_slot(slots[part.slot], int32_t(uint32_t(integer_value(v)) + part.delta));
        return true;
    }
    if (part.kind == PART_COPY || part.kind == PART_COPY_NUMBER) {
        ValueHandle value = part.kind == PART_COPY ? *slots[part.delta] : part.delta;
        ValueHandle* slot = slots[part.slot];
        ValueHandle replaced = *slot;
        *slot = retain(value);
        release(replaced);
        return true;
    }
    uint32_t values[3] = {};
    if (!run_slot_steps(steps + part.first_step, slots, values)) return false;
    if (part.last_noted) note_position(operation_cell(part.last_noted));
    switch (part.kind) {
    case PART_TO_VARIABLE: store_in_slot(slots[part.slot], int32_t(values[0])); break;
    case PART_TO_ELEMENT: store_in_element(values); break;
    default: store_in_entry(values); break;
    }
    return true;
}

inline void note_unless_long(ValueHandle cell) {
    const OperationCell* c = operation_cell(cell);
    if (c->operand_count != OPERATION_LONG_FORM) note_position(c);
}

// An `if`: its condition reads and changes nothing, so a branch that gives
// up gives the whole statement back, to be evaluated again from its start.
[[gnu::noinline]] bool run_if_part(const LoopPart* part, const Step* steps, ValueHandle** slots) {
    const OperationCell* c = operation_cell(part->cell);
    note_unless_long(part->cell);
    note_unless_long(c->operand[0]);
    uint32_t holds;
    if (!run_slot_steps(steps + part->first_step, slots, &holds)) return false;
    if (part->last_noted) note_position(operation_cell(part->last_noted));
    if (!holds && part->branches < 2) return true;
    ValueHandle block = holds ? part->then_block : part->else_block;
    if (block) note_unless_long(block);
    return run_simple_part(part[holds ? 1 : 2], steps, slots);
}

// Runs one part, the round's next, as its statement would run; false when
// it gave up.
[[gnu::always_inline]] inline bool run_part(const LoopPart* part, const Step* steps, ValueHandle** slots) {
    if (part->kind == PART_IF) return run_if_part(part, steps, slots);
    return run_simple_part(*part, steps, slots);
}

[[gnu::noinline]] uint32_t gave_up_at(ValueHandle loop_cell, LoopPlan& plan, uint32_t part) {
    if (++plan.give_ups >= 64 && plan.give_ups > plan.rounds) set_operation_note(loop_cell, LOOP_NO_PLAN);
    return part;
}

}  // namespace

uint32_t translate_loop(ValueHandle loop_cell, const LoopShape& shape) {
    PlanStore& store = g_plans;
    if (store.resets_seen != g_operation_notes.resets) {
        // The heap was emptied: every plan belongs to loops that are gone.
        store.plans.clear();
        store.parts.clear();
        store.steps.clear();
        store.names.clear();
        store.resets_seen = g_operation_notes.resets;
    }
    PlanTranslation t;
    ProgramView condition;
    bool fits = is_kind(shape.condition, KIND_OPERATION) && is_comparison(opcode_of(shape.condition)) &&
                prepare_comparison_program(shape.condition) && program_view(shape.condition, condition);
    uint32_t condition_step = fits ? t.copy_steps(condition) : 0;
    ConditionForm form = CONDITION_STEPS;
    if (fits && condition.length == 3 && t.steps[condition_step].code == STEP_NAME) {
        StepCode code = t.steps[condition_step + 1].code;
        if (code >= STEP_EQ && code <= STEP_LT_LITERAL)
            form = reads_variable(code) ? CONDITION_WITH_VARIABLE
                   : (code - STEP_ADD) % 3 == 2 ? CONDITION_WITH_LITERAL : CONDITION_STEPS;
    }
    ValueHandle block = 0;
    const Word32* body = &shape.body;
    uint32_t body_count = 1;
    if (is_kind(shape.body, KIND_OPERATION) && opcode_of(shape.body) == OP_BLOCK) {
        block = shape.body;
        body = operands_of(operation_cell(block));
        body_count = operand_count(operation_cell(block));
    }
    for (uint32_t i = 0; fits && i < body_count; ++i) fits = t.add_part(body[i]);
    uint32_t body_parts = uint32_t(t.parts.size());
    for (uint32_t i = 0; fits && i < shape.step_count; ++i) fits = t.add_part(shape.steps[i], true);
    // t.fits: no more variables than a plan has slots for.
    uint32_t word = LOOP_NO_PLAN;
    if (fits && t.fits && store.steps.size() + t.steps.size() < STEPS_KEPT_LIMIT) {
        word = uint32_t(store.plans.size()) + FIRST_PLAN;
        uint32_t step_base = uint32_t(store.steps.size());
        for (LoopPart& part : t.parts) part.first_step += step_base;
        LoopPlan plan{};
        plan.condition = shape.condition;
        plan.condition_noted = condition.last_noted;
        plan.block = block;
        plan.condition_step = step_base + condition_step;
        plan.condition_form = form;
        if (form != CONDITION_STEPS) {
            plan.comparison = t.steps[condition_step + 1].code;
            plan.left_slot = t.steps[condition_step].arg;
            plan.right = t.steps[condition_step + 1].arg;
        }
        plan.first_part = uint32_t(store.parts.size());
        plan.body_count = body_count;
        plan.body_parts = body_parts;
        plan.step_count = shape.step_count;
        plan.first_name = uint32_t(store.names.size());
        plan.name_count = uint32_t(t.names.size());
        store.plans.push_back(plan);
        store.parts.insert(store.parts.end(), t.parts.begin(), t.parts.end());
        store.steps.insert(store.steps.end(), t.steps.begin(), t.steps.end());
        store.names.insert(store.names.end(), t.names.begin(), t.names.end());
    }
    if (!set_operation_note(loop_cell, word)) return LOOP_NO_PLAN;
    return word;
}

bool loop_plans_may_run() {
#if TOLV_DEBUGGER
    // The debugger stops at each operation a watched run evaluates.
    if (g_debugger_watching) return false;
#endif
    return !g_expression_mode;
}

uint32_t run_loop_plan(ValueHandle loop_cell, uint32_t word) {
    LoopPlan& plan = g_plans.plans[word - FIRST_PLAN];
    ValueHandle* slots[SLOT_LIMIT];
    if (!find_slots(plan, slots)) return gave_up_at(loop_cell, plan, 0);
    const Step* steps = g_plans.steps.data();
    const LoopPart* body = g_plans.parts.data() + plan.first_part;
    const LoopPart* round_steps = body + plan.body_parts;
    const OperationCell* condition = operation_cell(plan.condition);
    const OperationCell* block = plan.block ? operation_cell(plan.block) : nullptr;
    for (;;) {
        // Positions are noted as the evaluator notes them, so that an error
        // after the loop, or in the part given back, points where it would.
        if (condition->operand_count != OPERATION_LONG_FORM) note_position(condition);
        if (plan.condition_form != CONDITION_STEPS) {
            int holds = short_condition(plan, slots);
            if (holds < 0) return gave_up_at(loop_cell, plan, 0);
            if (!holds) return LOOP_FINISHED;
        } else {
            uint32_t holds;
            if (!run_slot_steps(steps + plan.condition_step, slots, &holds)) return gave_up_at(loop_cell, plan, 0);
            if (plan.condition_noted) note_position(operation_cell(plan.condition_noted));
            if (!holds) return LOOP_FINISHED;
        }
        if (block && block->operand_count != OPERATION_LONG_FORM) note_position(block);
        const LoopPart* part = body;
        for (uint32_t i = 0; i < plan.body_count; ++i, part += 1 + part->branches)
            if (!run_part(part, steps, slots)) return gave_up_at(loop_cell, plan, 1 + i);
        spend_work();
        for (uint32_t i = 0; i < plan.step_count; ++i)
            if (!run_simple_part(round_steps[i], steps, slots))
                return gave_up_at(loop_cell, plan, 1 + plan.body_count + i);
        ++plan.rounds;
    }
}

}  // namespace tolv
