// The moment from which a thread that takes the interpreter lock back may be ended by the interpreter,
// and the process's exit around native work.
#pragma once

#include <cstdint>

namespace velkarin::py {

// At import, under the lock: registers, with the interpreter's `atexit`, the callback that marks the
// current lifetime of the interpreter (interpreter_lifetime.hpp) as ending, and once per process
// the C exit hook that keeps the process's exit from tearing the thread pool down under a loop. The
// interpreter runs its exit callbacks after it has waited for its non-daemon threads and before it
// starts to finalize, the point from which taking the lock back ends a thread on 3.10-3.13 (and
// hangs it from 3.14 on).
void watch_interpreter_exit();

// Under the lock, before work releases it and at its interruption checks: registers the callback
// again once a run of the exit callbacks that was not the interpreter's end
// (`atexit._run_exitfuncs()`, which empties the registry) or `atexit._clear()` has removed it, and
// takes back the mark of a run from C that this call proves was not the end. False, with a Python
// exception set, when that fails.
bool keep_watching_interpreter_exit() noexcept;

// Whether the interpreter of `lifetime` has begun to end (its exit callbacks have marked it, the
// process is exiting, or it has finalized) on a thread other than the one ending it. The
// interpreter of an earlier lifetime has ended for good: work that outlived it (a daemon thread's,
// when an embedding application initializes the interpreter again) never takes the new
// interpreter's lock with the old one's thread state.
bool interpreter_ending(uint64_t lifetime) noexcept;

namespace detail {
// Counts this thread among those asking for the lock back; false, uncounted, once the interpreter
// of `lifetime` has begun to end.
bool enter_lock_request(uint64_t lifetime) noexcept;
void leave_lock_request() noexcept;
// Counts this thread as inside released work, which the interpreter's end waits to leave the pool,
// until it takes the lock back or stops for good.
void enter_released_work() noexcept;
void leave_released_work() noexcept;
}  // namespace detail

// Takes the lock back by `take` on a thread that worked without it in `lifetime`, unless that
// interpreter has begun to end: then false, with the lock not held. A request already counted when
// the interpreter begins to end is answered before it finalizes (interpreter_exit.cpp says why), and
// gives the lock back by `give` at once. `take` must not let the interpreter's forced unwind out.
template <class Take, class Give>
bool take_lock_unless_ending(uint64_t lifetime, Take&& take, Give&& give) noexcept {
    if (!detail::enter_lock_request(lifetime)) return false;
    take();
    // Asked again with the lock held: the exit callback may have begun after the request was
    // counted, and then waits, without the lock, for this request to be answered.
    const bool ending = interpreter_ending(lifetime);
    if (ending) give();
    detail::leave_lock_request();
    return !ending;
}

// Stops this thread for good, inside whatever it was doing: nothing of it runs again, nothing it
// holds is released, and the process ends around it (the pool loops it is inside no longer count as
// under way). Never returns.
[[noreturn]] void park_this_thread() noexcept;

}  // namespace velkarin::py
