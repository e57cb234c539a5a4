// The interpreter's end, and the process's, as native work sees them.
#include "binding/interpreter_exit.hpp"

#include <Python.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <new>
#include <thread>

#include "binding/errors.hpp"
#include "binding/interpreter_lifetime.hpp"
#include "binding/ref.hpp"
#include "parallel/loops_in_flight.hpp"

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

// The threads inside released work and not yet stopped for good. Only a count the exit callback
// waits to see fall to zero: the default ordering serves.
constinit std::atomic<int> released_work_under_way{0};

// The thread whose exit callback marked `ended`: it goes on to finalize that interpreter, is never
// ended for taking the lock, and later callbacks may still run long calls on it. A thread is known
// by the address of a thread-local object of its own.
constinit thread_local char thread_tag = 0;
constinit std::atomic<const void*> ending_thread{nullptr};
const void* this_thread() noexcept { return &thread_tag; }

// Marks every lifetime up to `lifetime` as ended; a mark is never lowered here.
void mark_ended_up_to(uint64_t lifetime) noexcept {
    for (uint64_t seen = ended.load(); seen < lifetime && !ended.compare_exchange_weak(seen, lifetime);) {
    }
}

// The exit callback of the current lifetime, with a reference of ours; used under the lock only.
// The registry holds the only other references, so while the count is 1 it is not registered.
PyObject* exit_callback = nullptr;
uint64_t exit_callback_lifetime = 0;

// Released work stops within one block and one interruption interval; work that has not stopped by
// then (on a machine too busy to run it) lets the interpreter end regardless.
constexpr std::chrono::milliseconds kLongestReleasedWorkWait{5000};

// Whether the interpreter has stopped its main thread, as it does when it begins to end, before it
// waits for its other threads and runs the exit callbacks: a run from Python code then (an exit
// callback of the program's own that runs the others) is the end's. Python code running before the
// end runs while the main thread lives. Unknown (no `threading`, or an error, which is discarded)
// counts as living.
bool main_thread_stopped() noexcept {
    PyObject* threading = PyDict_GetItemString(PyImport_GetModuleDict(), "threading");  // borrowed
    if (threading == nullptr) return false;
    PyObject* main = PyObject_CallMethod(threading, "main_thread", nullptr);
    PyObject* alive = main == nullptr ? nullptr : PyObject_CallMethod(main, "is_alive", nullptr);
    const int answer = alive == nullptr ? -1 : PyObject_IsTrue(alive);
    Py_XDECREF(alive);
    Py_XDECREF(main);
    if (answer < 0) PyErr_Clear();
    return answer == 0;
}

PyObject* mark_interpreter_ending(PyObject*, PyObject*) {
    // The interpreter runs its exit callbacks from C once the main module has finished: no Python
    // frame lies under this call (3.10-3.13). Python code that runs them before its end
    // (`atexit._run_exitfuncs()`, on any thread) is such a frame, and the interpreter lives on after
    // it: nothing is marked, and the callback, which that run removes from the registry, is
    // registered again before the next released work (keep_watching_interpreter_exit). A frame
    // under the end's own run (an exit callback of the program's that runs the others) comes after
    // the main thread has stopped. A run from C cannot be told from the end; a later call proves it
    // was not.
    if (PyEval_GetFrame() != nullptr && !main_thread_stopped()) Py_RETURN_NONE;
    ending_thread.store(this_thread());
    ended.store(current_lifetime());
    // A thread counted as asking for the lock before the store may be waiting for it (in take_gil).
    // On 3.10 a waiting thread asks the holder to drop the lock at every switch interval by writing
    // into its interpreter's state, and checks whether the interpreter has finalized only once it
    // has the lock; left waiting while the interpreter finalizes, it writes into the freed
    // interpreter. (3.11 checks before that write, beside the reset of gh-96387.) So the lock is
    // given up here until every such request has been answered; each gives it back at once
    // (take_lock_unless_ending), and later ones are refused before they wait.
    PyThreadState* state = PyEval_SaveThread();
    while (lock_requests.load() != 0) std::this_thread::yield();
    // Released work stops at its next interruption point and leaves the pool. It is waited for here,
    // while the interpreter still lives, so that the process's exit finds no loop to wait for
    // (loops_in_flight.hpp) and follows the interpreter's end at once: on 3.10 any thread still
    // waiting for the lock then (in Python code of its own) would write into the freed interpreter
    // as above, the longer the process outlives it, the likelier.
    const auto deadline = std::chrono::steady_clock::now() + kLongestReleasedWorkWait;
    while (released_work_under_way.load() != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    PyEval_RestoreThread(state);
    Py_RETURN_NONE;
}

constinit PyMethodDef exit_callback_definition = {"_mark_interpreter_ending", &mark_interpreter_ending, METH_NOARGS,
                                                  nullptr};

void register_exit_callback() {
    const Ref atexit = checked(PyImport_ImportModule("atexit"));
    checked(PyObject_CallMethod(atexit.get(), "register", "O", exit_callback));
}

bool interpreter_finalizing() {
    PyObject* is_finalizing = PySys_GetObject("is_finalizing");  // borrowed
    if (is_finalizing == nullptr) return false;
    const Ref answer = checked(PyObject_CallObject(is_finalizing, nullptr));
    return PyObject_IsTrue(answer.get()) == 1;
}

// At the process's exit (`exit()`: after the interpreter has finalized, or at once from an embedding
// application), whatever the interpreter's own exit callbacks did: released work then stops at its
// next interruption point and leaves the pool before the process tears it down. Work that holds the
// lock is never inside a loop then: the exiting thread held the lock to finalize.
void mark_process_exiting() { mark_ended_up_to(current_lifetime()); }

// In a child made by fork only the forking thread lives on: the requests of the others would never
// be answered, and the child's exit callback would wait for them for ever; nor are their released
// work and loops under way (the forking thread, which holds the lock, has none). Nor has the child's interpreter begun to end, unless the forking thread is the one
// ending it; the interpreters of earlier lifetimes have.
void forget_other_threads() noexcept {
    lock_requests.store(0);
    released_work_under_way.store(0);
    parallel::forget_loops_of_other_threads();
    const uint64_t lifetime = current_lifetime();
    const bool ending_here = ended.load() >= lifetime && ending_thread.load() == this_thread();
    if (!ending_here && lifetime != 0) ended.store(lifetime - 1);
}

}  // namespace

