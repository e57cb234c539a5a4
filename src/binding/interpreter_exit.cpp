// The interpreter's end as native work sees it.
#include "binding/interpreter_exit.hpp"

#include <Python.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <new>
#include <thread>

#include "binding/errors.hpp"
#include "binding/ref.hpp"

namespace velkarin::py {
namespace {

// Sequentially consistent, with `lock_requests`: either a request sees the end begun, or the exit
// callback sees the request and waits for its answer.
constinit std::atomic<bool> ending{false};
constinit std::atomic<int> lock_requests{0};
// Set on the thread that runs the atexit callbacks, which goes on to finalize the interpreter: it is
// never ended for taking the lock, and later callbacks may still run long calls on it.
constinit thread_local bool ending_here = false;

PyObject* mark_interpreter_ending(PyObject*, PyObject*) {
    ending_here = true;
    ending.store(true);
    PyThreadState* state = PyEval_SaveThread();
    while (lock_requests.load() != 0) std::this_thread::yield();
    PyEval_RestoreThread(state);
    Py_RETURN_NONE;
}

// In a child made by fork only the forking thread lives on: the requests of the others would never
// be answered, and the child's exit callback would wait for them for ever. Nor has the child's
// interpreter begun to end, unless the forking thread is the one ending it.
void forget_other_threads() noexcept {
    lock_requests.store(0);
    if (!ending_here) ending.store(false);
}

constinit PyMethodDef exit_callback = {"_mark_interpreter_ending", &mark_interpreter_ending, METH_NOARGS, nullptr};

}  // namespace

void watch_interpreter_exit() {
    // An interpreter made anew in the same process (an embedding application finalizes and
    // initializes again) has not begun to end.
    ending.store(false);
    if (pthread_atfork(nullptr, nullptr, &forget_other_threads) != 0) throw std::bad_alloc();
    const Ref callback = checked(PyCFunction_New(&exit_callback, nullptr));
    const Ref atexit = checked(PyImport_ImportModule("atexit"));
    checked(PyObject_CallMethod(atexit.get(), "register", "O", callback.get()));
}

bool interpreter_ending() noexcept { return !ending_here && ending.load(); }

namespace detail {

bool enter_lock_request() noexcept {
    lock_requests.fetch_add(1);
    if (!interpreter_ending()) return true;
    lock_requests.fetch_sub(1);
    return false;
}

void leave_lock_request() noexcept { lock_requests.fetch_sub(1); }

}  // namespace detail

void park_this_thread() noexcept {
    // Signals still reach the process; each one only wakes this loop.
    for (;;) pause();
}

}  // namespace velkarin::py
