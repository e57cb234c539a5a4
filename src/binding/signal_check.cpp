// The interpreter's signal check as the stop check of native work.
#include "binding/signal_check.hpp"

#include <Python.h>

#include "parallel/interruption.hpp"

namespace velkarin::py {
namespace {

bool interpreter_signal_raised() {
    // The pool's workers have no thread state: they must never touch the interpreter, least of all
    // wait for its lock, which the caller they work for may hold.
    if (PyGILState_GetThisThreadState() == nullptr) return false;
    const PyGILState_STATE state = PyGILState_Ensure();
    const bool raised = PyErr_CheckSignals() != 0;
    PyGILState_Release(state);
    return raised;
}

}  // namespace

void install_signal_check() noexcept { parallel::install_stop_check(&interpreter_signal_raised); }

}  // namespace velkarin::py
