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

// Stops this thread for good, inside whatever it was doing: nothing of it runs again, nothing it
// holds is released, and the process ends around it. Never returns.
[[noreturn]] void park_this_thread() noexcept;

}  // namespace velkarin::py
