// The four measures of the Hamming distance, with `pad` for inputs of different lengths.
#include "metrics/metrics_hamming.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "binding/errors.hpp"
#include "binding/metric_frame.hpp"
#include "kernels/hamming.hpp"

namespace velkarin {

bool read_hamming_pad(PyObject* obj) {
    // Parsed at compile time from the same default text that the signature shows, so the default
    // and the rendered signature cannot disagree.
    static constexpr bool kDefaultPad = py::flag_value(kHammingPad.default_text);
    return obj == nullptr ? kDefaultPad : py::arg_bool("pad", obj);
}

// Runs on the processed inputs, so a missing input (answered earlier) never reaches it.
void check_hamming_lengths(uint64_t n, uint64_t m, bool pad) {
    // With `pad` set, any pair of lengths passes; without it, for example n = 3 and m = 5 raises.
    if (!pad && n != m) {
        py::raise_value_error("Sequences are not the same length.");
    }
}

void check_hamming_lengths(const metric::Inputs& inputs, bool pad) {
    check_hamming_lengths(inputs.a.size(), inputs.b.size(), pad);
}

namespace {

struct Hamming {
    static constexpr const char* name = "hamming";
    // `pad` is the only keyword beyond the common arguments, and the edit-script functions declare
    // the same parameter.
    static constexpr std::array<py::KeywordParam, 1> extras = {kHammingPad};
    // Unbounded, so `distance` ignores its optional bound.
    static constexpr bool bounded = false;

    using Extra = bool;
    // The edit scripts use the same reader, so both read `pad` with the same conversion and
    // default.
    static Extra read_extra(const py::Args& args) { return read_hamming_pad(args.get("pad")); }
    static void check_sizes(uint64_t n, uint64_t m, const Extra& pad) { check_hamming_lengths(n, m, pad); }

    template <class CharT>
    static uint64_t distance(std::span<const CharT> s1, std::span<const CharT> s2, const Extra&,
                             std::optional<uint64_t>) {
        return hamming_dist(s1, s2);
    }

    // The longer length, for example 5 for n = 3 and m = 5. When `pad` is off the lengths must
    // match, so this is simply the common length.
    static uint64_t maximum(uint64_t n, uint64_t m, const Extra&) { return std::max(n, m); }
};

}  // namespace

void register_hamming_measures(PyObject* module) {
    metric::add_measure_functions<Hamming>(module);
}

}  // namespace velkarin
