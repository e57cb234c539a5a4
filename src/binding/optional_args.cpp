// Readers of the parameters whose default is None.
#include "binding/optional_args.hpp"

#include "binding/convert.hpp"

namespace velkarin::py {
namespace {

constexpr const char* kScoreCutoff = "score_cutoff";

// `given` is what `get_unless_none` returned: nullptr stands for left out or None.
std::optional<uint64_t> u64_unless_absent(const char* name, PyObject* given) {
    if (given == nullptr) return std::nullopt;
    return arg_u64(name, given);
}

std::optional<double> f64_unless_absent(const char* name, PyObject* given) {
    if (given == nullptr) return std::nullopt;
    return arg_f64(name, given);
}

}  // namespace

std::optional<uint64_t> int_cutoff_arg(const Args& args, size_t slot) {
    return u64_unless_absent(kScoreCutoff, args.get_unless_none(slot));
}

std::optional<double> float_cutoff_arg(const Args& args, size_t slot) {
    return f64_unless_absent(kScoreCutoff, args.get_unless_none(slot));
}

std::optional<double> float_cutoff_arg(const Args& args) { return arg_f64_unless_none(args, kScoreCutoff); }

std::optional<uint64_t> arg_u64_unless_none(const Args& args, const char* name) {
    return u64_unless_absent(name, args.get_unless_none(name));
}

std::optional<double> arg_f64_unless_none(const Args& args, const char* name) {
    return f64_unless_absent(name, args.get_unless_none(name));
}

}  // namespace velkarin::py
