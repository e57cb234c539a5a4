// Adding functions and classes to the module, each name appended to `__all__` as it is added.
#include "binding/module.hpp"

namespace velkarin::py {
namespace {

// Gives back the module's `__all__`; when the attribute is missing it is created as an empty list
// and stored on the module. Any error other than AttributeError propagates, and an existing
// `__all__` that is not a list raises a type mismatch rather than being replaced.
Ref all_list(PyObject* module) {
    Ref all = Ref::steal(PyObject_GetAttrString(module, "__all__"));
    if (!all) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw_error_already_set();
        PyErr_Clear();
        all = checked(PyList_New(0));
        check_status(PyObject_SetAttrString(module, "__all__", all.get()));
    } else if (!PyList_Check(all.get())) {
        raise_type_mismatch(all.get(), "list");
    }
    return all;
}

}  // namespace

// The name is appended without a duplicate check, so adding one name twice lists it twice while
// the attribute is simply replaced.
void module_add(PyObject* module, const char* name, PyObject* value) {
    Ref all = all_list(module);
    Ref name_obj = checked(PyUnicode_FromString(name));
    check_status(PyList_Append(all.get(), name_obj.get()));
    check_status(PyObject_SetAttr(module, name_obj.get(), value));
}

void add_function(PyObject* module, FunctionRecord& record) {
    Ref module_name = checked(PyModule_GetNameObject(module));
    Ref function = checked(PyCMethod_New(&record.definition, module, module_name.get(), nullptr));
    // The name comes from the built function's `__name__`, not the record; it must be a str, and
    // its UTF-8 buffer stays valid while `name` is held.
    Ref name = checked(PyObject_GetAttrString(function.get(), "__name__"));
    if (!PyUnicode_Check(name.get())) raise_type_mismatch(name.get(), "str");
    const char* text = PyUnicode_AsUTF8AndSize(name.get(), nullptr);
    if (text == nullptr) throw_error_already_set();
    module_add(module, text, function.get());
}

}  // namespace velkarin::py
