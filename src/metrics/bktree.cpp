// The Python class `BKTree`: insertion, near-duplicate removal, listing and pickling.
#include "metrics/bktree.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "binding/module.hpp"
#include "metrics/bktree_core.hpp"
#include "parallel/interruption.hpp"

namespace velkarin {

namespace py {

template <>
struct ClassSpec<BKTree> {
    static constexpr const char* name = "BKTree";
    static constexpr const char* text_signature() { return "()"; }
    static constexpr const char* docstring = "";
    static void add_slots(std::vector<PyType_Slot>& slots);
    static PyMethodDef* methods();
    static PyGetSetDef* properties() { return nullptr; }
};

}  // namespace py

namespace {

using BKTreeClass = py::PyClass<BKTree>;

// Elements read or made between two interruption points.
constexpr uint64_t kElementsPerCheck = 4096;

// Each element must be a `str`; the caller decides whether a failure carries an argument name.
std::vector<std::string> strings_of_iterable(PyObject* iterable, size_t reserve) {
    py::Ref iterator = py::checked(PyObject_GetIter(iterable));
    std::vector<std::string> strings;
    strings.reserve(reserve);
    while (py::Ref element = py::Ref::steal(PyIter_Next(iterator.get()))) {
        parallel::interruption_point_every(strings.size(), kElementsPerCheck);
        auto text = py::to_string_view(element.get());
        if (!text) py::throw_error_already_set();
        strings.emplace_back(*text);
    }
    if (PyErr_Occurred()) py::throw_error_already_set();
    return strings;
}

std::vector<std::string> convert_items(PyObject* items) {
    try {
        if (PyUnicode_Check(items)) {
            py::raise(PyExc_TypeError, "a 'str' cannot be taken as a list of strings");
        }
        if (!PySequence_Check(items)) py::raise_type_mismatch(items, "Sequence");
        return strings_of_iterable(items, py::reservation_hint(items));
    } catch (const py::ErrorAlreadySet&) {
        py::raise_argument_error("items");
    }
}

py::Ref values_to_list(const BKTree& tree) {
    const std::vector<uint64_t> order = bktree_listing_order(tree);
    py::Ref list = py::checked(PyList_New(static_cast<Py_ssize_t>(order.size())));
    for (size_t i = 0; i < order.size(); ++i) {
        parallel::interruption_point_every(i, kElementsPerCheck);
        // PyList_SetItem steals the new string, also on the path where the list is dropped.
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), py::to_python(tree.nodes[order[i]].item).release());
    }
    return list;
}

py::Ref bktree_new(PyTypeObject* cls, PyObject* args, PyObject* kwargs) {
    static constexpr py::ArgSpec spec{"__new__", "BKTree"};
    py::parse_args(spec, args, kwargs);
    return BKTreeClass::create_in(cls, BKTree{});
}

// The argument descriptions of the methods: the parsers read them and the method table renders
// the text signatures from them.
constexpr py::ArgSpec kInsert{"insert", "BKTree", {"item"}, 1};
constexpr py::ArgSpec kDedupe{"dedupe", "BKTree", {"items", "threshold"}, 2};
constexpr py::ArgSpec kSetState{"__setstate__", "BKTree", {"state"}, 1};

py::Ref bktree_insert(PyObject* self, const py::CallArgs& call) {
    const py::Args args = call.parse(kInsert);
    auto tree = BKTreeClass::borrow_mut(self);
    std::string item = py::arg_string("item", args.get("item"));
    bktree_insert_item(*tree, std::move(item));
    return py::none();
}

py::Ref bktree_dedupe_method(PyObject* self, const py::CallArgs& call) {
    const py::Args args = call.parse(kDedupe);
    auto tree = BKTreeClass::borrow_mut(self);
    // Everything is converted before the tree is touched, so a bad element or a failing iterator
    // leaves it as it was.
    std::vector<std::string> items = convert_items(args.get("items"));
    const uint64_t threshold = py::arg_u64("threshold", args.get("threshold"));
    const std::vector<uint64_t> kept = bktree_dedupe(*tree, std::move(items), threshold);
    py::Ref list = py::checked(PyList_New(static_cast<Py_ssize_t>(kept.size())));
    for (size_t i = 0; i < kept.size(); ++i) {
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), py::to_python(tree->nodes[kept[i]].item).release());
    }
    return list;
}

py::Ref bktree_all_values(PyObject* self) {
    auto tree = BKTreeClass::borrow(self);
    return values_to_list(*tree);
}

py::Ref bktree_reduce(PyObject* self) {
    auto tree = BKTreeClass::borrow(self);
    py::Ref values = values_to_list(*tree);
    py::Ref no_args = py::checked(PyTuple_New(0));
    PyObject* cls = reinterpret_cast<PyObject*>(BKTreeClass::type());
    return py::checked(PyTuple_Pack(3, cls, no_args.get(), values.get()));
}

py::Ref bktree_setstate(PyObject* self, const py::CallArgs& call) {
    const py::Args args = call.parse(kSetState);
    auto tree = BKTreeClass::borrow_mut(self);
    // The new tree is built aside and swapped in only when the whole state has been read: a bad
    // state raises and leaves the old contents in place.
    PyObject* state = args.get("state");
    BKTree rebuilt = bktree_from_values(strings_of_iterable(state, py::reservation_hint(state)));
    std::swap(*tree, rebuilt);
    return py::none();
}

// Filled on first use, after the processor check (see py::method).
auto& bktree_methods() {
    static PyMethodDef table[] = {
        py::method<&bktree_insert>("insert", py::documentation(kInsert)),
        py::method<&bktree_dedupe_method>("dedupe", py::documentation(kDedupe)),
        py::method_noargs<&bktree_all_values>("all_values",
                                              "all_values($self)\n--\n\nCollect all values in the tree via DFS."),
        py::method_noargs<&bktree_reduce>(
            "__reduce__",
            "__reduce__($self)\n--\n\n"
            "Pickle support: serialise as (cls, args, state) \xe2\x80\x94 pickle calls cls(), then "
            "__setstate__(state)."),
        py::method_noargs<&bktree_all_values>("__getstate__", "__getstate__($self)\n--\n\n"),
        py::method<&bktree_setstate>("__setstate__", py::documentation(kSetState)),
        {nullptr, nullptr, 0, nullptr},
    };
    return table;
}

}  // namespace

namespace py {

void ClassSpec<BKTree>::add_slots(std::vector<PyType_Slot>& slots) {
    slots.push_back({Py_tp_new, reinterpret_cast<void*>(&new_entry<&bktree_new>)});
}

PyMethodDef* ClassSpec<BKTree>::methods() { return bktree_methods(); }

}  // namespace py

void register_bktree(PyObject* module) { py::add_class<BKTree>(module); }

}  // namespace velkarin
