// `for` and `while` loops whose rounds are made of Integer programs alone: a condition
// comparing Integer expressions, a body of Integer assignments and counter
// steps, and steps of the same kinds. Such a loop runs round after round
// from its parts' programs, with no statement dispatch between them.
//
// Every part is a program that either does what its cell would or gives up
// before changing anything. When one gives up, the plan stops at that part
// and the evaluator finishes the round from there on, as usual; the next
// round is the plan's again. A plan that gives up more often than it
// completes rounds is dropped.
#pragma once

#include <cstdint>

#include "runtime/operation_notes.h"
#include "runtime/value.h"

namespace tolv {

// The parts of a loop as the evaluator reads them (a `while` loop has no steps).
struct LoopShape {
    ValueHandle condition;
    ValueHandle body;  // a block, or one statement
    const Word32* steps;
    uint32_t step_count;
};

// What a plan's run ends with: the loop is done (its condition failed), or
// the part the evaluator goes on from: 0 the condition, 1 to n the body's n
// statements (a body that is no block is one statement), then the steps.
constexpr uint32_t LOOP_FINISHED = 0xFFFFFFFFu;

// A loop cell's word before its first run, and when it has no plan.
constexpr uint32_t LOOP_UNTRANSLATED = 0;
constexpr uint32_t LOOP_NO_PLAN = 1;

uint32_t translate_loop(ValueHandle loop_cell, const LoopShape& shape);
bool loop_plans_may_run();
uint32_t run_loop_plan(ValueHandle loop_cell, uint32_t plan);

// The plan of `loop_cell`, made the first time from the shape `shape()` gives;
// 0 when it has none, or when none may run now (the debugger is watching,
// or only expressions are allowed).
template <class Shape>
inline uint32_t loop_plan(ValueHandle loop_cell, Shape shape) {
    uint32_t word = operation_note(loop_cell);
    if (word == LOOP_NO_PLAN || !loop_plans_may_run()) return 0;
    if (word == LOOP_UNTRANSLATED) word = translate_loop(loop_cell, shape());
    return word != LOOP_NO_PLAN ? word : 0;
}

}  // namespace tolv
