// The classes MatchingBlock and ScoreAlignment: unhashable results equal only to their own kind.
#include <Python.h>

#include "binding/class.hpp"
#include "result_classes/record_class.hpp"
#include "result_classes/result_classes.hpp"

namespace velkarin {
namespace {

// Field by field, so MatchingBlock(1, 2, 3) equals another MatchingBlock(1, 2, 3) and differs from
// MatchingBlock(1, 2, 4).
bool same_fields(const MatchingBlock& x, const MatchingBlock& y) {
    return x.a == y.a && x.b == y.b && x.size == y.size;
}

// Scores compare as floats: NaN is unequal to itself, 0.0 equals -0.0.
bool same_fields(const ScoreAlignment& x, const ScoreAlignment& y) {
    return x.score == y.score && x.src_start == y.src_start && x.src_end == y.src_end &&
           x.dest_start == y.dest_start && x.dest_end == y.dest_end;
}

// Only == is decided here, and != is its negation. Orderings such as < return NotImplemented, so
// they fail unless the other operand handles them. A tuple (1, 2, 3) compared with a MatchingBlock
// also gets NotImplemented, which Python settles by identity, so the result is False.
template <class Record>
py::Ref block_richcompare(PyObject* self, PyObject* other, int op) {
    if (op == Py_NE) return negated_equality(self, other);
    if (op != Py_EQ) return not_implemented();
    const auto mine = try_borrow<Record>(self);
    // The class test comes before other is borrowed, so a foreign object is never borrowed. An
    // instance that cannot be borrowed also yields NotImplemented rather than an error.
    if (!mine || !py::PyClass<Record>::is_instance(other)) return not_implemented();
    const auto theirs = try_borrow<Record>(other);
    if (!theirs) return not_implemented();
    return py::to_python(same_fields(**mine, **theirs));
}

}  // namespace
}  // namespace velkarin

namespace velkarin::py {

// No hash slot: with a rich comparison of its own the class becomes unhashable.
void ClassSpec<MatchingBlock>::add_slots(std::vector<PyType_Slot>& slots) {
    // MatchingBlock gets no iteration or subscript slot here, unlike ScoreAlignment below.
    slots.push_back({Py_tp_new, reinterpret_cast<void*>(&new_entry<&record_new<MatchingBlock>>)});
    slots.push_back({Py_tp_repr, reinterpret_cast<void*>(&unary_entry<&record_repr_object<MatchingBlock>>)});
    slots.push_back(
        {Py_tp_richcompare, reinterpret_cast<void*>(&richcompare_entry<&block_richcompare<MatchingBlock>>)});
}
PyMethodDef* ClassSpec<MatchingBlock>::methods() { return record_methods<MatchingBlock>(); }
PyGetSetDef* ClassSpec<MatchingBlock>::properties() { return record_properties<MatchingBlock>(); }

void ClassSpec<ScoreAlignment>::add_slots(std::vector<PyType_Slot>& slots) {
    slots.push_back({Py_tp_new, reinterpret_cast<void*>(&new_entry<&record_new<ScoreAlignment>>)});
    slots.push_back({Py_tp_repr, reinterpret_cast<void*>(&unary_entry<&record_repr_object<ScoreAlignment>>)});
    // Subscript and iteration come from the shared record helpers, the same ones Editop and Opcode
    // use.
    slots.push_back({Py_mp_subscript, reinterpret_cast<void*>(&binary_entry<&record_getitem<ScoreAlignment>>)});
    slots.push_back({Py_tp_iter, reinterpret_cast<void*>(&unary_entry<&record_iter<ScoreAlignment>>)});
    slots.push_back(
        {Py_tp_richcompare, reinterpret_cast<void*>(&richcompare_entry<&block_richcompare<ScoreAlignment>>)});
}
PyMethodDef* ClassSpec<ScoreAlignment>::methods() { return record_methods<ScoreAlignment>(); }
PyGetSetDef* ClassSpec<ScoreAlignment>::properties() { return record_properties<ScoreAlignment>(); }

}  // namespace velkarin::py
