// Entries into the library that Python code may reach again from within, counted against the
// interpreter's recursion limit.
#pragma once

#include <Python.h>

#include "binding/ref.hpp"

namespace velkarin::py {

// A processor, scorer object, `__index__` or iterator can call back into the library, which can
// call it again: without a count, such a chain ends in a C stack overflow instead of the
// RecursionError every re-entry of the interpreter's own C code gives.
class ReentryCount {
public:
    ReentryCount() = default;
    ReentryCount(const ReentryCount&) = delete;
    ReentryCount& operator=(const ReentryCount&) = delete;
    ~ReentryCount() {
        if (entered_) Py_LeaveRecursiveCall();
    }

    // Counts this entry once; throws with RecursionError set at the limit.
    void enter() {
        if (entered_) return;
        if (Py_EnterRecursiveCall(" while calling a Python object") != 0) throw_error_already_set();
        entered_ = true;
    }

private:
    bool entered_ = false;
};

}  // namespace velkarin::py
