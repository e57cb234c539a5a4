// The moment from which a thread that takes the interpreter lock back may be ended by the interpreter.
#pragma once

#include <cstdint>

namespace velkarin::py {

// Registers, with the interpreter's `atexit`, the callback that marks the current lifetime of the
// interpreter (interpreter_lifetime.hpp) as ending. The callbacks run after the interpreter has
// waited for its non-daemon threads and before it starts to finalize, the point from which taking
// the lock back ends a thread on 3.10-3.13 (and hangs it from 3.14 on).
void watch_interpreter_exit();

// Whether the interpreter of `lifetime` has begun to end (its atexit callbacks have started) on a
// thread other than this one. The interpreter of an earlier lifetime has ended for good: work that
// outlived it (a daemon thread's, when an embedding application initializes the interpreter again)
// never takes the new interpreter's lock with the old one's thread state.
bool interpreter_ending(uint64_t lifetime) noexcept;

namespace detail {
// Counts this thread among those asking for the lock back; false, uncounted, once the interpreter
// of `lifetime` has begun to end.
bool enter_lock_request(uint64_t lifetime) noexcept;
void leave_lock_request() noexcept;
}  // namespace detail

// Takes the lock back by `take` on a thread that worked without it in `lifetime`, unless that
// interpreter has begun to end: then false, with the lock not held. On 3.10 a thread still waiting
// for the lock while the interpreter finalizes writes into the freed interpreter when its wait
// times out, so the exit callback gives the lock up until every request already under way has been
// answered; a request answered once the interpreter is ending gives the lock back by `give` at
// once. `take` must not let the interpreter's forced unwind out.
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
// holds is released, and the process ends around it. Never returns.
[[noreturn]] void park_this_thread() noexcept;

}  // namespace velkarin::py
