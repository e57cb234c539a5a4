// The interpreter lock released for the lifetime of a scope, taken back on every path out of it.
#pragma once

#include <Python.h>

#include <cstdint>

namespace velkarin::py {

// A thread's record of the work it runs without the lock: the thread state released (null outside
// such work), the interpreter lifetime the work belongs to, whether the work was given up for the
// interpreter's end, and whether its interruption check holds the lock taken back for the moment.
// Released work may nest: a signal handler run by that check may start released work of its own,
// which keeps the record it replaces and puts it back when it ends.
struct ReleaseRecord {
    PyThreadState* state = nullptr;
    uint64_t lifetime = 0;
    bool abandoned = false;
    bool checking = false;
};

// Releases the lock and marks this thread as working without it, for the interpreter's current
// lifetime; returns the record this work replaces. Raises, with the lock still held, only where
// keeping watch over the interpreter's exit fails (keep_watching_interpreter_exit).
ReleaseRecord release_lock();

// Takes the lock back for the released work and puts back the record it replaced (`outer`), unless
// the interpreter is ending: then this thread stops here for good, without running anything more
// (see released_lock.cpp).
void take_lock_back(const ReleaseRecord& outer) noexcept;

// Whether this thread runs work without the lock now: inside a ReleasedLock scope and not inside
// its interruption check, which holds the lock.
bool lock_released_on_this_thread() noexcept;

// Inside a ReleasedLock scope, for the interruption check: takes the lock back with the thread
// state this thread released, runs `check` (as on a thread that holds the lock: whatever it calls
// checks the signals as it is, and released work it starts nests) and releases the lock again, returning what `check`
// returned. Once the interpreter has begun to end, runs nothing, marks the work as given up (the
// scope then stops the thread where it ends) and returns true, which stops the work. Called inside
// a block of a pool loop.
bool check_with_lock_taken_back(bool (*check)()) noexcept;

// Only native work may run inside the scope: no Python object may be touched, no reference
// count changed. Everything the work needs is read and allocated before.
class ReleasedLock {
public:
    ReleasedLock() : outer_(release_lock()) {}
    ReleasedLock(const ReleasedLock&) = delete;
    ReleasedLock& operator=(const ReleasedLock&) = delete;
    ~ReleasedLock() { take_lock_back(outer_); }

private:
    ReleaseRecord outer_;
};

}  // namespace velkarin::py
