// Releasing the interpreter lock, and taking it back when the interpreter may be ending.
//
// On 3.10-3.13 a thread that asks for the lock (PyEval_RestoreThread) once the interpreter
// finalizes is ended by PyThread_exit_thread, that is pthread_exit: a forced unwind that runs the
// C++ cleanup of every frame above it. In our frames that is fatal: the unwind meets noexcept
// functions (this scope's destructor, the `guard` boundary) and catch-all handlers (the pool's
// tasks, the boundary) that do not rethrow it, each an abort; and the destructors it runs would
// drop Python references without the lock, while the interpreter finalizes. Letting it pass is
// therefore not sound; CPython's own modules survive it only because their frames have no cleanup.
// So a thread that worked without the lock never lets the interpreter end it inside our frames:
// - once the interpreter has begun to end (`interpreter_ending`: its exit callbacks have begun, the
//   process is exiting, or it has finalized), the interruption check of released work on any thread
//   but the finalizing one (which the interpreter never ends, and on which later callbacks still
//   run) no longer asks for the lock: it stops the work, which unwinds as any interruption does out
//   of the pool, and the thread stops for good where the released scope ends (`park_this_thread`),
//   as 3.14 itself hangs such threads. It leaves the pool at once, before the process's exit tears
//   the pool down (interpreter_exit.cpp);
// - work that ends by itself takes the lock back as usual until the interpreter begins to end, and
//   from then on stops for good too. A request for the lock already under way when the interpreter
//   begins to end is answered first, and the thread gives the lock back at once and stops
//   (`take_lock_unless_ending`, where interpreter_exit.cpp says why). The interruption check asks
//   for the lock in the same way.
// The process then ends normally around the stopped thread, which holds nothing of the
// interpreter's. Released work belongs to the lifetime of the interpreter it was started in: a
// daemon thread's work that outlives its interpreter stops as above even after an embedding
// application has initialized a new one.
//
// The lock is always taken back with the thread state this thread released, never through the
// GILState API: that API knows one thread state per thread, which need not be the one the work
// runs under.
#include "binding/released_lock.hpp"

#include <cstdint>

#include "binding/interpreter_exit.hpp"
#include "binding/interpreter_lifetime.hpp"
#include "binding/ref.hpp"
#include "parallel/for_ranges.hpp"

namespace velkarin::py {
namespace {

// Per thread: the thread state a ReleasedLock released (null outside one), the interpreter lifetime
// its work belongs to, and whether that work was given up for the interpreter's end.
constinit thread_local PyThreadState* released_state = nullptr;
constinit thread_local uint64_t released_lifetime = 0;
constinit thread_local bool abandoned = false;

// Takes the lock back with this thread's released `state` unless the interpreter its work belongs
// to has begun to end (take_lock_unless_ending).
bool take_lock_back_unless_ending(PyThreadState* state) noexcept {
    return take_lock_unless_ending(
        released_lifetime,
        [state] {
            try {
                PyEval_RestoreThread(state);
            } catch (...) {
                // Sound to swallow: PyEval_RestoreThread is C and throws nothing, so the only thing
                // that can leave it is the forced unwind of a thread the finalizing interpreter
                // ends, and a forced unwind caught without a rethrow aborts only when its handler
                // returns, which this one never does. (Caught by its type instead, its null
                // exception object trips the undefined-behaviour sanitizer.) Stopped inside a block
                // of a pool loop, this thread would leave the rest of the loop to go on without it:
                // the blocks not started are cancelled.
                parallel::cancel_enclosing_loop();
                if (released_state != nullptr) detail::leave_released_work();
                park_this_thread();
            }
        },
        [] { PyEval_SaveThread(); });
}

}  // namespace

PyThreadState* release_lock() {
    if (!keep_watching_interpreter_exit()) throw_error_already_set();
    released_lifetime = current_lifetime();
    detail::enter_released_work();
    released_state = PyEval_SaveThread();
    abandoned = false;
    return released_state;
}

void take_lock_back(PyThreadState* state) noexcept {
    released_state = nullptr;
    // Out of the pool: the interpreter's end no longer waits for this thread.
    detail::leave_released_work();
    if (abandoned || !take_lock_back_unless_ending(state)) park_this_thread();
}

bool lock_released_on_this_thread() noexcept { return released_state != nullptr; }

bool check_with_lock_taken_back(bool (*check)()) noexcept {
    if (!take_lock_back_unless_ending(released_state)) {
        abandoned = true;
        return true;
    }
    // Work that runs across an early run of the exit callbacks registers the callback again here,
    // so that the interpreter's end that follows still finds it; a failure stops the work with its
    // exception set, as a raising handler does.
    const bool result = !keep_watching_interpreter_exit() || check();
    PyEval_SaveThread();
    return result;
}

}  // namespace velkarin::py
