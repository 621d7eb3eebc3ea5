// The usual loop step, `i++` or `i--` as a statement, made where the
// variable stands without a trip through the general step: a local,
// parameter or declared global holding an Integer.
#pragma once

#include "eval/evaluate.h"
#include "eval/scopes.h"
#include "eval/variable_reads.h"
#include "runtime/globals.h"
#include "runtime/value.h"

namespace tolv {

// A declared global's step, out of line: loops count in locals far more often.
[[gnu::noinline]] inline bool stepped_global_in_place(ValueHandle target, uint32_t step) {
    ValueHandle v;
    if (!plain_variable_value(target, v) || kind_of(v) != KIND_INTEGER || !global_declared(target)) return false;
    IntegerCell* number = cell_as<IntegerCell>(v);
    if (owned_by(number->header, 1)) {
        number->value = int32_t(uint32_t(number->value) + step);
        return true;
    }
    define_global(target, integer_result(int32_t(uint32_t(number->value) + step)));
    return true;
}

// Steps the variable of `i++`, `i--`, `++i` or `--i` cell `c` whose value is
// dropped (so the postfix forms step like the prefix ones); false leaves it
// to the evaluator, which also raises what is to be raised.
inline bool stepped_in_place(const OperationCell* c) {
    ValueHandle target = operand(c, 0);
    if (!is_plain_name(target)) return false;
    uint32_t step = c->opcode == OP_POSTFIX_INC || c->opcode == OP_PREFIX_INC ? 1u : ~0u;
    uint32_t binding = frame_binding(target);
    if (binding == BINDING_NOWHERE) return stepped_global_in_place(target, step);
    const Binding& b = g_bindings.items[binding];
    ValueHandle v = b.value;
    if ((b.name_word & CONSTANT_BINDING) || kind_of(v) != KIND_INTEGER) return false;
    IntegerCell* number = cell_as<IntegerCell>(v);
    if (owned_by(number->header, 1)) {
        number->value = int32_t(uint32_t(number->value) + step);
        return true;
    }
    // A counter below the shared range's end holds a shared Integer: the
    // binding takes the next one.
    store_in_binding(binding, integer_result(int32_t(uint32_t(number->value) + step)));
    return true;
}

}  // namespace tolv
