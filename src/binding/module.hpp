// Module functions and names: function records, `add_function`, `module_add` and `add_class`.
#pragma once

#include <Python.h>

#include "binding/class.hpp"

namespace velkarin::py {

// The static description of one module function. The documentation text is the name, the
// parenthesised signature, "\n--\n\n" and the docstring, from which the interpreter derives
// `__text_signature__` and `__doc__`.
struct FunctionRecord {
    PyMethodDef definition;
};

template <Ref (*Body)(PyObject*, const CallArgs&)>
constexpr FunctionRecord function_record(const char* name, const char* doc) {
    return FunctionRecord{method<Body>(name, doc)};
}

// Appends `name` to the module's `__all__`, then sets the attribute.
void module_add(PyObject* module, const char* name, PyObject* value);

// Makes a built-in function bound to the module and adds it under its `__name__`.
void add_function(PyObject* module, FunctionRecord& record);

template <class Record>
void add_class(PyObject* module) {
    module_add(module, ClassSpec<Record>::name, reinterpret_cast<PyObject*>(PyClass<Record>::type()));
}

}  // namespace velkarin::py
