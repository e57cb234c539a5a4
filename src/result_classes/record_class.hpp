// The small result classes as one template over a field list: constructor, repr, entries, pickling,
// properties and the record hash, shared by Editop, Opcode, MatchingBlock and ScoreAlignment.
#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "binding/class.hpp"
#include "hashing/siphash.hpp"
#include "result_classes/float_repr.hpp"
#include "result_classes/result_classes.hpp"

namespace velkarin {

// Specialised per record: `fields` (member pointers in declared order), `names` and `required` (the
// number of leading constructor parameters without a default).
template <class Record>
struct RecordLayout;

template <>
struct RecordLayout<Editop> {
    static constexpr auto fields = std::tuple{&Editop::tag, &Editop::src_pos, &Editop::dest_pos};
    static constexpr std::array<const char*, 3> names{"tag", "src_pos", "dest_pos"};
    static constexpr size_t required = 3;
};

template <>
struct RecordLayout<Opcode> {
    static constexpr auto fields =
        std::tuple{&Opcode::tag, &Opcode::src_start, &Opcode::src_end, &Opcode::dest_start, &Opcode::dest_end};
    static constexpr std::array<const char*, 5> names{"tag", "src_start", "src_end", "dest_start", "dest_end"};
    static constexpr size_t required = 0;
};

template <>
struct RecordLayout<MatchingBlock> {
    static constexpr auto fields = std::tuple{&MatchingBlock::a, &MatchingBlock::b, &MatchingBlock::size};
    static constexpr std::array<const char*, 3> names{"a", "b", "size"};
    static constexpr size_t required = 3;
};

template <>
struct RecordLayout<ScoreAlignment> {
    static constexpr auto fields = std::tuple{&ScoreAlignment::score, &ScoreAlignment::src_start,
                                              &ScoreAlignment::src_end, &ScoreAlignment::dest_start,
                                              &ScoreAlignment::dest_end};
    static constexpr std::array<const char*, 5> names{"score", "src_start", "src_end", "dest_start", "dest_end"};
    static constexpr size_t required = 5;
};

template <class Record>
inline constexpr size_t kFieldCount = std::tuple_size_v<decltype(RecordLayout<Record>::fields)>;

template <class Record, size_t I>
using FieldAt = py::FieldType<Record, std::get<I>(RecordLayout<Record>::fields)>;

// Calls f(index_constant, member_pointer) for every field, in declared order.
template <class Record, class F>
void for_each_field(F&& f) {
    [&]<size_t... I>(std::index_sequence<I...>) {
        (f(std::integral_constant<size_t, I>{}, std::get<I>(RecordLayout<Record>::fields)), ...);
    }(std::make_index_sequence<kFieldCount<Record>>{});
}

// --- native forms -----------------------------------------------------------------------------------

template <class T>
std::string field_text(const T& value) {
    if constexpr (std::is_same_v<T, std::string>) {
        // The tag goes in as stored: no escaping, no doubling of quotes.
        return "'" + value + "'";
    } else if constexpr (std::is_same_v<T, double>) {
        return format_float_positional(value);
    } else {
        return std::to_string(value);
    }
}

template <class Record>
std::string record_repr(const Record& record) {
    std::string out = std::string(py::ClassSpec<Record>::name) + "(";
    for_each_field<Record>([&](auto index, auto member) {
        if constexpr (index.value > 0) out += ", ";
        out += RecordLayout<Record>::names[index.value];
        out += "=";
        out += field_text(record.*member);
    });
    return out + ")";
}

// SipHash-1-3 under the key (0, 0) of: the tag's bytes, 0xFF, each unsigned field as 8 bytes
// least significant first. The interpreter reserves -1 for errors, so -1 and -2 both give -2.
template <class Record>
Py_hash_t record_hash(const Record& record) {
    SipHasher13 hasher(0, 0);
    for_each_field<Record>([&](auto, auto member) {
        const auto& value = record.*member;
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value)>, std::string>) {
            hasher.write(std::string_view(value));
            hasher.write_u8(0xFF);
        } else {
            hasher.write_u64_le(value);
        }
    });
    const auto h = static_cast<int64_t>(hasher.finish());
    return h == -1 || h == -2 ? -2 : static_cast<Py_hash_t>(h);
}

// --- Python forms -----------------------------------------------------------------------------------

// The borrow of a comparison operand: absent (and no error pending) when it cannot be taken.
template <class Record>
std::optional<py::SharedBorrow<Record>> try_borrow(PyObject* obj) {
    try {
        return py::SharedBorrow<Record>(obj);
    } catch (const py::ErrorAlreadySet&) {
        PyErr_Clear();
        return std::nullopt;
    }
}

