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

PyObject* mark_interpreter_ending(PyObject*, PyObject*) {
    ending.store(true, std::memory_order_release);
    Py_RETURN_NONE;
}

constinit PyMethodDef exit_callback = {"_mark_interpreter_ending", &mark_interpreter_ending, METH_NOARGS, nullptr};

}  // namespace

void watch_interpreter_exit() {
    const Ref callback = checked(PyCFunction_New(&exit_callback, nullptr));
    const Ref atexit = checked(PyImport_ImportModule("atexit"));
    checked(PyObject_CallMethod(atexit.get(), "register", "O", callback.get()));
}

bool interpreter_ending() noexcept { return ending.load(std::memory_order_acquire); }

void park_this_thread() noexcept {
    // Signals still reach the process; each one only wakes this loop.
    for (;;) pause();
}

}  // namespace velkarin::py
