// The interpreter's signal check as the stop check of native work.
#include "binding/signal_check.hpp"

#include <Python.h>

#include "binding/released_lock.hpp"
#include "parallel/interruption.hpp"

namespace velkarin::py {
namespace {

bool signal_raised() { return PyErr_CheckSignals() != 0; }

bool interpreter_signal_raised() {
    // The pool's workers have no thread state: they must never touch the interpreter, least of all
    // wait for its lock, which the caller they work for may hold. Nor has any thread once the
    // interpreter has finalized: work that released the lock then runs on to its end, where it
    // stops for good (released_lock.cpp), instead of unwinding through a pool that the exiting
    // process may be taking down.
    if (PyGILState_GetThisThreadState() == nullptr) return false;
    // Work without the lock is given up once its interpreter ends: asking for the lock then could
    // end this thread inside the pool (see released_lock.cpp).
    if (lock_released_on_this_thread()) return check_with_lock_taken_back(&signal_raised);
    // The lock is this thread's already: nothing to wait for, and work holding it runs on while
    // the interpreter ends, as Python code does.
    const PyGILState_STATE state = PyGILState_Ensure();
    const bool raised = signal_raised();
    PyGILState_Release(state);
    return raised;
}

}  // namespace

void install_signal_check() noexcept { parallel::install_stop_check(&interpreter_signal_raised); }

}  // namespace velkarin::py