void watch_interpreter_exit() {
    // Once per process: the handlers serve every lifetime.
    static const bool fork_watched = pthread_atfork(nullptr, nullptr, &forget_other_threads) == 0;
    if (!fork_watched) throw std::bad_alloc();
    parallel::hold_process_exit_for_loops(&mark_process_exiting);
    // A new interpreter proves that every earlier one has ended, even one whose exit callbacks
    // never ran (`atexit._clear()`): released work of theirs must never take this one's lock.
    const uint64_t lifetime = current_lifetime();
    mark_ended_up_to(lifetime - 1);
    // The callback of an earlier lifetime belongs to its interpreter: forgotten, never released.
    exit_callback = checked(PyCFunction_New(&exit_callback_definition, nullptr)).release();
    exit_callback_lifetime = lifetime;
    register_exit_callback();
}

bool keep_watching_interpreter_exit() noexcept {
    const uint64_t lifetime = current_lifetime();
    if (exit_callback_lifetime != lifetime || Py_REFCNT(exit_callback) > 1) return true;
    // The registry has let the callback go, so the run of the exit callbacks that emptied it is
    // over; this thread holds the lock and is about to run more, so unless the interpreter
    // finalizes, that run was not its end. (The end empties the registry after its last callback
    // and finalizes at once.)
    try {
        if (ended.load() >= lifetime && ending_thread.load() != nullptr) {
            if (interpreter_finalizing()) return true;
            ending_thread.store(nullptr);
            ended.store(lifetime - 1);
        }
        register_exit_callback();
        return true;
    } catch (const ErrorAlreadySet&) {
        // Sound to catch: only a Python error leaves these calls, and it stays set for the caller.
        return false;
    }
}

bool interpreter_ending(uint64_t lifetime) noexcept {
    if (ended.load() >= lifetime) return ending_thread.load() != this_thread();
    // Finalized, or finalizing, without its exit callbacks having marked it (`atexit._clear()`):
    // its threads' states may be freed, and asking for its lock ends the thread.
    return !Py_IsInitialized();
}

namespace detail {

bool enter_lock_request(uint64_t lifetime) noexcept {
    lock_requests.fetch_add(1);
    if (!interpreter_ending(lifetime)) return true;
    lock_requests.fetch_sub(1);
    return false;
}

void leave_lock_request() noexcept { lock_requests.fetch_sub(1); }

void enter_released_work() noexcept { released_work_under_way.fetch_add(1); }
void leave_released_work() noexcept { released_work_under_way.fetch_sub(1); }

}  // namespace detail

void park_this_thread() noexcept {
    parallel::forget_loops_of_this_thread();
    // Signals still reach the process; each one only wakes this loop.
    for (;;) pause();
}

}  // namespace velkarin::py
