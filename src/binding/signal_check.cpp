// The interpreter's signal check as the stop check of native work.
#include "binding/signal_check.hpp"

#include <Python.h>

#include "binding/interpreter_exit.hpp"
#include "binding/released_lock.hpp"
#include "parallel/for_ranges.hpp"
#include "parallel/interruption.hpp"

namespace velkarin::py {
namespace {

bool interpreter_signal_raised() {
    // The pool's workers have no thread state: they must never touch the interpreter, least of all
    // wait for its lock, which the caller they work for may hold.
    if (PyGILState_GetThisThreadState() == nullptr) return false;
    const bool released = lock_released_on_this_thread();
    // Work without the lock is given up once the interpreter ends: asking for the lock then could
    // end this thread inside the pool (see released_lock.cpp).
    if (released && interpreter_ending()) {
        abandon_released_work();
        return true;
    }
    PyGILState_STATE state;
    try {
        state = PyGILState_Ensure();
    } catch (...) {
        // Finalization began while this thread waited for the lock: the interpreter's forced
        // unwind, the only exception its C code lets out. This thread stops inside a block of the
        // pool; the rest of its loop must not go on without it.
        parallel::cancel_enclosing_loop();
        park_this_thread();
    }
    const bool raised = PyErr_CheckSignals() != 0;
    PyGILState_Release(state);
    return raised;
}

}  // namespace

void install_signal_check() noexcept { parallel::install_stop_check(&interpreter_signal_raised); }

}  // namespace velkarin::py
