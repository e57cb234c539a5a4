// The pool loops under way in this process, which the process's exit must not tear the pool down under.
#pragma once

namespace velkarin::parallel {

// Counts one pool loop as under way for the lifetime of the object, on the thread that runs the
// loop (for_ranges): the loop's blocks on other threads are over before that thread leaves it.
class LoopInFlight {
public:
    LoopInFlight() noexcept;
    ~LoopInFlight();
    LoopInFlight(const LoopInFlight&) = delete;
    LoopInFlight& operator=(const LoopInFlight&) = delete;
};

// For a thread that stops for good, possibly inside pool loops: they no longer count, since
// nothing more of them runs on it (the blocks not started are cancelled; the running ones end).
void forget_loops_of_this_thread() noexcept;

// In a child made by fork: only the forking thread lives on, so only its loops are under way.
void forget_loops_of_other_threads() noexcept;

// Holds the process's exit until no pool loop is under way, so that the pool is never torn down
// under one: the exit then first runs `stop_loops` (which asks the loops under way to stop soon),
// then waits for them, for a bounded time. The hook is registered once per process; a later call
// only replaces `stop_loops`.
void hold_process_exit_for_loops(void (*stop_loops)());

}  // namespace velkarin::parallel
