// The interpreter's end as native work sees it.
#include "binding/interpreter_exit.hpp"

#include <Python.h>
#include <unistd.h>

#include <atomic>

#include "binding/errors.hpp"
#include "binding/ref.hpp"

namespace velkarin::py {
namespace {

constinit std::atomic<bool> ending{false};
// Set on the thread that runs the atexit callbacks, which goes on to finalize the interpreter: it is
// never ended for taking the lock, and later callbacks may still run long calls on it.
constinit thread_local bool ending_here = false;

PyObject* mark_interpreter_ending(PyObject*, PyObject*) {
    ending_here = true;
    ending.store(true, std::memory_order_release);
    Py_RETURN_NONE;
}

constinit PyMethodDef exit_callback = {"_mark_interpreter_ending", &mark_interpreter_ending, METH_NOARGS, nullptr};

}  // namespace

void watch_interpreter_exit() {
    // An interpreter made anew in the same process (an embedding application finalizes and
    // initializes again) has not begun to end.
    ending.store(false, std::memory_order_release);
    const Ref callback = checked(PyCFunction_New(&exit_callback, nullptr));
    const Ref atexit = checked(PyImport_ImportModule("atexit"));
    checked(PyObject_CallMethod(atexit.get(), "register", "O", callback.get()));
}

bool interpreter_ending() noexcept { return !ending_here && ending.load(std::memory_order_acquire); }

void park_this_thread() noexcept {
    // Signals still reach the process; each one only wakes this loop.
    for (;;) pause();
}

}  // namespace velkarin::py
