// Readers of the parameters whose default is None: a cutoff, a processor, a number left unset.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "binding/args.hpp"

namespace velkarin::py {

// Each reads its argument through `Args::get_unless_none`, so left out and None are one case, and
// converts anything else with the conversion-error rule for the parameter's name. A reader taking a
// slot is for a hot path that found the slot once by name; the others find it by name.

// `processor=None`: the callable, or nullptr for none.
inline PyObject* processor_arg(const Args& args, size_t slot) { return args.get_unless_none(slot); }
inline PyObject* processor_arg(const Args& args) { return args.get_unless_none("processor"); }

// `score_cutoff=None`: no cutoff, or the cutoff of an integer measure (unsigned, so a negative one
// raises OverflowError) or of a float measure.
std::optional<uint64_t> int_cutoff_arg(const Args& args, size_t slot);
std::optional<double> float_cutoff_arg(const Args& args, size_t slot);
std::optional<double> float_cutoff_arg(const Args& args);

// Any other number whose default is None: nothing, or the value.
std::optional<uint64_t> arg_u64_unless_none(const Args& args, const char* name);
std::optional<double> arg_f64_unless_none(const Args& args, const char* name);

}  // namespace velkarin::py
