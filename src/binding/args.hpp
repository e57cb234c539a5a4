// Static argument descriptions and the one parser every function, method and constructor uses.
#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <initializer_list>
#include <vector>

namespace velkarin::py {

struct KeywordParam {
    const char* name;
    bool required = false;
};

// One per function or method, built once: `static const ArgSpec spec{...}`.
struct ArgSpec {
    const char* function;              // the Python name; "__new__" for a constructor
    const char* class_name = nullptr;  // set for methods and constructors
    std::vector<const char*> positional = {};
    size_t required_positional = 0;
    std::vector<KeywordParam> keyword_only = {};

    size_t size() const { return positional.size() + keyword_only.size(); }
};

inline constexpr size_t kMaxParams = 16;

// The parsed slots: positional parameters first, then keyword-only ones, in declared order.
// Each slot is a borrowed reference, or nullptr when the argument was not given.
class Args {
public:
    PyObject* operator[](size_t index) const { return slots_[index]; }
    bool has(size_t index) const { return slots_[index] != nullptr; }
    PyObject*& slot(size_t index) { return slots_[index]; }

private:
    std::array<PyObject*, kMaxParams> slots_{};
};

// Vectorcall form: `args[0..nargs)` positional, then one value per name in `kwnames`.
Args parse_args(const ArgSpec& spec, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// Constructor form: a tuple and an optional dictionary.
Args parse_args(const ArgSpec& spec, PyObject* args, PyObject* kwargs);

}  // namespace velkarin::py
