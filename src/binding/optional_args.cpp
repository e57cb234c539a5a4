// Readers of the parameters whose default is None.
#include "binding/optional_args.hpp"

#include "binding/convert.hpp"

namespace velkarin::py {
namespace {

// Every cutoff reader passes this name on, so a failed conversion names `score_cutoff`.
constexpr const char* kScoreCutoff = "score_cutoff";

// A missing or None argument gives an empty optional; anything else goes to `arg_u64` under
// `name`, whose conversion errors propagate instead of yielding nothing.
std::optional<uint64_t> u64_unless_none(const char* name, PyObject* argument) {
    PyObject* given = unless_none(argument);
    if (given == nullptr) return std::nullopt;
    return arg_u64(name, given);
}

std::optional<double> f64_unless_none(const char* name, PyObject* argument) {
    PyObject* given = unless_none(argument);
    if (given == nullptr) return std::nullopt;
    return arg_f64(name, given);
}

}  // namespace

std::optional<uint64_t> int_cutoff_of(PyObject* argument) { return u64_unless_none(kScoreCutoff, argument); }

std::optional<double> float_cutoff_of(PyObject* argument) { return f64_unless_none(kScoreCutoff, argument); }

// Finds the argument by name through `Args::get` instead of by slot, then reads it as
// `float_cutoff_of` does.
std::optional<double> float_cutoff_arg(const Args& args) { return float_cutoff_of(args.get(kScoreCutoff)); }

std::optional<uint64_t> arg_u64_unless_none(const Args& args, const char* name) {
    return u64_unless_none(name, args.get(name));
}

std::optional<double> arg_f64_unless_none(const Args& args, const char* name) {
    return f64_unless_none(name, args.get(name));
}

}  // namespace velkarin::py
