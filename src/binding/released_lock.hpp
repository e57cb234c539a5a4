// The interpreter lock released for the lifetime of a scope, taken back on every path out of it.
#pragma once

#include <Python.h>

namespace velkarin::py {

// Releases the lock and marks this thread as working without it, for the interpreter's current
// lifetime. Raises, with the lock still held, only where keeping watch over the interpreter's exit
// fails (keep_watching_interpreter_exit).
PyThreadState* release_lock();

// Takes the lock back for `state`, unless the interpreter is ending: then this thread stops here
// for good, without running anything more (see released_lock.cpp).
void take_lock_back(PyThreadState* state) noexcept;

// Whether this thread is inside a ReleasedLock scope.
bool lock_released_on_this_thread() noexcept;

// Inside a ReleasedLock scope, for the interruption check: takes the lock back with the thread
// state this thread released, runs `check` and releases the lock again, returning what `check`
// returned. Once the interpreter has begun to end, runs nothing, marks the work as given up (the
// scope then stops the thread where it ends) and returns true, which stops the work. Called inside
// a block of a pool loop.
bool check_with_lock_taken_back(bool (*check)()) noexcept;

// Only native work may run inside the scope: no Python object may be touched, no reference
// count changed. Everything the work needs is read and allocated before.
class ReleasedLock {
public:
    ReleasedLock() : state_(release_lock()) {}
    ReleasedLock(const ReleasedLock&) = delete;
    ReleasedLock& operator=(const ReleasedLock&) = delete;
    ~ReleasedLock() { take_lock_back(state_); }

private:
    PyThreadState* state_;
};

}  // namespace velkarin::py
