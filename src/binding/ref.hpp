// Owned Python references and the exception that carries a pending Python error through C++.
#pragma once

#include <Python.h>

#include <utility>

namespace velkarin::py {

// Thrown after a Python exception has been set; the boundary turns it into a NULL return.
struct ErrorAlreadySet {};

[[noreturn]] inline void throw_error_already_set() { throw ErrorAlreadySet{}; }

// One strong reference, released when the holder goes away, on every path.
class Ref {
public:
    Ref() noexcept = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            Py_XDECREF(ptr_);
            ptr_ = std::exchange(other.ptr_, nullptr);
        }
        return *this;
    }
    ~Ref() { Py_XDECREF(ptr_); }

    static Ref steal(PyObject* ptr) noexcept { return Ref(ptr); }
    static Ref borrow(PyObject* ptr) noexcept {
        Py_XINCREF(ptr);
        return Ref(ptr);
    }

    PyObject* get() const noexcept { return ptr_; }
    PyObject* release() noexcept { return std::exchange(ptr_, nullptr); }
    explicit operator bool() const noexcept { return ptr_ != nullptr; }

private:
    explicit Ref(PyObject* ptr) noexcept : ptr_(ptr) {}
    PyObject* ptr_ = nullptr;
};

// Takes ownership of a new reference returned by the C API; a NULL means an error is pending.
inline Ref checked(PyObject* new_ref) {
    if (new_ref == nullptr) throw_error_already_set();
    return Ref::steal(new_ref);
}

// For C API calls that return -1 with an error set.
inline void check_status(int status) {
    if (status < 0) throw_error_already_set();
}

}  // namespace velkarin::py
