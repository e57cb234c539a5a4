// The moment from which a thread that takes the interpreter lock back may be ended by the interpreter.
#pragma once

namespace velkarin::py {

// Registers, with the interpreter's `atexit`, the callback that marks the interpreter as ending.
// The callbacks run after the interpreter has waited for its non-daemon threads and before it
// starts to finalize, the point from which taking the lock back ends a thread on 3.10-3.13 (and
// hangs it from 3.14 on).
void watch_interpreter_exit();

// Whether the interpreter has begun to end (its atexit callbacks have started) on a thread other
// than this one.
bool interpreter_ending() noexcept;

namespace detail {
// Counts this thread among those asking for the lock back; false, uncounted, once the interpreter
// has begun to end.
bool enter_lock_request() noexcept;
void leave_lock_request() noexcept;
}  // namespace detail

// Takes the lock back by `take` on a thread that worked without it, unless the interpreter has begun
// to end: then false, with the lock not held. On 3.10 a thread still waiting for the lock while the
// interpreter finalizes writes into the freed interpreter when its wait times out, so the exit
// callback gives the lock up until every request already under way has been answered; a request
// answered once the interpreter is ending gives the lock back by `give` at once. `take` must not
// let the interpreter's forced unwind out.
template <class Take, class Give>
bool take_lock_unless_ending(Take&& take, Give&& give) noexcept {
    if (!detail::enter_lock_request()) return false;
    take();
    const bool ending = interpreter_ending();
    if (ending) give();
    detail::leave_lock_request();
    return !ending;
}

// Stops this thread for good, inside whatever it was doing: nothing of it runs again, nothing it
// holds is released, and the process ends around it. Never returns.
[[noreturn]] void park_this_thread() noexcept;

}  // namespace velkarin::py
