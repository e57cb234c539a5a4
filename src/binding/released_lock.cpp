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

// This thread's released work, innermost first; the outer records are kept by the scopes.
constinit thread_local ReleaseRecord released{};
// How many of this thread's nested released scopes count as released work under way.
constinit thread_local int released_levels = 0;

// Stops this thread for good inside released work: none of its levels is under way any longer.
[[noreturn]] void stop_released_thread() noexcept {
    for (; released_levels > 0; --released_levels) detail::leave_released_work();
    park_this_thread();
}

// Takes the lock back with the released `state` of work of `lifetime`, unless that interpreter
// has begun to end (take_lock_unless_ending).
bool take_lock_back_unless_ending(PyThreadState* state, uint64_t lifetime) noexcept {
    return take_lock_unless_ending(
        lifetime,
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
                stop_released_thread();
            }
        },
        [] { PyEval_SaveThread(); });
}

}  // namespace

ReleaseRecord release_lock() {
    if (!keep_watching_interpreter_exit()) throw_error_already_set();
    const ReleaseRecord outer = released;
    released.lifetime = current_lifetime();
    released.abandoned = false;
    released.checking = false;
    detail::enter_released_work();
    ++released_levels;
    released.state = PyEval_SaveThread();
    return outer;
}

void take_lock_back(const ReleaseRecord& outer) noexcept {
    const ReleaseRecord inner = released;
    released = outer;
    // Out of the pool: the interpreter's end no longer waits for this work.
    --released_levels;
    detail::leave_released_work();
    if (inner.abandoned || !take_lock_back_unless_ending(inner.state, inner.lifetime)) stop_released_thread();
}

bool lock_released_on_this_thread() noexcept { return released.state != nullptr && !released.checking; }

bool check_with_lock_taken_back(bool (*check)()) noexcept {
    if (!take_lock_back_unless_ending(released.state, released.lifetime)) {
        released.abandoned = true;
        return true;
    }
    // Work that runs across an early run of the exit callbacks registers the callback again here,
    // so that the interpreter's end that follows still finds it; a failure stops the work with its
    // exception set, as a raising handler does.
    released.checking = true;
    const bool result = !keep_watching_interpreter_exit() || check();
    released.checking = false;
    PyEval_SaveThread();
    return result;
}

}  // namespace velkarin::py
