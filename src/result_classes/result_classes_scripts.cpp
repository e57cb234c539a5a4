// The classes Editops and Opcodes: an edit script as edit records or as opcode blocks, with its two
// sequence lengths; conversions between the forms, inversion, slicing and deletion.
#include <Python.h>

#include "binding/class.hpp"
#include "binding/module.hpp"
#include "edit_scripts/edit_conversions.hpp"
#include "result_classes/record_class.hpp"
#include "result_classes/result_classes.hpp"

namespace velkarin {
namespace {

// Maps a script class to its element record, Editops to Editop and Opcodes to Opcode; script_item
// uses it through ItemOf to choose which class wraps an element.
template <class Script>
struct ScriptItem;
template <>
struct ScriptItem<Editops> {
    using type = Editop;
};
template <>
struct ScriptItem<Opcodes> {
    using type = Opcode;
};
template <class Script>
using ItemOf = typename ScriptItem<Script>::type;

// The list is created at full size and each slot is filled once. PyList_SetItem steals the
// released reference, so each wrapper is owned by the list from then on.
template <class Record>
py::Ref list_of_objects(const std::vector<Record>& records) {
    py::Ref list = py::checked(PyList_New(static_cast<Py_ssize_t>(records.size())));
    for (size_t k = 0; k < records.size(); ++k) {
        py::Ref item = py::PyClass<Record>::create(records[k]);
        py::check_status(PyList_SetItem(list.get(), static_cast<Py_ssize_t>(k), item.release()));
    }
    return list;
}

// Runs `read(item)` on every item of `ops`; an error of the iteration itself ends the constructor.
template <class Read>
void for_each_item(PyObject* ops, Read&& read) {
    // PyIter_Next returns null both at the end and on error; the PyErr_Occurred test after the
    // loop tells the two apart, so a raising iterator propagates instead of ending quietly.
    py::Ref iterator = py::checked(PyObject_GetIter(ops));
    while (py::Ref item = py::Ref::steal(PyIter_Next(iterator.get()))) read(item.get());
    if (PyErr_Occurred()) py::throw_error_already_set();
}

// Items that are neither kind are skipped; the readers' errors are dropped with them.
std::vector<Editop> read_editops_items(PyObject* ops) {
    std::vector<Editop> records;
    // Each item is tried as an Editop first (an instance or a 3-tuple), then as an Opcode, whose
    // block append_opcode_expansion turns into edit records.
    for_each_item(ops, [&](PyObject* item) {
        if (auto record = extract_editop(item)) {
            records.push_back(std::move(*record));
            return;
        }
        // extract_editop leaves a Python error set on failure; it must be cleared before the next
        // attempt, or a pending error would leak into later calls.
        PyErr_Clear();
        if (auto block = extract_opcode(item)) {
            append_opcode_expansion(records, *block);
            return;
        }
        PyErr_Clear();
    });
    return records;
}

// Opcode is tried first: a 3-tuple fails as an Opcode at its first missing item and is then read
// as an Editop. Both kinds are collected, but any block found discards every edit record.
std::vector<Opcode> read_opcodes_items(PyObject* ops, uint64_t src_len, uint64_t dest_len) {
    std::vector<Opcode> blocks;
    std::vector<Editop> records;
    for_each_item(ops, [&](PyObject* item) {
        if (auto block = extract_opcode(item)) {
            blocks.push_back(std::move(*block));
            return;
        }
        PyErr_Clear();
        if (auto record = extract_editop(item)) {
            records.push_back(std::move(*record));
            return;
        }
        PyErr_Clear();
    });
    // Blocks win over edit records; with neither, the edit-record path yields one "equal" block
    // (or nothing for two empty sequences).
    if (!blocks.empty()) return normalize_opcode_blocks(blocks, src_len, dest_len);
    return editops_to_opcodes(records, src_len, dest_len);
}

// The lengths are parsed before ops because read_opcodes_items needs them to normalise the blocks.
// create_in uses cls, so a subclass gets instances of its own type.
template <class Script>
py::Ref script_new(PyTypeObject* cls, PyObject* args, PyObject* kwargs) {
    static constexpr py::ArgSpec spec{"__new__", py::ClassSpec<Script>::name, {"ops", "src_len", "dest_len"}, 3};
    const py::Args parsed = py::parse_args(spec, args, kwargs);
    Script script;
    script.src_len = py::arg_u64("src_len", parsed.get("src_len"));
    script.dest_len = py::arg_u64("dest_len", parsed.get("dest_len"));
    if constexpr (std::is_same_v<Script, Editops>) {
        script.ops = read_editops_items(parsed.get("ops"));
    } else {
        script.ops = read_opcodes_items(parsed.get("ops"), script.src_len, script.dest_len);
    }
    return py::PyClass<Script>::create_in(cls, std::move(script));
}

template <class Script>
py::Ref script_repr(PyObject* self) {
    // Builds text such as Editops([r1, r2], src_len=3, dest_len=4), with each record shown by
    // record_repr and joined by ", ".
    const auto script = py::PyClass<Script>::borrow(self);
    std::string out = std::string(py::ClassSpec<Script>::name) + "([";
    for (size_t k = 0; k < script->ops.size(); ++k) {
        if (k > 0) out += ", ";
        out += record_repr(script->ops[k]);
    }
    out += "], src_len=" + std::to_string(script->src_len) + ", dest_len=" + std::to_string(script->dest_len) + ")";
    return py::to_python(out);
}

template <class Script>
Py_ssize_t script_length(PyObject* self) {
    // len() is the number of stored records, not either sequence length.
    return static_cast<Py_ssize_t>(py::PyClass<Script>::borrow(self)->ops.size());
}

// A signed index into `count` items, negative from the end; absent when out of range.
std::optional<size_t> resolve_index(long long idx, size_t count) {
    // Example: with count 5, idx -1 gives 4; idx -6 becomes -1 and idx 5 is too large, so both are
    // absent.
    const auto n = static_cast<long long>(count);
    if (idx < 0) idx += n;
    if (idx < 0 || idx >= n) return std::nullopt;
    return static_cast<size_t>(idx);
}

// An integer key by `PyLong_AsLongLong`; absent, with its error dropped, for anything else.
std::optional<long long> integer_key(PyObject* key) {
    // Anything that fails here, a non-integer or an int outside long long range, is treated as no
    // integer key. A huge int therefore reaches the slice test and raises TypeError, not
    // IndexError.
    const long long idx = PyLong_AsLongLong(key);
    if (idx == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        return std::nullopt;
    }
    return idx;
}

// The stop value is not kept: item k of the selection sits at start + k * step, for k below
// length.
struct SliceRange {
    Py_ssize_t start;
    Py_ssize_t step;
    Py_ssize_t length;
};

SliceRange adjusted_slice(PyObject* key, size_t count) {
    Py_ssize_t start = 0;
    Py_ssize_t stop = 0;
    Py_ssize_t step = 0;
    // PySlice_Unpack rejects a zero step with ValueError, which propagates from here.
    if (PySlice_Unpack(key, &start, &stop, &step) < 0) py::throw_error_already_set();
    // Clamps the slice to count. Example: count 5 and slice 1:10:2 give start 1, step 2, length 2,
    // selecting indices 1 and 3.
    const Py_ssize_t length = PySlice_AdjustIndices(static_cast<Py_ssize_t>(count), &start, &stop, step);
    return {start, step, length};
}

template <class Script>
py::Ref script_item(const Script& script, long long idx) {
    // Shared by both classes; the element is wrapped in a new Editop or Opcode object.
    const auto index = resolve_index(idx, script.ops.size());
    if (!index) py::raise(PyExc_IndexError, "index out of range");
    return py::PyClass<ItemOf<Script>>::create(script.ops[*index]);
}

// The borrow is taken before the key is converted, so an `__index__` that writes this object meets it.
py::Ref editops_getitem(PyObject* self, PyObject* key) {
    const auto script = py::PyClass<Editops>::borrow(self);
    if (const auto idx = integer_key(key)) return script_item(*script, *idx);
    if (!PySlice_Check(key)) py::raise(PyExc_TypeError, "invalid index type");
    const SliceRange range = adjusted_slice(key, script->ops.size());
    // The check comes after adjustment, so any negative step fails, even one that selects nothing.
    if (range.step < 0) py::raise_value_error("step sizes below 0 lead to an invalid order of editops");
    // A slice keeps the lengths of the whole script, not of the selected part.
    Editops part;
    part.src_len = script->src_len;
    part.dest_len = script->dest_len;
    part.ops.reserve(static_cast<size_t>(range.length));
    for (Py_ssize_t k = 0; k < range.length; ++k) {
        part.ops.push_back(script->ops[static_cast<size_t>(range.start + k * range.step)]);
    }
    return py::PyClass<Editops>::create(std::move(part));
}

void editops_setitem(PyObject* self, PyObject* key, PyObject* value) {
    // A null value means del script[key]; this is the only mutation supported, and assignment
    // always raises.
    if (value != nullptr) py::raise(PyExc_NotImplementedError, "can't set item");
    auto script = py::PyClass<Editops>::borrow_mut(self);
    std::vector<Editop>& ops = script->ops;
    // Deleting by integer shifts every later record down by one.
    if (const auto idx = integer_key(key)) {
        const auto index = resolve_index(*idx, ops.size());
        if (!index) py::raise(PyExc_IndexError, "index out of range");
        ops.erase(ops.begin() + static_cast<std::ptrdiff_t>(*index));
        return;
    }
    if (!PySlice_Check(key)) py::raise(PyExc_TypeError, "unsupported key type");
    const SliceRange range = adjusted_slice(key, ops.size());
    // Marking first and compacting after handles any step, negative ones included, since each
    // selected index is marked whatever the direction. Example: five records and del ops[::2] mark
    // 0, 2 and 4 and keep records 1 and 3.
    std::vector<bool> selected(ops.size(), false);
    for (Py_ssize_t k = 0; k < range.length; ++k) selected[static_cast<size_t>(range.start + k * range.step)] = true;
    size_t kept = 0;
    for (size_t k = 0; k < ops.size(); ++k) {
        if (selected[k]) continue;
        // A self-move would empty the tag.
        if (kept != k) ops[kept] = std::move(ops[k]);
        ++kept;
    }
    // Drops the moved-from tail, leaving the kept records in their original order.
    ops.resize(kept);
}

// Opcodes takes integer keys only, so a slice raises TypeError. With no assignment slot, deleting
// from it is unsupported.
py::Ref opcodes_getitem(PyObject* self, PyObject* key) {
    const auto script = py::PyClass<Opcodes>::borrow(self);
    const auto idx = integer_key(key);
    if (!idx) py::raise(PyExc_TypeError, "invalid key");
    return script_item(*script, *idx);
}

// A snapshot: deleting records during the iteration does not disturb it.
template <class Script>
py::Ref script_iter(PyObject* self) {
    // The wrappers are built from the records as they are at this call.
    const auto script = py::PyClass<Script>::borrow(self);
    py::Ref list = list_of_objects(script->ops);
    return py::checked(PyObject_GetIter(list.get()));
}

// Lengths and counts are compared before the element-wise comparison, so scripts of different
// sizes are unequal without a loop.
template <class Script>
bool same_script(const Script& x, const Script& y) {
    if (x.src_len != y.src_len || x.dest_len != y.dest_len || x.ops.size() != y.ops.size()) return false;
    for (size_t k = 0; k < x.ops.size(); ++k) {
        if constexpr (std::is_same_v<Script, Editops>) {
            if (!same_editop(x.ops[k], y.ops[k])) return false;
        } else {
            if (!same_opcode(x.ops[k], y.ops[k])) return false;
        }
    }
    return true;
}

// Unlike Editop and Opcode, a script is never equal to a list of tuples: only another instance of
// the same class can compare equal.
template <class Script>
py::Ref script_richcompare(PyObject* self, PyObject* other, int op) {
    if (op == Py_NE) return negated_equality(self, other);
    if (op != Py_EQ) return not_implemented();
    if (!py::PyClass<Script>::is_instance(other)) return not_implemented();
    const auto mine = try_borrow<Script>(self);
    if (!mine) return not_implemented();
    const auto theirs = try_borrow<Script>(other);
    if (!theirs) return not_implemented();
    return py::to_python(same_script(**mine, **theirs));
}

template <class Script>
py::Ref script_copy(PyObject* self) {
    // Returns a new object of the base class built from this object's contents, not the same
    // object.
    return py::PyClass<Script>::create(*py::PyClass<Script>::borrow(self));
}

// Each record becomes a plain tuple of its entries, which the constructors' readers accept back.
// Both as_list and pickling use this form.
template <class Script>
py::Ref tuple_list(const Script& script) {
    py::Ref list = py::checked(PyList_New(static_cast<Py_ssize_t>(script.ops.size())));
    for (size_t k = 0; k < script.ops.size(); ++k) {
        py::Ref item = record_entries_tuple(script.ops[k]);
        py::check_status(PyList_SetItem(list.get(), static_cast<Py_ssize_t>(k), item.release()));
    }
    return list;
}

template <class Script>
py::Ref script_as_list(PyObject* self) {
    return tuple_list(*py::PyClass<Script>::borrow(self));
}

// Whether the constructor, given this object's blocks and lengths, stores exactly these blocks.
// Normalisation is not idempotent (blocks that only an edit-record list produces, or lengths set
// afterwards, come back changed), so the pickled form cannot always rely on it.
bool constructor_rebuilds(const Opcodes& script) {
    // Follows the constructor's own branch in read_opcodes_items: no blocks takes the edit-record
    // path, anything else is normalised.
    const std::vector<Opcode> rebuilt = script.ops.empty()
                                            ? editops_to_opcodes({}, script.src_len, script.dest_len)
                                            : normalize_opcode_blocks(script.ops, script.src_len, script.dest_len);
    return same_script(script, Opcodes{rebuilt, script.src_len, script.dest_len});
}

// (class, (tuple list, src_len, dest_len)): the constructor's arguments. When the constructor would
// change an Opcodes object's blocks, the stored blocks follow as the state, which `__setstate__`
// puts back as they are, so every object comes back equal.
template <class Script>
py::Ref script_reduce(PyObject* self) {
    const auto script = py::PyClass<Script>::borrow(self);
    py::Ref list = tuple_list(*script);
    py::Ref src_len = py::to_python(script->src_len);
    py::Ref dest_len = py::to_python(script->dest_len);
    py::Ref args = py::checked(PyTuple_Pack(3, list.get(), src_len.get(), dest_len.get()));
    // The type is borrowed so that PyTuple_Pack can add its own references while this Ref releases
    // the borrowed one.
    py::Ref cls = py::Ref::borrow(reinterpret_cast<PyObject*>(py::PyClass<Script>::type()));
    if constexpr (std::is_same_v<Script, Opcodes>) {
        // Editops takes the 2-tuple path only, since its constructor reads each 3-tuple back as an
        // Editop.
        if (!constructor_rebuilds(*script)) {
            py::Ref state = tuple_list(*script);
            return py::checked(PyTuple_Pack(3, cls.get(), args.get(), state.get()));
        }
    }
    return py::checked(PyTuple_Pack(2, cls.get(), args.get()));
}

// Replaces the blocks by those of `state`, unchanged. They are all read before the object is
// borrowed, so a failing item leaves it as it was.
constexpr py::ArgSpec kOpcodesSetState{"__setstate__", "Opcodes", {"state"}, 1};

// Only the blocks are replaced: src_len and dest_len stay as set, and nothing is normalised.
// Unlike the constructor, a bad item raises its own error instead of being skipped.
py::Ref opcodes_setstate(PyObject* self, const py::CallArgs& call) {
    const py::Args parsed = call.parse(kOpcodesSetState);
    std::vector<Opcode> blocks;
    for_each_item(parsed.get("state"), [&](PyObject* item) {
        auto block = extract_opcode(item);
        if (!block) py::throw_error_already_set();
        blocks.push_back(std::move(*block));
    });
    py::PyClass<Opcodes>::borrow_mut(self)->ops = std::move(blocks);
    return py::none();
}

template <class Script>
py::Ref script_inverse(PyObject* self) {
    // A new object is returned, and self is left unchanged.
    const auto script = py::PyClass<Script>::borrow(self);
    if constexpr (std::is_same_v<Script, Editops>) return py::PyClass<Editops>::create(invert_editops(*script));
    else return py::PyClass<Opcodes>::create(invert_opcodes(*script));
}

template <class Script>
py::Ref script_as_matching_blocks(PyObject* self) {
    // Both lengths are passed, so blocks can be derived for the parts that are not touched by any
    // record.
    const auto script = py::PyClass<Script>::borrow(self);
    if constexpr (std::is_same_v<Script, Editops>) {
        return list_of_objects(editops_to_matching_blocks(script->ops, script->src_len, script->dest_len));
    } else {
        return list_of_objects(opcodes_to_matching_blocks(script->ops, script->src_len, script->dest_len));
    }
}

py::Ref editops_as_opcodes(PyObject* self) {
    // The result keeps this script's lengths, so converting it back with as_editops works on the
    // same two sequences.
    const auto script = py::PyClass<Editops>::borrow(self);
    std::vector<Opcode> blocks = editops_to_opcodes(script->ops, script->src_len, script->dest_len);
    return py::PyClass<Opcodes>::create(Opcodes{std::move(blocks), script->src_len, script->dest_len});
}

py::Ref opcodes_as_editops(PyObject* self) {
    const auto script = py::PyClass<Opcodes>::borrow(self);
    return py::PyClass<Editops>::create(Editops{opcodes_to_editops(script->ops), script->src_len, script->dest_len});
}

constexpr py::ArgSpec kRemoveSubsequence{"remove_subsequence", "Editops", {"other"}, 1};

// other must be an Editops, which borrow_arg checks. The result is a new object with self's
// lengths, and neither script is changed.
py::Ref editops_remove_subsequence(PyObject* self, const py::CallArgs& call) {
    const py::Args parsed = call.parse(kRemoveSubsequence);
    const auto script = py::PyClass<Editops>::borrow(self);
    const auto other = py::PyClass<Editops>::borrow_arg("other", parsed.get("other"));
    return py::PyClass<Editops>::create(
        Editops{remove_subsequence(script->ops, other->ops), script->src_len, script->dest_len});
}

template <class Script>
PyGetSetDef* script_properties() {
    // A static table that ends in an all-null entry, as CPython requires, shared by every instance
    // of the class.
    static PyGetSetDef table[] = {
        py::property<Script, &Script::src_len>("src_len"),
        py::property<Script, &Script::dest_len>("dest_len"),
        {nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    return table;
}

}  // namespace
}  // namespace velkarin

namespace velkarin::py {

// Editops alone gets an assignment slot, which makes deletion by index or slice possible.
void ClassSpec<Editops>::add_slots(std::vector<PyType_Slot>& slots) {
    slots.push_back({Py_tp_new, reinterpret_cast<void*>(&new_entry<&script_new<Editops>>)});
    slots.push_back({Py_tp_repr, reinterpret_cast<void*>(&unary_entry<&script_repr<Editops>>)});
    slots.push_back({Py_mp_length, reinterpret_cast<void*>(&length_entry<&script_length<Editops>>)});
    slots.push_back({Py_mp_subscript, reinterpret_cast<void*>(&binary_entry<&editops_getitem>)});
    slots.push_back({Py_tp_iter, reinterpret_cast<void*>(&unary_entry<&script_iter<Editops>>)});
    slots.push_back({Py_mp_ass_subscript, reinterpret_cast<void*>(&ass_subscript_entry<&editops_setitem>)});
    slots.push_back({Py_tp_richcompare, reinterpret_cast<void*>(&richcompare_entry<&script_richcompare<Editops>>)});
}

// Editops has no __setstate__, because its __reduce__ never returns a state item.
PyMethodDef* ClassSpec<Editops>::methods() {
    static PyMethodDef table[] = {
        method_noargs<&script_copy<Editops>>("copy", "copy($self)\n--\n\n"),
        method_noargs<&script_reduce<Editops>>("__reduce__", "__reduce__($self)\n--\n\n"),
        method_noargs<&script_as_list<Editops>>("as_list", "as_list($self)\n--\n\n"),
        method_noargs<&script_inverse<Editops>>("inverse", "inverse($self)\n--\n\n"),
        method_noargs<&script_as_matching_blocks<Editops>>("as_matching_blocks", "as_matching_blocks($self)\n--\n\n"),
        method_noargs<&editops_as_opcodes>("as_opcodes", "as_opcodes($self)\n--\n\n"),
        method<&editops_remove_subsequence>("remove_subsequence", documentation(kRemoveSubsequence)),
        {nullptr, nullptr, 0, nullptr},
    };
    return table;
}

PyGetSetDef* ClassSpec<Editops>::properties() { return script_properties<Editops>(); }

void ClassSpec<Opcodes>::add_slots(std::vector<PyType_Slot>& slots) {
    slots.push_back({Py_tp_new, reinterpret_cast<void*>(&new_entry<&script_new<Opcodes>>)});
    slots.push_back({Py_tp_repr, reinterpret_cast<void*>(&unary_entry<&script_repr<Opcodes>>)});
    slots.push_back({Py_mp_length, reinterpret_cast<void*>(&length_entry<&script_length<Opcodes>>)});
    slots.push_back({Py_mp_subscript, reinterpret_cast<void*>(&binary_entry<&opcodes_getitem>)});
    slots.push_back({Py_tp_iter, reinterpret_cast<void*>(&unary_entry<&script_iter<Opcodes>>)});
    slots.push_back({Py_tp_richcompare, reinterpret_cast<void*>(&richcompare_entry<&script_richcompare<Opcodes>>)});
}

// __setstate__ receives the state that __reduce__ adds when the constructor would change the
// stored blocks.
PyMethodDef* ClassSpec<Opcodes>::methods() {
    static PyMethodDef table[] = {
        method_noargs<&script_copy<Opcodes>>("copy", "copy($self)\n--\n\n"),
        method_noargs<&script_reduce<Opcodes>>("__reduce__", "__reduce__($self)\n--\n\n"),
        method_noargs<&script_as_list<Opcodes>>("as_list", "as_list($self)\n--\n\n"),
        method_noargs<&script_inverse<Opcodes>>("inverse", "inverse($self)\n--\n\n"),
        method_noargs<&opcodes_as_editops>("as_editops", "as_editops($self)\n--\n\n"),
        method_noargs<&script_as_matching_blocks<Opcodes>>("as_matching_blocks", "as_matching_blocks($self)\n--\n\n"),
        method<&opcodes_setstate>("__setstate__", documentation(kOpcodesSetState)),
        {nullptr, nullptr, 0, nullptr},
    };
    return table;
}

PyGetSetDef* ClassSpec<Opcodes>::properties() { return script_properties<Opcodes>(); }

}  // namespace velkarin::py

namespace velkarin {

// Each call adds one class to the module under its ClassSpec name.
void register_result_classes(PyObject* module) {
    py::add_class<Editop>(module);
    py::add_class<Editops>(module);
    py::add_class<Opcode>(module);
    py::add_class<Opcodes>(module);
    py::add_class<MatchingBlock>(module);
    py::add_class<ScoreAlignment>(module);
}

}  // namespace velkarin
