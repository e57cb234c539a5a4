// The interpreter lock released for the lifetime of a scope, taken back on every path out of it.
#pragma once

#include <Python.h>

namespace velkarin::py {

// Only native work may run inside the scope: no Python object may be touched, no reference
// count changed. Everything the work needs is read and allocated before.
class ReleasedLock {
public:
    ReleasedLock() noexcept : state_(PyEval_SaveThread()) {}
    ReleasedLock(const ReleasedLock&) = delete;
    ReleasedLock& operator=(const ReleasedLock&) = delete;
    ~ReleasedLock() { PyEval_RestoreThread(state_); }

private:
    PyThreadState* state_;
};

}  // namespace velkarin::py
