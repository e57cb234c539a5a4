// Readers of the parameters whose default is None: the processor, the cutoff, a number left unset.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "binding/args.hpp"

namespace velkarin::py {

// Each reads its argument through `unless_none`, so that left out and None are one case, and
// converts anything else with the conversion-error rule for the parameter's name.

// `processor=None`: the callable, or nullptr for none; by the slot a hot path found once by name,
// or by name.
inline PyObject* processor_arg(const Args& args, size_t slot) { return args.get_unless_none(slot); }
inline PyObject* processor_arg(const Args& args) { return args.get_unless_none("processor"); }

// `score_cutoff=None`: no cutoff, or the cutoff of an integer measure (unsigned, so a negative one
// raises OverflowError) or of a float measure. They take the argument as its slot holds it
// (`args[slot]`, nullptr when left out) and stay out of line: a metric's plain call of two
// positional arguments is compiled into the same function as its parsed call, and handing them the
// whole `Args`, or returning the optional through one more inline call, would cost that function
// registers and stack, the plain call too.
std::optional<uint64_t> int_cutoff_of(PyObject* argument);
std::optional<double> float_cutoff_of(PyObject* argument);
// The same by name.
std::optional<double> float_cutoff_arg(const Args& args);

// Any other number whose default is None, by name: nothing, or the value.
std::optional<uint64_t> arg_u64_unless_none(const Args& args, const char* name);
std::optional<double> arg_f64_unless_none(const Args& args, const char* name);

}  // namespace velkarin::py
