// The interpreter lock released for the lifetime of a scope, taken back on every path out of it.
#pragma once

#include <Python.h>

namespace velkarin::py {

// Releases the lock and marks this thread as working without it.
PyThreadState* release_lock() noexcept;

// Takes the lock back for `state`, unless the interpreter is ending: then this thread stops here
// for good, without running anything more (see released_lock.cpp).
void take_lock_back(PyThreadState* state) noexcept;

// Whether this thread is inside a ReleasedLock scope.
bool lock_released_on_this_thread() noexcept;

// Marks the released work of this thread as given up because the interpreter is ending: the scope
// that released the lock stops the thread where it ends instead of taking the lock back.
void abandon_released_work() noexcept;

// Only native work may run inside the scope: no Python object may be touched, no reference
// count changed. Everything the work needs is read and allocated before.
class ReleasedLock {
public:
    ReleasedLock() noexcept : state_(release_lock()) {}
    ReleasedLock(const ReleasedLock&) = delete;
    ReleasedLock& operator=(const ReleasedLock&) = delete;
    ~ReleasedLock() { take_lock_back(state_); }

private:
    PyThreadState* state_;
};

}  // namespace velkarin::py
