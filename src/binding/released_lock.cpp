// Releasing the interpreter lock, and taking it back when the interpreter may be ending.
//
// On 3.10-3.13 a thread that asks for the lock once the interpreter finalizes is ended by
// pthread_exit: a forced unwind that runs the C++ cleanup of every frame above it. In our frames
// that is fatal: the unwind meets noexcept functions (this scope's destructor, the `guard`
// boundary) and catch-all handlers (the pool's tasks, the boundary) that do not rethrow it, each
// an abort; and the destructors it runs would drop Python references without the lock, while the
// interpreter finalizes. Letting it pass is therefore not sound; CPython's own modules survive it
// only because their frames have no cleanup. So a thread that worked without the lock never lets
// the interpreter end it inside our frames:
// - once the interpreter's atexit callbacks have begun (`interpreter_ending`), the interruption
//   check of released work on any thread but the finalizing one (which the interpreter never ends,
//   and on which later callbacks still run) no longer asks for the lock: it stops the work, which unwinds as any
//   interruption does out of the pool, and the thread stops for good where the released scope
//   ends (`park_this_thread`), as 3.14 itself hangs such threads;
// - work that ends by itself takes the lock back as usual until the interpreter begins to end, and
//   from then on stops for good too. A thread may already be waiting for the lock when the exit
//   callbacks begin; left waiting while the interpreter finalizes, its wait would write into the
//   freed interpreter on 3.10, so the exit callback lets every such request through first, and the
//   thread gives the lock back at once and stops (`take_lock_unless_ending`). The interruption
//   check asks for the lock in the same way.
// The process then ends normally around the stopped thread, which holds nothing of the
// interpreter's.
#include "binding/released_lock.hpp"

#include "binding/interpreter_exit.hpp"

namespace velkarin::py {
namespace {

// Per thread: whether its lock is released by a ReleasedLock, and whether its released work was
// given up for the interpreter's end.
constinit thread_local bool released = false;
constinit thread_local bool abandoned = false;

}  // namespace

PyThreadState* release_lock() noexcept {
    PyThreadState* state = PyEval_SaveThread();
    released = true;
    abandoned = false;
    return state;
}

void take_lock_back(PyThreadState* state) noexcept {
    released = false;
    if (abandoned) park_this_thread();
    const bool taken = take_lock_unless_ending(
        [state] {
            try {
                PyEval_RestoreThread(state);
            } catch (...) {
                // Only the interpreter's forced unwind can leave its C code (caught as such, its null
                // object trips the undefined-behaviour sanitizer).
                park_this_thread();
            }
        },
        [] { PyEval_SaveThread(); });
    if (!taken) park_this_thread();
}

bool lock_released_on_this_thread() noexcept { return released; }

void abandon_released_work() noexcept { abandoned = true; }

}  // namespace velkarin::py
