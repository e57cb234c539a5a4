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
    if (!lock_released_on_this_thread()) {
        // The lock is this thread's already: nothing to wait for, and work holding it runs on
        // while the interpreter ends, as Python code does.
        const PyGILState_STATE state = PyGILState_Ensure();
        const bool raised = PyErr_CheckSignals() != 0;
        PyGILState_Release(state);
        return raised;
    }
    // Work without the lock is given up once the interpreter ends: asking for the lock then could
    // end this thread inside the pool (see released_lock.cpp).
    PyGILState_STATE state;
    const bool taken = take_lock_unless_ending(
        [&state] {
            try {
                state = PyGILState_Ensure();
            } catch (...) {
                // Finalization began while this thread waited for the lock: the interpreter's
                // forced unwind, the only exception its C code lets out. This thread stops inside a
                // block of the pool; the rest of its loop must not go on without it.
                parallel::cancel_enclosing_loop();
                park_this_thread();
            }
        },
        [&state] { PyGILState_Release(state); });
    if (!taken) {
        abandon_released_work();
        return true;
    }
    const bool raised = PyErr_CheckSignals() != 0;
    PyGILState_Release(state);
    return raised;
}

}  // namespace

void install_signal_check() noexcept { parallel::install_stop_check(&interpreter_signal_raised); }

}  // namespace velkarin::py
