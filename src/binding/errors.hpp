// Raising Python exceptions from C++ and the boundary that keeps C++ exceptions out of the interpreter.
#pragma once

#include <Python.h>
#include <exception>
#include <string>

#include "binding/interpreter_exit.hpp"
#include "binding/ref.hpp"

namespace velkarin::py {

[[noreturn, gnu::cold]] void raise(PyObject* type, const char* message);
[[noreturn, gnu::cold]] void raise(PyObject* type, const std::string& message);
[[noreturn, gnu::cold]] void raise_value_error(const std::string& message);

// TypeError "'{}' object cannot be converted to '{}'", naming the object's class.
[[gnu::cold]] void set_type_mismatch(PyObject* obj, const char* expected);
[[noreturn, gnu::cold]] void raise_type_mismatch(PyObject* obj, const char* expected);

// The `__qualname__` of an object's class, as the type-mismatch message writes it.
std::string type_name_of(PyObject* obj);

// A failure that should never happen: derived from BaseException so that ordinary
// `except Exception` handlers do not swallow it.
PyObject* internal_error_type();

// Sets the Python error that matches the C++ exception being handled.
[[gnu::cold]] void set_error_from_current_exception() noexcept;

// Inside a catch-all handler: whether it caught the interpreter's forced unwind of this thread,
// which is no C++ exception and so has no exception object (caught by type, the null object trips
// the undefined-behaviour sanitizer).
inline bool forced_unwind_caught() noexcept { return std::current_exception() == nullptr; }

// Runs one entry point's body: a Ref result is handed to the interpreter, any exception becomes a
// Python exception and a NULL return. The interpreter's forced unwind of a thread it ends (Python
// code run from the body, on a daemon thread, while the interpreter finalizes) may not be swallowed
// and cannot leave a noexcept entry: the thread stops here for good (see released_lock.cpp).
template <class Body>
PyObject* guard(Body&& body) noexcept {
    try {
        return body().release();
    } catch (...) {
        if (forced_unwind_caught()) park_this_thread();
        set_error_from_current_exception();
        return nullptr;
    }
}

// The same for slots that report errors through a sentinel value (-1 for ints, hashes, lengths).
template <class T, class Body>
T guard_value(T error_value, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        if (forced_unwind_caught()) park_this_thread();
        set_error_from_current_exception();
        return error_value;
    }
}

}  // namespace velkarin::py