template <class Record>
py::Ref record_entry(const Record& record, int64_t index) {
    py::Ref entry;
    for_each_field<Record>([&](auto i, auto member) {
        if (static_cast<int64_t>(i.value) == index) entry = py::to_python(record.*member);
    });
    return entry;
}

template <class Record>
py::Ref record_entries_tuple(const Record& record) {
    py::Ref tuple = py::checked(PyTuple_New(static_cast<Py_ssize_t>(kFieldCount<Record>)));
    for_each_field<Record>([&](auto i, auto member) {
        py::Ref entry = py::to_python(record.*member);
        py::check_status(PyTuple_SetItem(tuple.get(), static_cast<Py_ssize_t>(i.value), entry.release()));
    });
    return tuple;
}

// The constructor's parameters are the fields, by name, in declared order.
template <class Record>
consteval py::ArgSpec record_new_spec() {
    py::ArgSpec spec{"__new__", py::ClassSpec<Record>::name};
    for (const char* name : RecordLayout<Record>::names) spec.positional.push_back(name);
    spec.required_positional = RecordLayout<Record>::required;
    return spec;
}

template <class Record>
py::Ref record_new(PyTypeObject* cls, PyObject* args, PyObject* kwargs) {
    using Layout = RecordLayout<Record>;
    static constexpr py::ArgSpec spec = record_new_spec<Record>();
    const py::Args parsed = py::parse_args(spec, args, kwargs);
    Record record;
    for_each_field<Record>([&](auto i, auto member) {
        using T = FieldAt<Record, i.value>;
        if (!parsed.has(i.value)) return;  // the record's own default
        record.*member = py::take(Layout::names[i.value], py::from_python<T>(parsed[i.value]));
    });
    return py::PyClass<Record>::create_in(cls, std::move(record));
}

template <class Record>
py::Ref record_repr_object(PyObject* self) {
    const auto record = py::PyClass<Record>::borrow(self);
    return py::to_python(record_repr(*record));
}

template <class Record>
Py_hash_t record_hash_slot(PyObject* self) {
    return record_hash(*py::PyClass<Record>::borrow(self));
}

// `obj[idx]`: the borrow is taken before `idx` is converted, so an `__index__` that writes this
// object meets the borrow.
template <class Record>
py::Ref record_getitem(PyObject* self, PyObject* key) {
    const auto record = py::PyClass<Record>::borrow(self);
    const long long idx = PyLong_AsLongLong(key);
    if (idx == -1 && PyErr_Occurred()) py::raise_argument_error("idx");
    constexpr auto n = static_cast<int64_t>(kFieldCount<Record>);
    int64_t index = idx;
    if (index < 0) index += n;
    if (index < 0 || index >= n) py::raise(PyExc_IndexError, "index out of range");
    return record_entry(*record, index);
}

template <class Record>
py::Ref record_iter(PyObject* self) {
    const auto record = py::PyClass<Record>::borrow(self);
    py::Ref list = py::checked(PySequence_List(record_entries_tuple(*record).get()));
    return py::checked(PyObject_GetIter(list.get()));
}

template <class Record>
py::Ref record_reduce(PyObject* self) {
    const auto record = py::PyClass<Record>::borrow(self);
    py::Ref cls = py::Ref::borrow(reinterpret_cast<PyObject*>(py::PyClass<Record>::type()));
    py::Ref args = record_entries_tuple(*record);
    return py::checked(PyTuple_Pack(2, cls.get(), args.get()));
}

// `!=` is the negated truth of the interpreter's own `==`, so a reflected `__eq__` takes part.
inline py::Ref negated_equality(PyObject* self, PyObject* other) {
    py::Ref equal = py::checked(PyObject_RichCompare(self, other, Py_EQ));
    const int truth = PyObject_IsTrue(equal.get());
    if (truth < 0) py::throw_error_already_set();
    return py::to_python(truth == 0);
}

inline py::Ref not_implemented() { return py::Ref::borrow(Py_NotImplemented); }

template <class Record>
PyGetSetDef* record_properties() {
    static PyGetSetDef table[kFieldCount<Record> + 1] = {};
    static bool filled = false;
    if (!filled) {
        for_each_field<Record>([&](auto i, auto) {
            constexpr auto member = std::get<decltype(i)::value>(RecordLayout<Record>::fields);
            table[i.value] = py::property<Record, member>(RecordLayout<Record>::names[i.value]);
        });
        filled = true;
    }
    return table;
}

template <class Record>
PyMethodDef* record_methods() {
    static PyMethodDef table[] = {
        py::method_noargs<&record_reduce<Record>>("__reduce__", "__reduce__($self)\n--\n\n"),
        {nullptr, nullptr, 0, nullptr},
    };
    return table;
}

}  // namespace velkarin
