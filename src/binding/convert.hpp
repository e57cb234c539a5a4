// Converters between Python objects and native values, and the conversion-error rule.
#pragma once

#include <Python.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "binding/args.hpp"
#include "binding/ref.hpp"
#include "parallel/interruption.hpp"

namespace velkarin::py {

// Each converter returns the value, or nothing with a Python error set.

// An int, or any object through `__index__`, read as an unsigned 64-bit value. A negative value or
// one above 2^64 - 1 raises the interpreter's OverflowError.
std::optional<uint64_t> to_u64(PyObject* obj);
// `PyFloat_AsDouble`: floats and objects with `__float__` or `__index__`.
std::optional<double> to_f64(PyObject* obj);
// A `str` (or subclass instance), as owned UTF-8 text.
std::optional<std::string> to_string(PyObject* obj);
// A `str`, as UTF-8 text viewed inside the object; valid while the object lives.
std::optional<std::string_view> to_string_view(PyObject* obj);
// The type of `obj` is numpy's bool scalar (module "numpy", named "bool_" or "bool").
bool is_numpy_bool(PyObject* obj);
// `True`/`False`, or numpy's bool scalar through its `__bool__`; integers are refused.
std::optional<bool> to_bool(PyObject* obj);

// The conversion-error rule for a parameter named `name`: an error whose type is exactly TypeError
// becomes TypeError "argument '{name}': {message}", keeping the first error's cause; any other
// error passes unchanged. Always throws.
[[noreturn, gnu::cold]] void raise_argument_error(const char* name);

// Unwraps a converter's result for the parameter `name`, applying the conversion-error rule.
template <class T>
T take(const char* name, std::optional<T>&& converted) {
    if (!converted) raise_argument_error(name);
    return std::move(*converted);
}

inline uint64_t arg_u64(const char* name, PyObject* obj) { return take(name, to_u64(obj)); }
inline double arg_f64(const char* name, PyObject* obj) { return take(name, to_f64(obj)); }
inline std::string arg_string(const char* name, PyObject* obj) { return take(name, to_string(obj)); }
inline bool arg_bool(const char* name, PyObject* obj) { return take(name, to_bool(obj)); }

// A number argument read by name; when it was left out, the default its description shows.
uint64_t arg_u64(const Args& args, const char* name);
double arg_f64(const Args& args, const char* name);
// The default a description shows for a flag ("True" or "False"); any other text is a fault of the binding.
bool default_flag(const Args& args, const char* name);

// The interpreter's own objects for 0 to 255, fetched by `load_small_ints` at the first import in
// each lifetime of the interpreter: most integer results are small, and a table read costs less
// than the call that finds them again.
inline constinit PyObject* small_ints[256] = {};
void load_small_ints();

Ref large_int_to_python(uint64_t value);

// Native values to new Python objects; a NULL result (out of memory) throws. The small integer is
// inlined into every caller: a call, for one load and one reference, costs as much again.
[[gnu::always_inline]] inline Ref to_python(uint64_t value) {
    if (value < std::size(small_ints)) return Ref::borrow(small_ints[value]);
    return large_int_to_python(value);
}
inline Ref to_python(double value) { return checked(PyFloat_FromDouble(value)); }
inline Ref to_python(std::string_view value) {
    return checked(PyUnicode_FromStringAndSize(value.data(), static_cast<Py_ssize_t>(value.size())));
}
inline Ref to_python(const std::string& value) { return to_python(std::string_view(value)); }
inline Ref to_python(bool value) { return Ref::borrow(value ? Py_True : Py_False); }
inline Ref none() { return Ref::borrow(Py_None); }

inline constexpr uint64_t kFloatsPerCheck = 65536;

// The checks of float_list count the elements of one list: a matrix converted row by row, each row
// shorter than kFloatsPerCheck, would pass none of them. A caller's count over all its rows.
class FloatRowChecks {
public:
    void after_row(size_t length) {
        floats_ += length + 1;
        if (floats_ < kFloatsPerCheck) return;
        floats_ = 0;
        parallel::interruption_point();
    }

private:
    uint64_t floats_ = 0;
};

// A new list with a Python float for each of `values` (a vector or span of float or double).
template <class Values>
Ref float_list(const Values& values) {
    Ref list = checked(PyList_New(static_cast<Py_ssize_t>(values.size())));
    for (size_t i = 0; i < values.size(); ++i) {
        // PyList_SetItem steals the new float. A float that cannot be made throws, and the list
        // is released with its later slots still empty, which the list's release tolerates.
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), to_python(static_cast<double>(values[i])).release());
        // A matrix of many millions of cells takes a while to convert: the caller may stop it.
        parallel::interruption_point_every(i + 1, kFloatsPerCheck);
    }
    return list;
}

// Room to reserve for a sequence's elements before reading them. A caller's `__len__` may lie, so it
// only sizes the first reservation, capped at `cap`, and an error it raises is cleared.
size_t reservation_hint(PyObject* sequence, Py_ssize_t cap = 4096);

}  // namespace velkarin::py
