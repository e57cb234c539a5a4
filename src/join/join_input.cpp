// Reading the per-element parts of `add_array` from Python: texts, sparse and dense vectors.
#include "join/join_input.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "binding/argument_lists.hpp"
#include "binding/convert.hpp"
#include "binding/dense_vector.hpp"
#include "binding/errors.hpp"

namespace velkarin {
namespace {

// A converter's value, or the pending Python error thrown on.
template <class T>
T value_or_throw(std::optional<T>&& converted) {
    if (!converted) py::throw_error_already_set();
    return std::move(*converted);
}

// Runs one conversion step of the argument `argument`, giving an exact TypeError its name.
template <class Step>
auto with_argument_name(const char* argument, Step step) {
    try {
        return step();
    } catch (const py::ErrorAlreadySet&) {
        py::raise_argument_error(argument);
    }
}

// A list argument: any non-`str` object that passes the sequence check, read by iteration; `None`
// items are absent parts. `read_item` names the argument in its own errors.
template <class Item, class ReadItem>
std::vector<std::optional<Item>> read_list(const char* argument, PyObject* list, ReadItem read_item) {
    with_argument_name(argument, [&] {
        if (PyUnicode_Check(list)) py::raise(PyExc_TypeError, "Can't extract `str` to `Vec`");
        if (!PySequence_Check(list)) py::raise_type_mismatch(list, "Sequence");
    });
    std::vector<std::optional<Item>> items;
    items.reserve(py::reservation_hint(list));
    py::Ref iterator = with_argument_name(argument, [&] { return py::checked(PyObject_GetIter(list)); });
    while (true) {
        py::Ref item = with_argument_name(argument, [&] {
            py::Ref next = py::Ref::steal(PyIter_Next(iterator.get()));
            if (!next && PyErr_Occurred()) py::throw_error_already_set();
            return next;
        });
        if (!item) return items;
        if (item.get() == Py_None) {
            items.emplace_back(std::nullopt);
        } else {
            items.emplace_back(read_item(item.get()));
        }
    }
}

uint32_t read_token_id(PyObject* key) {
    const uint64_t id = value_or_throw(py::to_u64(key));
    if (id > std::numeric_limits<uint32_t>::max()) {
        py::raise(PyExc_OverflowError, "out of range integral type conversion attempted");
    }
    return static_cast<uint32_t>(id);
}

// The dict items iterator's RuntimeError ("dictionary changed size during iteration", "... keys
// changed ...") becomes the internal-error exception with the same message: a dict changed under
// the read is a broken input contract, not an ordinary failure for `except Exception` to swallow.
[[noreturn, gnu::cold]] void raise_dict_iteration_error() {
    if (!PyErr_ExceptionMatches(PyExc_RuntimeError)) py::throw_error_already_set();
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    const py::Ref owned_type = py::Ref::steal(type);
    const py::Ref owned_value = py::Ref::steal(value);
    const py::Ref owned_traceback = py::Ref::steal(traceback);
    const py::Ref message = py::checked(PyObject_Str(owned_value.get()));
    PyErr_SetObject(py::internal_error_type(), message.get());
    py::throw_error_already_set();
}

// The entries are read through the dict's own items iterator, which holds a reference to every
// key and value it hands out and notices a dict that a key's or value's conversion hook resizes
// or rekeys: the caller gets the internal error, never a read of freed entries. Only the
// iterator raises there: an error of a conversion hook passes through the conversion instead.
SparseVector read_sparse_vector(PyObject* item) {
    if (!PyDict_Check(item)) py::raise_type_mismatch(item, "PyDict");
    py::Ref view = py::checked(PyObject_CallMethod(reinterpret_cast<PyObject*>(&PyDict_Type), "items", "O", item));
    py::Ref iterator = py::checked(PyObject_GetIter(view.get()));
    SparseVector entries;
    while (py::Ref pair = py::Ref::steal(PyIter_Next(iterator.get()))) {
        PyObject* key = PyTuple_GetItem(pair.get(), 0);
        PyObject* value = PyTuple_GetItem(pair.get(), 1);
        if (key == nullptr || value == nullptr) py::throw_error_already_set();
        const uint32_t id = read_token_id(key);
        const double weight = value_or_throw(py::to_f64(value));
        entries.push_back({id, narrow_to_f32(weight)});
    }
    if (PyErr_Occurred()) raise_dict_iteration_error();
    // Distinct keys may convert to one id (True and 1 are one key, but an `__index__` object and
    // its integer are not): the entry read last wins, as in a map filled in iteration order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const SparseEntry& a, const SparseEntry& b) { return a.id < b.id; });
    SparseVector unique;
    unique.reserve(entries.size());
    for (const SparseEntry& entry : entries) {
        if (!unique.empty() && unique.back().id == entry.id) {
            unique.back() = entry;
        } else {
            unique.push_back(entry);
        }
    }
    return unique;
}

}  // namespace

std::vector<std::optional<std::string>> read_join_texts(PyObject* texts) {
    return read_list<std::string>("texts", texts, [](PyObject* item) {
        return with_argument_name("texts", [&] { return py::owned_text_of(item); });
    });
}

std::vector<std::optional<SparseVector>> read_join_sparse(PyObject* sparse) {
    return read_list<SparseVector>("sparse", sparse, [](PyObject* item) {
        return with_argument_name("sparse", [&] { return read_sparse_vector(item); });
    });
}

std::vector<std::optional<JoinDenseVector>> read_join_dense(PyObject* dense) {
    return read_list<JoinDenseVector>("dense", dense,
                                      [](PyObject* item) { return extract_dense_vector(item, "dense"); });
}

}  // namespace velkarin
