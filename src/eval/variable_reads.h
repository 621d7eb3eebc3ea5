// A variable read that never declares or scans: the frame's own binding
// through its link, or the global when no binding of the current frame has
// the name. Fast paths use it and leave every other case to the evaluator.
#pragma once

#include <cstdint>

#include "eval/scopes.h"
#include "runtime/globals.h"
#include "runtime/value.h"

namespace tolv {

// The variable's value as a read by name gives it, or false when only the
// evaluator's own lookup can tell (a link to check by a scan).
[[gnu::always_inline]] inline bool plain_variable_value(uint32_t name, ValueHandle& value) {
    uint32_t i = frame_binding(name);
    if (i != BINDING_NOWHERE) {
        value = g_bindings.items[i].value;
        return true;
    }
    if (name >= g_innermost.capacity) return false;
    uint32_t link = g_innermost.innermost[name];
    // No binding of the name, or only a caller's: the global. An undeclared
    // one reads as undefined here, and the evaluator declares it.
    if (link == BINDING_NOWHERE ||
        (link < g_scope.frame_base && link <= g_bindings.top &&
         (g_bindings.items[link].name_word & ~CONSTANT_BINDING) == name)) {
        value = global_value(name);
        return true;
    }
    return false;
}

}  // namespace tolv
