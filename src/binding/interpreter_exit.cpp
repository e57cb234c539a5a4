// The interpreter's end as native work sees it.
#include "binding/interpreter_exit.hpp"

#include <Python.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <new>
#include <thread>

#include "binding/errors.hpp"
#include "binding/interpreter_lifetime.hpp"
#include "binding/ref.hpp"

namespace velkarin::py {
namespace {

// The last lifetime whose interpreter has begun to end, and the number of requests for the lock
// under way. The handshake is a store then a load on each side:
//   a requesting thread: adds itself to `lock_requests`, then loads `ended`;
//   the exit callback:   stores `ended`, then loads `lock_requests` until it reads 0.
// At least one side must see the other's store, else the request goes ahead unseen while the
// callback lets the interpreter finalize. Acquire and release let both loads miss (each store may
// still sit in its core's store buffer when the other core loads); sequential consistency puts all
// four accesses in one order, so if the callback's load misses the request, the callback's store
// came first and the request's load sees it. Every access keeps that default ordering.
constinit std::atomic<uint64_t> ended{0};
constinit std::atomic<int> lock_requests{0};
// The lifetime whose atexit callbacks run on this thread, which goes on to finalize that
// interpreter: it is never ended for taking the lock, and later callbacks may still run long calls
// on it.
constinit thread_local uint64_t ending_here = 0;

PyObject* mark_interpreter_ending(PyObject*, PyObject*) {
    const uint64_t lifetime = current_lifetime();
    ending_here = lifetime;
    ended.store(lifetime);
    // A request counted before the store may be waiting for the lock: the lock is given up until
    // each has been answered (see take_lock_unless_ending).
    PyThreadState* state = PyEval_SaveThread();
    while (lock_requests.load() != 0) std::this_thread::yield();
    PyEval_RestoreThread(state);
    Py_RETURN_NONE;
}

// In a child made by fork only the forking thread lives on: the requests of the others would never
// be answered, and the child's exit callback would wait for them for ever. Nor has the child's
// interpreter begun to end, unless the forking thread is the one ending it; the interpreters of
// earlier lifetimes have.
void forget_other_threads() noexcept {
    lock_requests.store(0);
    const uint64_t lifetime = current_lifetime();
    if (ending_here != lifetime && lifetime != 0) ended.store(lifetime - 1);
}

constinit PyMethodDef exit_callback = {"_mark_interpreter_ending", &mark_interpreter_ending, METH_NOARGS, nullptr};

}  // namespace

void watch_interpreter_exit() {
    // Once per process: the handler serves every lifetime.
    static const bool fork_watched = pthread_atfork(nullptr, nullptr, &forget_other_threads) == 0;
    if (!fork_watched) throw std::bad_alloc();
    // A new interpreter proves that every earlier one has ended, even one whose exit callbacks
    // never ran (`atexit._clear()`): released work of theirs must never take this one's lock.
    const uint64_t lifetime = current_lifetime();
    for (uint64_t seen = ended.load(); seen + 1 < lifetime && !ended.compare_exchange_weak(seen, lifetime - 1);) {
    }
    const Ref callback = checked(PyCFunction_New(&exit_callback, nullptr));
    const Ref atexit = checked(PyImport_ImportModule("atexit"));
    checked(PyObject_CallMethod(atexit.get(), "register", "O", callback.get()));
}

bool interpreter_ending(uint64_t lifetime) noexcept { return ending_here != lifetime && ended.load() >= lifetime; }

namespace detail {

bool enter_lock_request(uint64_t lifetime) noexcept {
    lock_requests.fetch_add(1);
    if (!interpreter_ending(lifetime)) return true;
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
