// The steps Integer expressions are translated into, and the loop that runs
// them. A list of steps works a small stack of 32-bit words: numbers, and
// the containers and indexes an element or entry is found by. It reads, and
// changes nothing; the caller stores what a list that ends well gives.
#pragma once

#include <cstdint>

#include "eval/key_cache.h"
#include "eval/variable_reads.h"
#include "runtime/name_table.h"
#include "runtime/value.h"

namespace tolv {

// The binary operators: the evaluator's Integer rules, and comparisons that
// give 1 or 0. Each comes in three forms: both operands on the stack
// (STEP_ADD), the right one a variable (STEP_ADD_NAME) or a literal
// (STEP_ADD_LITERAL).
#define TOLV_BINARY_STEPS(X) \
    X(ADD) X(SUB) X(MUL) X(DIV) X(MOD) X(AND) X(OR) X(XOR) X(SHL) X(SHR) X(USHR) \
    X(EQ) X(NE) X(GE) X(GT) X(LE) X(LT)

enum StepCode : uint8_t {
    STEP_NUMBER,       // push the Integer `arg`
    STEP_NAME,         // push the Integer variable `arg` holds
    STEP_CONTAINER,    // push the value variable `arg` holds
    STEP_ELEMENT,      // pop index and Array, push the element
    STEP_NUMBER_AT,    // pop index and Array, push the Integer element
    STEP_FIELD,        // pop a Hash, push its entry `arg`
    STEP_NUMBER_FIELD, // pop a Hash, push its Integer entry `arg`
    STEP_LENGTH,       // pop a value, push its `length`
    STEP_END,          // the number on top is the result
    STEP_END_ELEMENT,  // the three entries are a number, an Array and an index in it
    STEP_END_FIELD,    // the two entries are a number and a Hash with entry `arg`
#define TOLV_STEP(name) STEP_##name, STEP_##name##_NAME, STEP_##name##_LITERAL,
    TOLV_BINARY_STEPS(TOLV_STEP)
#undef TOLV_STEP
};

// `a op b` into `a`; false for a zero divisor or a negative shift count,
// which only the evaluator may raise.
template <StepCode op>
[[gnu::always_inline]] inline bool apply(uint32_t& a, uint32_t b) {
    int32_t x = int32_t(a), y = int32_t(b);
    switch (op) {
    case STEP_ADD: a += b; return true;
    case STEP_SUB: a -= b; return true;
    case STEP_MUL: a = uint32_t(int64_t(x) * y); return true;
    case STEP_DIV:
        if (y == 0) return false;
        a = y == -1 ? 0u - a : uint32_t(x / y);
        return true;
    case STEP_MOD: {
        if (y == 0) return false;
        int32_t r = y == -1 ? 0 : x % y;
        if (r != 0 && ((r < 0) != (y < 0))) r += y;
        a = uint32_t(r);
        return true;
    }
    case STEP_AND: a &= b; return true;
    case STEP_OR: a |= b; return true;
    case STEP_XOR: a ^= b; return true;
    case STEP_SHL:
        if (y < 0) return false;
        a = a << (y % 32);
        return true;
    case STEP_SHR:
        if (y < 0) return false;
        a = uint32_t(x >> (y % 32));
        return true;
    case STEP_USHR: {
        if (y < 0) return false;
        if (y == 0) return true;
        unsigned places = 1 + unsigned((y - 1) % 32);
        a = places >= 32 ? 0 : a >> places;
        return true;
    }
    case STEP_EQ: a = x == y; return true;
    case STEP_NE: a = x != y; return true;
    case STEP_GE: a = x >= y; return true;
    case STEP_GT: a = x > y; return true;
    case STEP_LE: a = x <= y; return true;
    case STEP_LT: a = x < y; return true;
    default: return false;
    }
}

struct Step {
    StepCode code;
    uint32_t arg;
};

// Whether the step ends a list.
constexpr bool is_end_step(StepCode code) {
    return code == STEP_END || code == STEP_END_ELEMENT || code == STEP_END_FIELD;
}

// An assignment's target when it is not a variable.
constexpr uint32_t ELEMENT_TARGET = 0xFFFFFFFFu;
constexpr uint32_t FIELD_TARGET = 0xFFFFFFFEu;

// Whether the step's `arg` names a variable (and not an entry or a number).
constexpr bool reads_variable(StepCode code) {
    return code == STEP_NAME || code == STEP_CONTAINER ||
           (code >= STEP_ADD && (code - STEP_ADD) % 3 == 1);  // the STEP_x_NAME forms
}

constexpr uint32_t STACK_LIMIT = 16;

// The element at `n` of an Array something holds, or false.
[[gnu::always_inline]] inline bool held_element(ValueHandle array, int32_t n, ValueHandle& element) {
    if (kind_of(array) != KIND_ARRAY || is_sentinel(array) || n < 0 || uint32_t(n) >= array_length(array) ||
        ref_count(array) == 0)
        return false;
    element = array_words(array)[n];
    return true;
}

// Where entry `name` of a Hash something holds is, or false.
[[gnu::always_inline]] inline bool entry_index(ValueHandle hash, uint32_t name, uint32_t& index) {
    if (kind_of(hash) != KIND_HASH || is_sentinel(hash) || ref_count(hash) == 0) return false;
    const Word32* pairs = hash_words(hash);
    uint32_t n = hash_count(hash);
    index = find_hash_key(hash, pairs, n, name);
    return index < n;
}

[[gnu::always_inline]] inline bool held_entry(ValueHandle hash, uint32_t name, ValueHandle& value) {
    uint32_t index;
    if (!entry_index(hash, name, index)) return false;
    value = hash_words(hash)[2 * index + 1];
    return true;
}

// `x.length` as the evaluator gives it for the kinds that have one.
inline bool length_of(ValueHandle v, uint32_t& length) {
    switch (kind_of(v)) {
    case KIND_STRING: length = string_length(v); return true;
    case KIND_ARRAY: length = array_length(v); return true;
    case KIND_ASSOC_ARRAY: length = assoc_count(v); return true;
    case KIND_HASH: length = hash_count(v); return true;
    case KIND_NAME:
        if (is_sentinel(v)) return false;
        length = name_length(v);
        return true;
    default: return false;
    }
}

// `number` stored where `current` stands, as the evaluator stores a new
// Integer: written in place when only that place holds it, else a new
// Integer taken by `store`.
template <class Store>
[[gnu::always_inline]] inline ValueHandle store_integer(ValueHandle current, int32_t number, Store store) {
    if (is_integer(current) && owned_by(cell_as<IntegerCell>(current)->header, 1)) {
        cell_as<IntegerCell>(current)->value = number;
        return current;
    }
    ValueHandle value = integer_result(number);
    store(value);
    return value;
}

// The number of a list ending in STEP_END_ELEMENT stored in the element
// found (`values`: number, Array, index); the value stored.
[[gnu::always_inline]] inline ValueHandle store_in_element(const uint32_t* values) {
    Word32* words = array_words(values[1]);
    uint32_t at = values[2];
    ValueHandle element = words[at];
    return store_integer(element, int32_t(values[0]), [&](ValueHandle value) {
        words[at] = retain(value);
        release(element);
    });
}

// The same for STEP_END_FIELD (`values`: number, Hash, entry index).
[[gnu::always_inline]] inline ValueHandle store_in_entry(const uint32_t* values) {
    Word32* value_word = hash_words(values[1]) + 2 * values[2] + 1;
    ValueHandle entry = *value_word;
    return store_integer(entry, int32_t(values[0]), [&](ValueHandle value) {
        *value_word = retain(value);
        release(entry);
    });
}

// Variables read by name, through the frame's links (a cell's own program).
struct VariablesByName {
    [[gnu::always_inline]] bool read(uint32_t name, ValueHandle& value) const {
        return plain_variable_value(name, value);
    }
};

// Runs `step` on to its STEP_END form; false when a step gives up. What the
// steps leave on the stack is copied to `out`, bottom first: a number, or an
// element assignment's number, Array and index, or an entry assignment's
// number, Hash and entry index. `names` reads the variables.
template <class Names>
[[gnu::always_inline]] inline bool run_steps(const Step* step, const Names& names, uint32_t* out) {
    uint32_t stack[STACK_LIMIT + 1];
    uint32_t* top = stack;  // one past the top entry
    ValueHandle v;
    for (;; ++step) {
        switch (step->code) {
        case STEP_NUMBER:
            *top++ = step->arg;
            continue;
        case STEP_NAME:
            if (!names.read(step->arg, v) || !is_integer(v)) break;
            *top++ = uint32_t(integer_value(v));
            continue;
        case STEP_CONTAINER:
            if (!names.read(step->arg, v)) break;
            *top++ = v;
            continue;
        case STEP_ELEMENT:
            if (!held_element(top[-2], int32_t(top[-1]), v)) break;
            --top;
            top[-1] = v;
            continue;
        case STEP_NUMBER_AT:
            if (!held_element(top[-2], int32_t(top[-1]), v) || !is_integer(v)) break;
            --top;
            top[-1] = uint32_t(integer_value(v));
            continue;
#define TOLV_STEP(name)                                                             \
    case STEP_##name:                                                               \
        --top;                                                                      \
        if (!apply<STEP_##name>(top[-1], top[0])) break;                            \
        continue;                                                                   \
    case STEP_##name##_NAME:                                                        \
        if (!names.read(step->arg, v) || !is_integer(v) ||                \
            !apply<STEP_##name>(top[-1], uint32_t(integer_value(v))))               \
            break;                                                                  \
        continue;                                                                   \
    case STEP_##name##_LITERAL:                                                     \
        if (!apply<STEP_##name>(top[-1], step->arg)) break;                         \
        continue;
            TOLV_BINARY_STEPS(TOLV_STEP)
#undef TOLV_STEP
        case STEP_END:
            out[0] = top[-1];
            return true;
        case STEP_FIELD:
            if (!held_entry(top[-1], step->arg, v)) break;
            top[-1] = v;
            continue;
        case STEP_NUMBER_FIELD:
            if (!held_entry(top[-1], step->arg, v) || !is_integer(v)) break;
            top[-1] = uint32_t(integer_value(v));
            continue;
        case STEP_LENGTH: {
            uint32_t length;
            if (!length_of(top[-1], length)) break;
            top[-1] = length;
            continue;
        }
        case STEP_END_FIELD: {
            // Only an entry that exists: a new one is the evaluator's to add.
            uint32_t index;
            if (!entry_index(stack[1], step->arg, index)) break;
            out[0] = stack[0];
            out[1] = stack[1];
            out[2] = index;
            return true;
        }
        case STEP_END_ELEMENT:
            // Only an element that exists, of an Array something holds.
            if (!held_element(stack[1], int32_t(stack[2]), v)) break;
            out[0] = stack[0];
            out[1] = stack[1];
            out[2] = stack[2];
            return true;
        }
        break;
    }
    return false;
}

}  // namespace tolv
