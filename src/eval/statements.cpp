// Statements: blocks, if, loops, switch, try/catch/finally, throw, break,
// continue, return, and the Error/Exception constructors.
#include "eval/calls.h"
#include "eval/control.h"
#include "eval/conversions.h"
#include "eval/counter_steps.h"
#include "eval/evaluate.h"
#include "eval/held_values.h"
#include "eval/handlers.h"
#include "eval/loop_programs.h"
#include "eval/scopes.h"
#include "eval/work_budget.h"
#include "runtime/globals.h"
#include "runtime/name_table.h"
#include "runtime/text.h"

namespace tolv {

// Runs the statement operations: blocks, `if`, the loop forms, `switch`, `break`, `continue`,
// `return`, `throw`, `try`, and the Error constructor. Control flow other than a throw travels
// through g_completion: `break`, `continue` and `return` set it, blocks and loop bodies stop as
// soon as it is not normal, loop_should_stop consumes `break` and `continue`, and op_try checks
// that any completion left over still has a target. Loops, `switch` and `try` push a tag that
// tells has_target what a completion can reach, and cut the tags back to their saved count when
// they end. `while` and `for` first ask loop_plan for a plan and let run_planned_loop finish any
// round the plan gives back. A thrown value is retained and recorded in g_thrown_owned until a
// catch binds it.
ValueHandle g_thrown_owned = VALUE_SENTINEL;

namespace {

// After a body: true when the loop must stop. A break is consumed here, a
// continue is consumed and the loop goes on, a return stays pending.
inline bool loop_should_stop() {
    // Work is charged once per round before the completion is read, so a round ended by `break` or
    // `return` is still counted.
    spend_work();
    switch (g_completion) {
    case COMPLETION_NORMAL:
        return false;
    case COMPLETION_CONTINUE:
        g_completion = COMPLETION_NORMAL;
        return false;
    case COMPLETION_BREAK:
        g_completion = COMPLETION_NORMAL;
        return true;
    // A return, or any other completion, is left set so the statements around the loop unwind
    // until something consumes it.
    default:
        return true;
    }
}

// A statement's value is dropped, so a postfix step (the usual `i++`) can run
// as the prefix form, which steps an unshared number in place.
// An operation is dispatched here, its cell read once.
inline void run_statement(ValueHandle statement) {
    // The top byte of a handle is its kind: only operations are dispatched by opcode here, and
    // anything else is evaluated and its value dropped.
    if ((statement >> 24) == KIND_OPERATION) {
        const OperationCell* c = operation_cell(statement);
#if TOLV_DEBUGGER
        if (g_debugger_watching) [[unlikely]] {
            if (c->operand_count != OPERATION_LONG_FORM) note_position(c);
            debugger_at_operation(c);
        }
#endif
        // A postfix step's position is always noted; when stepped_in_place does not report the
        // step done, step_as_statement runs it and its result is disposed.
        if (c->opcode == OP_POSTFIX_INC || c->opcode == OP_POSTFIX_DEC) {
            note_position(c);
            if (stepped_in_place(c)) return;
            dispose(step_as_statement(statement));
            return;
        }
        if (c->operand_count != OPERATION_LONG_FORM) note_position(c);
        // In expression mode the same opcode indexes g_restricted_table instead of
        // g_operation_table.
        dispose((g_expression_mode ? g_restricted_table : g_operation_table)[c->opcode](statement));
        return;
    }
    dispose(evaluate(statement));
}

inline bool condition_holds(ValueHandle condition) {
    if ((condition >> 24) == KIND_OPERATION) {
        const OperationCell* c = operation_cell(condition);
        // A comparison skips evaluate and gives its truth directly through comparison_holds, with
        // the same position note and debugger stop as run_statement.
        if (is_comparison(c->opcode)) {
            if (c->operand_count != OPERATION_LONG_FORM) note_position(c);
#if TOLV_DEBUGGER
            if (g_debugger_watching) [[unlikely]]
                debugger_at_operation(c);
#endif
            return comparison_holds(condition);
        }
    }
    ValueHandle v = evaluate(condition);
    // Comparisons give the two constants: no call, nothing to drop.
    if (v == VALUE_TRUE) return true;
    if (v == VALUE_FALSE) return false;
    // Any other value is tested with truth_value first and only then dropped, since dispose_result
    // may free it.
    bool t = truth_value(v);
    dispose_result(condition, v);
    return t;
}

// Runs the block's statements from the `first`.
[[gnu::always_inline]] inline void run_block(const OperationCell* c, uint32_t first = 0) {
    uint32_t n = operand_count(c);
    const Word32* statements = operands_of(c);
    // The block's bindings begin at the current top, which becomes block_base for its statements;
    // afterwards any bindings they pushed are popped and base and depth restored. `first` lets
    // run_planned_loop resume a block partway through a round.
    uint32_t saved_top = g_bindings.top;
    uint32_t saved_base = g_scope.block_base;
    g_scope.block_base = saved_top;
    ++g_scope.block_depth;
    for (uint32_t i = first; i < n; ++i) {
        run_statement(statements[i]);
        // A break, continue or return stops the block at once and stays set for the loop or call
        // around it.
        if (g_completion != COMPLETION_NORMAL) break;
    }
    if (g_bindings.top > saved_top) pop_bindings(saved_top);
    g_scope.block_base = saved_base;
    --g_scope.block_depth;
}

// A loop body: a block runs here, without a trip through the dispatch.
inline void run_body(ValueHandle body) {
    // In expression mode even a block body goes through run_statement, so the restricted table
    // decides whether it may run.
    if ((body >> 24) == KIND_OPERATION && !g_expression_mode) {
        const OperationCell* c = operation_cell(body);
        if (c->opcode == OP_BLOCK) {
            if (c->operand_count != OPERATION_LONG_FORM) note_position(c);
            run_block(c);
            return;
        }
    }
    run_statement(body);
}

// The loop's rounds from its plan; where the plan stops, the evaluator
// finishes the round from the part given back.
[[gnu::noinline]] void run_planned_loop(ValueHandle cell, uint32_t plan, ValueHandle condition, ValueHandle body,
                                        const Word32* steps, uint32_t step_count) {
    // body_count follows run_loop_plan's numbering: a block's n statements are parts 1 to n, and a
    // body that is no block is part 1.
    const bool block = (body >> 24) == KIND_OPERATION && operation_cell(body)->opcode == OP_BLOCK;
    const uint32_t body_count = block ? operand_count(operation_cell(body)) : 1;
    for (;;) {
        // Each call runs whole rounds until the condition fails or a part gives up; the number
        // returned is where the evaluator takes over for the rest of that round only, and the next
        // round is the plan's again.
        uint32_t from = run_loop_plan(cell, plan);
        if (from == LOOP_FINISHED) return;
        // Part 0 is the condition: the evaluator tests it, and if it holds the whole body runs as
        // in a normal round.
        if (from == 0) {
            if (!condition_holds(condition)) return;
            from = 1;
        }
        // Example: a block of three statements given back at from = 3 resumes with run_block at
        // statement index 2; from = 1 runs the whole body.
        if (from <= body_count) {
            if (from == 1) {
                run_body(body);
            } else {
                run_block(operation_cell(body), from - 1);
            }
            if (loop_should_stop()) return;
            // After the body the steps start from their first, since from - body_count - 1 is then
            // 0.
            from = body_count + 1;
        }
        // When a step gave up, from = body_count + 1 + i, so the evaluator resumes at step i and
        // the loop returns to the plan for the next round.
        for (uint32_t i = from - body_count - 1; i < step_count; ++i) run_statement(steps[i]);
    }
}

}  // namespace

ValueHandle op_block(ValueHandle cell) {
    run_block(operation_cell(cell));
    return VALUE_UNDEFINED;
}

ValueHandle op_if(ValueHandle cell) {
    const OperationCell* c = operation_cell(cell);
    if (condition_holds(operand(c, 0))) {
        run_statement(operand(c, 1));
    } else if (operand_count(c) > 2) {
        run_statement(operand(c, 2));
    }
    return VALUE_UNDEFINED;
}

ValueHandle op_while(ValueHandle cell) {
    const OperationCell* c = operation_cell(cell);
    ValueHandle condition = operand(c, 0), body = operand(c, 1);
    // The tag count and binding top are taken before the loop tag is pushed, so cut_tags and
    // pop_bindings on exit remove the tag and anything the body left.
    uint32_t tags = g_tags.count;
    uint32_t saved_top = g_bindings.top;
    push_tag(TAG_LOOP);
    // The lambda builds the shape only when loop_plan has to translate; a `while` loop has no
    // steps, hence nullptr and 0. A plan word of 0 means the evaluator runs the loop.
    if (uint32_t plan = loop_plan(cell, [&] { return LoopShape{condition, body, nullptr, 0}; })) {
        run_planned_loop(cell, plan, condition, body, nullptr, 0);
    } else {
        while (condition_holds(condition)) {
            run_body(body);
            if (loop_should_stop()) break;
        }
    }
    pop_bindings(saved_top);
    cut_tags(tags);
    return VALUE_UNDEFINED;
}

ValueHandle op_do_while(ValueHandle cell) {
    const OperationCell* c = operation_cell(cell);
    ValueHandle body = operand(c, 0), condition = operand(c, 1);
    uint32_t tags = g_tags.count;
    uint32_t saved_top = g_bindings.top;
    push_tag(TAG_LOOP);
    // The body runs before the first test; a `continue` is consumed by loop_should_stop, so it
    // still leads to the condition.
    do {
        run_body(body);
        if (loop_should_stop()) break;
    } while (condition_holds(condition));
    pop_bindings(saved_top);
    cut_tags(tags);
    return VALUE_UNDEFINED;
}

ValueHandle op_for(ValueHandle cell) {
    const OperationCell* c = operation_cell(cell);
    // Operand 0 is an area holding the init statements, then the condition, then the steps;
    // operand 1 packs the init count in its high 16 bits and the step count in its low 16.
    // Example: 0x00010002 gives one init at parts[0], the condition at parts[1] and steps at
    // parts[2] and parts[3].
    const Word32* parts = reinterpret_cast<const Word32*>(area_ptr(operand(c, 0)));
    uint32_t counts = operand(c, 1);
    ValueHandle body = operand(c, 2);
    uint32_t init_count = counts >> 16, step_count = counts & 0xFFFF;
    ValueHandle condition = parts[init_count];
    const Word32* steps = parts + init_count + 1;

    uint32_t tags = g_tags.count;
    uint32_t saved_top = g_bindings.top;
    uint32_t saved_base = g_scope.block_base;
    // The loop opens its own block scope before the init statements, so bindings they declare are
    // popped when the loop ends.
    g_scope.block_base = saved_top;
    ++g_scope.block_depth;
    push_tag(TAG_LOOP);
    for (uint32_t i = 0; i < init_count; ++i) run_statement(parts[i]);
    // The init statements have already run, so any binding they declare is in the frame by the
    // time run_loop_plan finds its slots.
    if (uint32_t plan = loop_plan(cell, [&] { return LoopShape{condition, body, steps, step_count}; })) {
        run_planned_loop(cell, plan, condition, body, steps, step_count);
    } else {
        while (condition_holds(condition)) {
            run_body(body);
            // A `continue` is consumed by loop_should_stop and the steps still run; a `break`
            // skips them.
            if (loop_should_stop()) break;
            for (uint32_t i = 0; i < step_count; ++i) run_statement(steps[i]);
        }
    }
    pop_bindings(saved_top);
    g_scope.block_base = saved_base;
    --g_scope.block_depth;
    cut_tags(tags);
    return VALUE_UNDEFINED;
}

// ---- for ... of, for ... in ------------------------------------------------------

namespace {

enum IterationKind { ITERATE_OF, ITERATE_IN };
// A declaration word of 0, or any other value but these two, makes a new mutable binding.
constexpr uint32_t DECLARED_VAR = 2, DECLARED_CONST = 1;

// The loop variable: an existing var (global or local slot) or a new binding.
struct LoopVariable {
    LastLocation location;
};

// `var` needs an existing variable: a declared global at top level (frame_base 0), or else a
// binding of this frame; failing both, the for-of or for-in error is raised. Any other declaration
// pushes a new binding, constant for DECLARED_CONST, starting undefined.
LoopVariable bind_loop_variable(uint32_t name, uint32_t declaration, IterationKind kind) {
    LoopVariable var{};
    if (declaration == DECLARED_VAR) {
        if (g_scope.frame_base == 0) {
            if (!global_declared(name)) {
                if (kind == ITERATE_OF) raise(Error::BAD_FOR_OF);
                raise(Error::BAD_FOR_IN);
            }
            var.location.kind = LOCATION_GLOBAL;
            var.location.name = name;
            return var;
        }
        // Searching from the top finds the innermost binding, and masking CONSTANT_BINDING lets a
        // constant binding of the name match too. frame_base is not 0 here, so the unsigned index
        // never has to go below zero.
        for (uint32_t b = g_bindings.top; b >= g_scope.frame_base; --b) {
            if ((g_bindings.items[b].name_word & ~CONSTANT_BINDING) == name) {
                var.location.kind = LOCATION_BINDING;
                var.location.index = b;
                return var;
            }
        }
        if (kind == ITERATE_OF) raise(Error::BAD_FOR_OF);
        raise(Error::BAD_FOR_IN);
    }
    push_binding(name | (declaration == DECLARED_CONST ? CONSTANT_BINDING : 0), VALUE_UNDEFINED);
    var.location.kind = LOCATION_BINDING;
    var.location.index = g_bindings.top;
    return var;
}

// The i-th item of the iterable, new or borrowed; VALUE_SENTINEL past the end.
ValueHandle iteration_item(ValueHandle iterable, IterationKind kind, uint32_t i) {
    // For-of gives array elements and assoc values as they are held; for-in makes a new Integer
    // index, or a new string key. An assoc key with a nonzero top byte is an Integer key kept in
    // its low 24 bits; otherwise its name's text is copied.
    switch (kind_of(iterable)) {
    case KIND_ARRAY:
        if (i >= array_length(iterable)) return VALUE_SENTINEL;
        return kind == ITERATE_OF ? ValueHandle(array_elements(iterable)[i]) : integer_result(int32_t(i));
    case KIND_ASSOC_ARRAY: {
        if (i >= assoc_count(iterable)) return VALUE_SENTINEL;
        const Word32* pairs = assoc_pairs(iterable);
        if (kind == ITERATE_OF) return pairs[2 * i + 1];
        uint32_t key = pairs[2 * i];
        if ((key >> 24) != 0) return integer_result(int32_t(key & 0xFFFFFF));
        return new_string(name_text(key), name_length(key));
    }
    case KIND_STRING:
        if (i >= string_length(iterable)) return VALUE_SENTINEL;
        // A string is iterated one byte at a time, each as a new one-character string.
        return new_string(string_text(iterable) + i, 1);
    case KIND_HASH: {
        if (i >= hash_count(iterable)) return VALUE_SENTINEL;
        uint32_t key = hash_pairs(iterable)[2 * i];
        return new_string(name_text(key), name_length(key));
    }
    default:
        return VALUE_SENTINEL;
    }
}

// The kinds accepted differ: for-of takes arrays, assoc arrays and strings, for-in takes hashes,
// arrays and assoc arrays; anything else raises.
uint32_t item_count(ValueHandle iterable, IterationKind kind) {
    Kind k = kind_of(iterable);
    if (kind == ITERATE_OF) {
        if (k == KIND_ARRAY) return array_length(iterable);
        if (k == KIND_ASSOC_ARRAY) return assoc_count(iterable);
        if (k == KIND_STRING) return string_length(iterable);
        raise(Error::BAD_FOR_OF_VALUE);
    }
    if (k == KIND_HASH) return hash_count(iterable);
    if (k == KIND_ARRAY) return array_length(iterable);
    if (k == KIND_ASSOC_ARRAY) return assoc_count(iterable);
    raise(Error::BAD_FOR_IN_VALUE);
}

ValueHandle iterate(ValueHandle cell, IterationKind kind) {
    const OperationCell* c = operation_cell(cell);
    uint32_t name = operand(c, 0);
    ValueHandle source = operand(c, 1), body = operand(c, 2);
    uint32_t declaration = operand_count(c) > 3 ? operand(c, 3) : 0;

    uint32_t tags = g_tags.count;
    uint32_t saved_top = g_bindings.top;
    uint32_t saved_base = g_scope.block_base;
    g_scope.block_base = saved_top;
    ++g_scope.block_depth;
    push_tag(TAG_LOOP);
    LoopVariable var = bind_loop_variable(name, declaration, kind);
    // The iterable is retained and held in view for the whole loop; the count is read once, so
    // items added during the loop are not visited, and a shrink ends it through VALUE_SENTINEL.
    ValueHandle iterable = retain(evaluate(source));
    HeldWords in_view(iterable);
    uint32_t count = item_count(iterable, kind);
    for (uint32_t i = 0; i < count; ++i) {
        ValueHandle item = iteration_item(iterable, kind, i);
        if (item == VALUE_SENTINEL) break;  // the container shrank under the loop
        // The item goes to the loop variable each round before the body runs.
        store_at_location(var.location, item);
        run_statement(body);
        if (loop_should_stop()) break;
    }
    release(iterable);
    pop_bindings(saved_top);
    g_scope.block_base = saved_base;
    --g_scope.block_depth;
    cut_tags(tags);
    return VALUE_UNDEFINED;
}

}  // namespace

ValueHandle op_for_of(ValueHandle cell) { return iterate(cell, ITERATE_OF); }
ValueHandle op_for_in(ValueHandle cell) { return iterate(cell, ITERATE_IN); }

// ---- switch ------------------------------------------------------------------------

ValueHandle op_switch(ValueHandle cell) {
    // Operands: discriminant, case table, statement vector, default flag.
    const Word32* parts = operands_of(operation_cell(cell));
    ValueHandle discriminant = parts[0];
    const Word32* table = reinterpret_cast<const Word32*>(area_ptr(parts[1]));
    const Word32* statements = reinterpret_cast<const Word32*>(area_ptr(parts[2]));
    bool has_default = parts[3] != 0;
    // table[0] counts the table's word pairs and table[1] the statements; table[3] is the
    // default's start, and case pairs begin at pair 2: table[2e] a case expression, table[2e + 1]
    // its first statement. Example: entries = 4 gives two cases at table[4] to table[7].
    uint32_t entries = table[0], statement_count = table[1];

    uint32_t tags = g_tags.count;
    push_tag(TAG_SWITCH);
    ValueHandle value = retain(evaluate(discriminant));
    HeldWords in_view(value);
    uint32_t start = UINT32_MAX;
    // Cases are evaluated in order and each is disposed after the comparison; the first strict
    // match wins and later case expressions are never evaluated.
    for (uint32_t e = 2; e < entries; ++e) {
        ValueHandle case_value = evaluate(table[2 * e]);
        bool match = strictly_equal(value, case_value);
        dispose(case_value);
        if (match) {
            start = table[2 * e + 1];
            break;
        }
    }
    if (start == UINT32_MAX && has_default) start = table[3];
    if (start != UINT32_MAX) {
        // Statements fall through from the start to the end; only a `break` is consumed here, and
        // a continue or return stops the switch and stays set for the code around it.
        for (uint32_t i = start; i < statement_count; ++i) {
            run_statement(statements[i]);
            if (g_completion == COMPLETION_BREAK) {
                g_completion = COMPLETION_NORMAL;
                break;
            }
            if (g_completion != COMPLETION_NORMAL) break;
        }
    }
    release(value);
    cut_tags(tags);
    return VALUE_UNDEFINED;
}

// ---- break, continue, return, throw ---------------------------------------------------

ValueHandle op_break(ValueHandle) {
    // has_target looks through the current tags for one a `break` can end; without one BAD_BREAK
    // is raised.
    if (!has_target(COMPLETION_BREAK, g_tags.count)) raise(Error::BAD_BREAK);
    g_completion = COMPLETION_BREAK;
    return VALUE_UNDEFINED;
}

ValueHandle op_continue(ValueHandle) {
    if (!has_target(COMPLETION_CONTINUE, g_tags.count)) raise(Error::BAD_CONTINUE);
    g_completion = COMPLETION_CONTINUE;
    return VALUE_UNDEFINED;
}

ValueHandle op_return(ValueHandle cell) {
    const OperationCell* c = operation_cell(cell);
    ValueHandle value = VALUE_UNDEFINED;
    // The value is evaluated before the target check.
    if (operand_count(c) > 0) value = evaluate(operand(c, 0));
    if (!has_target(COMPLETION_RETURN, g_tags.count)) raise(Error::BAD_RETURN);
    g_completion = COMPLETION_RETURN;
    // The reference keeps the value alive while the frames it came from unwind.
    g_completion_value = retain(value);
    return VALUE_UNDEFINED;
}

ValueHandle op_throw(ValueHandle cell) {
    ValueHandle value = evaluate(operand(operation_cell(cell), 0));
    // Held until a catch binds it: the binding that holds it may be popped on the way.
    retain(value);
    g_thrown_owned = value;
    throw ScriptThrow{value, false};
}

// ---- try -------------------------------------------------------------------------------

namespace {

struct SavedState {
    uint32_t binding_top;
    ScopeState scope;
    uint32_t tags;
    uint32_t arguments;
};

// Everything a throw can leave behind is snapshotted here: binding top, scope, tag count and
// argument top.
inline SavedState save_state() { return {g_bindings.top, g_scope, g_tags.count, g_arguments.top}; }

void restore_state(const SavedState& saved) {
    // Create mode and any completion are reset as well, so the catch or finally starts clean.
    pop_bindings(saved.binding_top);
    // Method arguments of the calls the throw left; they stay unreleased like
    // any temporary a throw abandons.
    g_arguments.top = saved.arguments;
    g_scope = saved.scope;
    cut_tags(saved.tags);
    g_create_mode = false;
    clear_completion();
}

// Runs a finally block with any pending completion set aside; a completion of
// its own replaces the pending one.
void run_finally(ValueHandle block) {
    // Example: a try that returns 5 runs a finally that ends normally, and return 5 is restored;
    // if the finally breaks, the pending return's value is released and the break stands.
    Completion pending = g_completion;
    ValueHandle pending_value = g_completion_value;
    g_completion = COMPLETION_NORMAL;
    g_completion_value = VALUE_UNDEFINED;
    run_statement(block);
    if (g_completion == COMPLETION_NORMAL) {
        g_completion = pending;
        g_completion_value = pending_value;
    } else if (pending == COMPLETION_RETURN) {
        release(pending_value);
    }
}

// The catch part: an area pair (name, block).
inline bool catch_part(ValueHandle word, uint32_t& name, ValueHandle& block) {
    // A word of zero, EMPTY_OPERAND or a sentinel means there is no catch.
    if (word == 0 || word == EMPTY_OPERAND || is_sentinel(word)) return false;
    const Word32* pair = reinterpret_cast<const Word32*>(area_ptr(word));
    name = pair[0];
    block = pair[1];
    return true;
}

}  // namespace

ValueHandle op_try(ValueHandle cell) {
    const OperationCell* c = operation_cell(cell);
    uint32_t n = operand_count(c);
    ValueHandle body = operand(c, 0);
    uint32_t catch_name = 0;
    ValueHandle catch_block = VALUE_SENTINEL;
    bool has_catch = n > 1 && catch_part(operand(c, 1), catch_name, catch_block);
    ValueHandle finally_block = n > 2 ? operand(c, 2) : VALUE_SENTINEL;
    // The same three words mean there is no finally block.
    bool has_finally = finally_block != VALUE_SENTINEL && finally_block != 0 && finally_block != EMPTY_OPERAND;

    SavedState saved = save_state();
    push_tag(TAG_TRY);
    try {
        run_statement(body);
    } catch (const ScriptThrow& thrown) {
        // A throw meant for the request handler passes through with no catch or finally run.
        if (thrown.to_request_handler) throw;
        // State is restored to the try's own depth before any catch or finally runs.
        restore_state(saved);
        if (!has_catch) {
            if (has_finally) {
                run_finally(finally_block);
                // A break or return in the finally block ends the throw.
                if (g_completion != COMPLETION_NORMAL) goto passed_on;
            }
            throw;
        }
        ValueHandle value = thrown.value;
        // Once the catch binding holds the value, the reference op_throw took is released and
        // g_thrown_owned cleared.
        push_binding(catch_name, value);
        if (g_thrown_owned == value) {
            release(value);
            g_thrown_owned = VALUE_SENTINEL;
        }
        try {
            run_statement(catch_block);
        } catch (const ScriptThrow& again) {
            if (again.to_request_handler) throw;
            restore_state(saved);
            if (has_finally) {
                run_finally(finally_block);
                if (g_completion != COMPLETION_NORMAL) goto passed_on;
            }
            // A throw from the catch block runs the finally and then goes on outward, unless the
            // finally ended with a completion of its own.
            throw;
        }
        // The catch binding is popped once the catch block ends normally.
        pop_bindings(saved.binding_top);
    }
    // The try tag is cut before the finally runs, so a break or return in it targets statements
    // outside the try.
    cut_tags(saved.tags);
    if (has_finally) run_finally(finally_block);
passed_on:
    // A completion still pending with no target beyond this try is cleared and reported as
    // BAD_TRY.
    if (g_completion != COMPLETION_NORMAL && !has_target(g_completion, saved.tags)) {
        clear_completion();
        raise(Error::BAD_TRY);
    }
    return VALUE_UNDEFINED;
}

// ---- Error, Exception ----------------------------------------------------------------------

ValueHandle error_value(const ValueHandle* args, uint32_t count) {
    // One or two arguments: a string message, then an optional code given as a string or an
    // Integer printed in decimal; Error("bad", 7) has code "7".
    if (count < 1 || count > 2 || kind_of(args[0]) != KIND_STRING) raise(Error::BAD_THROW);
    TextBuffer code;
    if (count == 2) {
        if (kind_of(args[1]) == KIND_STRING) {
            code.append(string_text(args[1]), string_length(args[1]));
        } else if (kind_of(args[1]) == KIND_INTEGER) {
            code.appendf("%d", integer_value(args[1]));
        } else {
            raise(Error::BAD_THROW);
        }
    }
    return new_error(code.data(), code.size(), string_text(args[0]), string_length(args[0]));
}

ValueHandle op_error(ValueHandle cell) {
    const OperationCell* c = operation_cell(cell);
    uint32_t n = operand_count(c);
    ValueHandle args[2] = {VALUE_UNDEFINED, VALUE_UNDEFINED};
    // More than two operands raise before any is evaluated; the arguments are disposed after
    // error_value has copied them into the new error.
    if (n > 2) raise(Error::BAD_THROW);
    for (uint32_t i = 0; i < n; ++i) args[i] = evaluate(operand(operation_cell(cell), i));
    ValueHandle result = error_value(args, n);
    for (uint32_t i = 0; i < n; ++i) dispose(args[i]);
    return result;
}

}  // namespace tolv
