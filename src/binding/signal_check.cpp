// The interpreter's signal check as the stop check of native work.
#include "binding/signal_check.hpp"

#include <Python.h>

#include "binding/released_lock.hpp"
#include "parallel/interruption.hpp"

namespace velkarin::py {
namespace {

bool signal_raised() { return PyErr_CheckSignals() != 0; }

bool interpreter_signal_raised() {
    // Work without the lock asks first whether its interpreter is ending, whatever else is true of
    // this thread: once the interpreter has finalized no thread has a thread state to show, and
    // work that ran on would still be inside the pool when the process's exit tears it down. Given
    // up, it leaves the pool at once (see released_lock.cpp).
    if (lock_released_on_this_thread()) return check_with_lock_taken_back(&signal_raised);
    // The pool's workers have no thread state: they must never touch the interpreter, least of all
    // wait for its lock, which the caller they work for may hold.
    if (PyGILState_GetThisThreadState() == nullptr) return false;
    // Any other thread that runs our work holds the lock already, under whichever thread state it
    // runs: it checks as it is, waiting for nothing. (Taking the lock "again" through the GILState
    // API would wait on 3.10 and 3.11 for ever when the thread runs under a thread state other than
    // the one that API knows for it, as an embedding program may arrange.) Work holding the lock
    // runs on while the interpreter ends, as Python code does.
    return signal_raised();
}

}  // namespace

void install_signal_check() noexcept { parallel::install_stop_check(&interpreter_signal_raised); }

}  // namespace velkarin::py
