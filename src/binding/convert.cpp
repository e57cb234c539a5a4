// Converters between Python objects and native values, and the conversion-error rule.
#include "binding/convert.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>
#include <system_error>

#include "binding/errors.hpp"

namespace velkarin::py {

// Each entry takes a new reference to the int equal to its index; `checked` throws on failure and
// `release` hands ownership to the table.
void load_small_ints() {
    // The entries of an ended lifetime are overwritten, not released: on 3.10 they are the ended
    // interpreter's own objects (see interpreter_lifetime.hpp).
    for (size_t value = 0; value < std::size(small_ints); ++value) {
        small_ints[value] = checked(PyLong_FromLong(static_cast<long>(value))).release();
    }
}

Ref large_int_to_python(uint64_t value) {
    // On a platform whose `long` is 64 bits, 2^63 and above exceed `LONG_MAX` and take the
    // unsigned path.
    if (value <= static_cast<uint64_t>(LONG_MAX)) return checked(PyLong_FromLong(static_cast<long>(value)));
    return checked(PyLong_FromUnsignedLongLong(value));
}

std::optional<uint64_t> to_u64(PyObject* obj) {
    // Borrowing first lets both paths own `integer`; a non-int goes through `__index__`, so a
    // float fails with the interpreter's TypeError.
    Ref integer = Ref::borrow(obj);
    if (!PyLong_Check(obj)) {
        integer = Ref::steal(PyNumber_Index(obj));
        if (!integer) return std::nullopt;
    }
    const unsigned long long value = PyLong_AsUnsignedLongLong(integer.get());
    // `-1` converts to 2^64-1, a valid result and also the error marker, so only a pending error
    // tells them apart; a negative int fails here with OverflowError.
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return std::nullopt;
    return static_cast<uint64_t>(value);
}

std::optional<double> to_f64(PyObject* obj) {
    const double value = PyFloat_AsDouble(obj);
    // The same ambiguity: -1.0 is a valid value, so the pending error decides.
    if (value == -1.0 && PyErr_Occurred()) return std::nullopt;
    return value;
}

std::optional<std::string_view> to_string_view(PyObject* obj) {
    // Every `nullopt` from this function leaves a Python error set for the caller to raise.
    if (!PyUnicode_Check(obj)) {
        set_type_mismatch(obj, "str");
        return std::nullopt;
    }
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(obj, &size);
    if (text == nullptr) return std::nullopt;
    return std::string_view(text, static_cast<size_t>(size));
}

std::optional<std::string> to_string(PyObject* obj) {
    auto view = to_string_view(obj);
    if (!view) return std::nullopt;
    return std::string(*view);
}

// numpy's bool scalar: its class lives in the module "numpy" and is named "bool_" or "bool".
bool is_numpy_bool(PyObject* obj) {
    // The cheap name test runs first; a missing or non-string `__module__` is cleared so the
    // answer is a plain no with no pending error.
    const std::string type_name = type_name_of(obj);
    if (type_name != "bool" && type_name != "bool_") return false;
    Ref module = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(obj)), "__module__"));
    if (!module || !PyUnicode_Check(module.get())) {
        PyErr_Clear();
        return false;
    }
    return PyUnicode_CompareWithASCIIString(module.get(), "numpy") == 0;
}

std::optional<bool> to_bool(PyObject* obj) {
    // Python ints, even 0 and 1, reach the mismatch below.
    if (PyBool_Check(obj)) return obj == Py_True;
    if (is_numpy_bool(obj)) {
        const int truth = PyObject_IsTrue(obj);
        if (truth < 0) return std::nullopt;
        return truth == 1;
    }
    set_type_mismatch(obj, "bool");
    return std::nullopt;
}

void raise_argument_error(const char* name) {
    // Errors other than TypeError propagate unchanged.
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw_error_already_set();
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    Ref old_type = Ref::steal(type);
    Ref old_value = Ref::steal(value);
    Ref old_traceback = Ref::steal(traceback);
    if (old_type.get() != PyExc_TypeError) {
        // A subclass of TypeError keeps its own type and message.
        PyErr_Restore(old_type.release(), old_value.release(), old_traceback.release());
        throw_error_already_set();
    }
    // Parameter "n" and old message M give "argument 'n': M"; the old traceback is dropped with
    // its `Ref`.
    Ref message = checked(PyUnicode_FromFormat("argument '%s': %S", name, old_value.get()));
    Ref replacement = checked(PyObject_CallFunctionObjArgs(PyExc_TypeError, message.get(), nullptr));
    // `PyException_GetCause` returns a new reference that `PyException_SetCause` takes over, so
    // the cause chain carries to the replacement.
    if (PyObject* cause = PyException_GetCause(old_value.get())) {
        PyException_SetCause(replacement.get(), cause);  // steals the new reference
    }
    PyErr_SetObject(PyExc_TypeError, replacement.get());
    throw_error_already_set();
}

size_t reservation_hint(PyObject* sequence, Py_ssize_t cap) {
    // A failing length, such as a missing `__len__`, is cleared and reserves nothing; iteration
    // still runs.
    const Py_ssize_t reported = PySequence_Size(sequence);
    if (reported < 0) {
        PyErr_Clear();
        return 0;
    }
    return static_cast<size_t>(std::min(reported, cap));
}

namespace {

template <class T>
T default_number(const Args& args, const char* name) {
    const char* text = args.default_of(name);
    T value{};
    const std::string_view digits = text != nullptr ? text : "";
    // The whole text must parse: "5" gives 5, while "0.3" read as `uint64_t` stops at the point
    // and fails; "None" or no default fails too.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
        raise(internal_error_type(), std::string("argument '") + name + "' has no numeric default");
    }
    return value;
}

}  // namespace

uint64_t arg_u64(const Args& args, const char* name) {
    PyObject* given = args.get(name);
    // A given argument goes through the named converter; a left-out one reparses its default text
    // on each call.
    return given != nullptr ? arg_u64(name, given) : default_number<uint64_t>(args, name);
}

double arg_f64(const Args& args, const char* name) {
    PyObject* given = args.get(name);
    return given != nullptr ? arg_f64(name, given) : default_number<double>(args, name);
}

bool default_flag(const Args& args, const char* name) {
    const char* text = args.default_of(name);
    const std::string_view shown = text != nullptr ? text : "";
    // Only the exact texts "True" and "False" count as flag defaults.
    if (shown != "True" && shown != "False") {
        raise(internal_error_type(), std::string("argument '") + name + "' has no flag default");
    }
    return flag_value(shown);
}

}  // namespace velkarin::py
