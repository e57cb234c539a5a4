// The six result classes (Editop, Editops, Opcode, Opcodes, MatchingBlock, ScoreAlignment) and
// their registration; other files wrap records with `py::PyClass<Record>::create(record)`.
#pragma once

#include <Python.h>

#include <optional>
#include <vector>

#include "binding/class.hpp"
#include "edit_scripts/records.hpp"

namespace velkarin::py {

#define VELKARIN_RESULT_CLASS_SPEC(Record, signature)                         \
    template <>                                                               \
    struct ClassSpec<Record> {                                                \
        static constexpr const char* name = #Record;                          \
        static constexpr const char* text_signature() { return signature; }   \
        static constexpr const char* docstring = "";                          \
        static void add_slots(std::vector<PyType_Slot>& slots);               \
        static PyMethodDef* methods();                                        \
        static PyGetSetDef* properties();                                     \
    }

VELKARIN_RESULT_CLASS_SPEC(Editop, "(tag, src_pos, dest_pos)");
VELKARIN_RESULT_CLASS_SPEC(Opcode, "(tag=\"equal\", src_start=0, src_end=0, dest_start=0, dest_end=0)");
VELKARIN_RESULT_CLASS_SPEC(MatchingBlock, "(a, b, size)");
VELKARIN_RESULT_CLASS_SPEC(ScoreAlignment, "(score, src_start, src_end, dest_start, dest_end)");
VELKARIN_RESULT_CLASS_SPEC(Editops, "(ops, src_len, dest_len)");
VELKARIN_RESULT_CLASS_SPEC(Opcodes, "(ops, src_len, dest_len)");

#undef VELKARIN_RESULT_CLASS_SPEC

}  // namespace velkarin::py

namespace velkarin {

// Adds Editop, Editops, Opcode, Opcodes, MatchingBlock and ScoreAlignment, in that order.
void register_result_classes(PyObject* module);

// Readers of one constructor item: an instance of the class, or a tuple of its fields. They return
// nothing with a Python error set when the object is neither.
std::optional<Editop> extract_editop(PyObject* obj);
std::optional<Opcode> extract_opcode(PyObject* obj);

}  // namespace velkarin
