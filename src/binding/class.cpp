// Class objects from type specifications, instance allocation and borrow conflicts.
#include "binding/class.hpp"

namespace velkarin::py {
namespace {

// Classes with a key-subscript slot also answer the sequence protocol through it.
PyObject* sequence_item(PyObject* self, Py_ssize_t index) {
    // The index becomes a Python int and goes through the key-subscript slot, so `obj[i]` and the
    // sequence protocol run the same body; a failed int creation already has its error set, and
    // nullptr passes it on.
    Ref key = Ref::steal(PyLong_FromSsize_t(index));
    if (!key) return nullptr;
    return PyObject_GetItem(self, key.get());
}

// A null `value` is the slot's way of asking for deletion, so it routes to `PyObject_DelItem`;
// `-1` on a failed key follows the slot's error convention.
int sequence_assign_item(PyObject* self, Py_ssize_t index, PyObject* value) {
    Ref key = Ref::steal(PyLong_FromSsize_t(index));
    if (!key) return -1;
    return value ? PyObject_SetItem(self, key.get(), value) : PyObject_DelItem(self, key.get());
}

// A linear scan, enough for the few slots a class declares.
bool has_slot(const std::vector<PyType_Slot>& slots, int id) {
    for (const auto& slot : slots) {
        if (slot.slot == id) return true;
    }
    return false;
}

// The slots are copied so the derived entries added here never change the caller's description.
PyTypeObject* build_type(TypeDescription& description, const std::string& doc) {
    std::vector<PyType_Slot> slots = description.slots;
    if (has_slot(slots, Py_mp_subscript)) slots.push_back({Py_sq_item, reinterpret_cast<void*>(&sequence_item)});
    if (has_slot(slots, Py_mp_ass_subscript)) {
        slots.push_back({Py_sq_ass_item, reinterpret_cast<void*>(&sequence_assign_item)});
    }
    slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(description.dealloc)});
    slots.push_back({Py_tp_doc, const_cast<char*>(doc.c_str())});
    if (description.methods) slots.push_back({Py_tp_methods, description.methods});
    if (description.properties) slots.push_back({Py_tp_getset, description.properties});
    // The zero entry ends the slot array; `PyType_Spec` has no count, so it must stay last.
    slots.push_back({0, nullptr});

    // Before 3.12 the interpreter keeps pointing at this name, so it must outlive the class.
    auto* qualified_name = new std::string(std::string("velkarin.") + description.name);
    // Item size 0 means fixed-size instances; with only `Py_TPFLAGS_DEFAULT` the class cannot be
    // subclassed from Python and is not tracked by the garbage collector.
    PyType_Spec spec{qualified_name->c_str(), static_cast<int>(description.basic_size), 0, Py_TPFLAGS_DEFAULT,
                     slots.data()};
    PyObject* type = PyType_FromSpec(&spec);
    if (type == nullptr) return nullptr;
    // The interpreter would show an empty docstring as ''; a class without one reads None.
    if (description.docstring[0] == '\0' && PyObject_SetAttrString(type, "__doc__", Py_None) < 0) {
        Py_DECREF(type);
        return nullptr;
    }
    return reinterpret_cast<PyTypeObject*>(type);
}

}  // namespace

PyTypeObject* create_class_type(TypeDescription description) {
    // For name "Editop", signature "(tag, src_pos, dest_pos)" and an empty docstring this is
    // "Editop(tag, src_pos, dest_pos)\n--\n\n"; the interpreter splits at "\n--\n\n" to find
    // `__text_signature__`.
    const std::string doc =
        std::string(description.name) + description.text_signature + "\n--\n\n" + description.docstring;
    PyTypeObject* type = build_type(description, doc);
    if (type != nullptr) return type;

    // The pending error is taken out and normalised so `cause` is an exception instance with its
    // traceback attached; only the reference to `cause` is kept.
    PyObject* cause_type = nullptr;
    PyObject* cause = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&cause_type, &cause, &traceback);
    PyErr_NormalizeException(&cause_type, &cause, &traceback);
    if (traceback && cause) PyException_SetTraceback(cause, traceback);
    Py_XDECREF(cause_type);
    Py_XDECREF(traceback);
    PyErr_Format(PyExc_RuntimeError, "An error occurred while initializing class %s", description.name);
    if (cause) {
        PyObject* type_obj = nullptr;
        PyObject* value = nullptr;
        PyObject* tb = nullptr;
        // The new RuntimeError is fetched and normalised so it is an instance that can take the
        // cause before being restored.
        PyErr_Fetch(&type_obj, &value, &tb);
        PyErr_NormalizeException(&type_obj, &value, &tb);
        PyException_SetCause(value, cause);  // steals
        PyErr_Restore(type_obj, value, tb);
    }
    // Reached only on failure, so this function never returns without a class.
    throw_error_already_set();
}

void raise_borrow_conflict(bool exclusive_wanted) {
    // A refused exclusive borrow means some borrow is held ("Already borrowed"); a refused shared
    // borrow means an exclusive one is held.
    raise(PyExc_RuntimeError, exclusive_wanted ? "Already borrowed" : "Already mutably borrowed");
}

PyObject* allocate_instance(PyTypeObject* type) {
    auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
    if (alloc == nullptr) alloc = PyType_GenericAlloc;
    return alloc(type, 0);
}

}  // namespace velkarin::py
