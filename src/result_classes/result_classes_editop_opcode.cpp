// The classes Editop and Opcode: one edit operation and one opcode block, hashable and comparable
// with tuples and lists of their entries; and the readers of constructor items.
#include <Python.h>

#include "binding/class.hpp"
#include "edit_scripts/edit_conversions.hpp"
#include "result_classes/record_class.hpp"
#include "result_classes/result_classes.hpp"

namespace velkarin {
namespace {

// Reads the N entries of a tuple or list the way the constructor reads its arguments. Every
// conversion is attempted; any failure makes the sequence a non-match, with its error discarded.
template <class Record>
std::optional<Record> record_from_items(PyObject* const* items) {
    Record record;
    bool ok = true;
    for_each_field<Record>([&](auto i, auto member) {
        auto converted = py::from_python<FieldAt<Record, i.value>>(items[i.value]);
        if (converted) {
            record.*member = std::move(*converted);
        } else {
            PyErr_Clear();
            ok = false;
        }
    });
    if (!ok) return std::nullopt;
    return record;
}

template <class Record>
std::optional<Record> record_from_sequence(PyObject* seq) {
    constexpr auto n = static_cast<Py_ssize_t>(kFieldCount<Record>);
    std::array<PyObject*, kFieldCount<Record>> items{};
    if (PyTuple_Check(seq)) {
        if (PyTuple_Size(seq) != n) return std::nullopt;
        for (Py_ssize_t k = 0; k < n; ++k) items[k] = PyTuple_GetItem(seq, k);
    } else if (PyList_Check(seq)) {
        if (PyList_Size(seq) != n) return std::nullopt;
        for (Py_ssize_t k = 0; k < n; ++k) items[k] = PyList_GetItem(seq, k);
    } else {
        return std::nullopt;
    }
    // Converting an item may run Python code that shrinks a list under us: hold the items.
    std::array<py::Ref, kFieldCount<Record>> held;
    for (size_t k = 0; k < items.size(); ++k) held[k] = py::Ref::borrow(items[k]);
    return record_from_items<Record>(items.data());
}

// Attributes `tag`, `src_pos`, `dest_pos` of any object, all three read even when one is missing.
std::optional<Editop> editop_from_attributes(PyObject* obj) {
    std::array<py::Ref, 3> held;
    std::array<PyObject*, 3> items{};
    bool ok = true;
    for (size_t k = 0; k < 3; ++k) {
        held[k] = py::Ref::steal(PyObject_GetAttrString(obj, RecordLayout<Editop>::names[k]));
        if (!held[k]) {
            PyErr_Clear();
            ok = false;
        }
        items[k] = held[k].get();
    }
    if (!ok) return std::nullopt;
    return record_from_items<Editop>(items.data());
}

template <class Record>
bool same_record(const Record& a, const Record& b) {
    if constexpr (std::is_same_v<Record, Editop>) return same_editop(a, b);
    else return same_opcode(a, b);
}

// `==` never raises for a foreign object: whatever cannot be read as a record compares unequal.
template <class Record>
py::Ref record_richcompare(PyObject* self, PyObject* other, int op) {
    if (op == Py_NE) return negated_equality(self, other);
    if (op != Py_EQ) return not_implemented();
    const auto mine = try_borrow<Record>(self);
    if (!mine) return not_implemented();

    if (py::PyClass<Record>::is_instance(other)) {
        if (const auto theirs = try_borrow<Record>(other)) return py::to_python(same_record(**mine, **theirs));
    }
    if (auto record = record_from_sequence<Record>(other)) return py::to_python(same_record(**mine, *record));
    if constexpr (std::is_same_v<Record, Editop>) {
        if (auto record = editop_from_attributes(other)) return py::to_python(same_record(**mine, *record));
    }
    return py::to_python(false);
}

template <class Record>
void add_record_slots(std::vector<PyType_Slot>& slots) {
    slots.push_back({Py_tp_new, reinterpret_cast<void*>(&py::new_entry<&record_new<Record>>)});
    slots.push_back({Py_tp_repr, reinterpret_cast<void*>(&py::unary_entry<&record_repr_object<Record>>)});
    slots.push_back({Py_tp_hash, reinterpret_cast<void*>(&py::hash_entry<&record_hash_slot<Record>>)});
    slots.push_back({Py_tp_iter, reinterpret_cast<void*>(&py::unary_entry<&record_iter<Record>>)});
    slots.push_back({Py_mp_subscript, reinterpret_cast<void*>(&py::binary_entry<&record_getitem<Record>>)});
    slots.push_back({Py_tp_richcompare, reinterpret_cast<void*>(&py::richcompare_entry<&record_richcompare<Record>>)});
}

// An instance that cannot be borrowed counts as not being one.
template <class Record>
std::optional<Record> copy_if_instance(PyObject* obj) {
    if (!py::PyClass<Record>::is_instance(obj)) return std::nullopt;
    if (const auto record = try_borrow<Record>(obj)) return **record;
    return std::nullopt;
}

}  // namespace

std::optional<Editop> extract_editop(PyObject* obj) {
    if (auto record = copy_if_instance<Editop>(obj)) return record;
    if (!PyTuple_Check(obj)) {
        py::set_type_mismatch(obj, "Editop");
        return std::nullopt;
    }
    if (PyTuple_Size(obj) != 3) {
        PyErr_SetString(PyExc_TypeError, "expected 3-element tuple for Editop");
        return std::nullopt;
    }
    auto tag = py::to_string(PyTuple_GetItem(obj, 0));
    if (!tag) return std::nullopt;
    auto src_pos = py::to_u64(PyTuple_GetItem(obj, 1));
    if (!src_pos) return std::nullopt;
    auto dest_pos = py::to_u64(PyTuple_GetItem(obj, 2));
    if (!dest_pos) return std::nullopt;
    return Editop{std::move(*tag), *src_pos, *dest_pos};
}

std::optional<Opcode> extract_opcode(PyObject* obj) {
    if (auto record = copy_if_instance<Opcode>(obj)) return record;
    if (!PyTuple_Check(obj)) {
        py::set_type_mismatch(obj, "Opcode");
        return std::nullopt;
    }
    // No length test: a short tuple fails at its first missing item, extra items are ignored.
    Opcode record;
    bool ok = true;
    for_each_field<Opcode>([&](auto i, auto member) {
        if (!ok) return;
        PyObject* item = PyTuple_GetItem(obj, static_cast<Py_ssize_t>(i.value));
        if (item == nullptr) {
            ok = false;
            return;
        }
        auto converted = py::from_python<FieldAt<Opcode, i.value>>(item);
        if (!converted) {
            ok = false;
            return;
        }
        record.*member = std::move(*converted);
    });
    if (!ok) return std::nullopt;
    return record;
}

}  // namespace velkarin

namespace velkarin::py {

void ClassSpec<Editop>::add_slots(std::vector<PyType_Slot>& slots) { add_record_slots<Editop>(slots); }
PyMethodDef* ClassSpec<Editop>::methods() { return record_methods<Editop>(); }
PyGetSetDef* ClassSpec<Editop>::properties() { return record_properties<Editop>(); }

void ClassSpec<Opcode>::add_slots(std::vector<PyType_Slot>& slots) { add_record_slots<Opcode>(slots); }
PyMethodDef* ClassSpec<Opcode>::methods() { return record_methods<Opcode>(); }
PyGetSetDef* ClassSpec<Opcode>::properties() { return record_properties<Opcode>(); }

}  // namespace velkarin::py
