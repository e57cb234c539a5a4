// The four measures of the Indel distance and of the longest common subsequence.
#include "metrics/metrics_indel.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "binding/metric_frame.hpp"
#include "kernels/indel.hpp"

namespace velkarin {
namespace {

struct NoExtra {};

// The frame derives the kernel's bound from the cutoff (the similarity bound n + m - c, the
// normalized bounds one above their float floor); an exceeded bound arrives as DIST_OVER_MAX, which
// every measure's cutoff rule rejects.
struct Indel {
    static constexpr const char* name = "indel";
    static constexpr std::array<py::KeywordParam, 0> extras = {};
    static constexpr bool bounded = true;

    using Extra = NoExtra;
    static Extra read_extra(const py::Args&) { return {}; }

    template <class CharT>
    static uint64_t distance(std::span<const CharT> s1, std::span<const CharT> s2, const Extra&,
                             std::optional<uint64_t> bound) {
        return indel_dist(s1, s2, bound);
    }

    static uint64_t maximum(uint64_t n, uint64_t m, const Extra&) { return n + m; }
};

// The LCS as a distance max(n, m) - S, so that the similarity is S itself.
struct LcsSeq {
    static constexpr const char* name = "lcs_seq";
    static constexpr std::array<py::KeywordParam, 0> extras = {};
    static constexpr bool bounded = false;

    using Extra = NoExtra;
    static Extra read_extra(const py::Args&) { return {}; }

    template <class CharT>
    static uint64_t distance(std::span<const CharT> s1, std::span<const CharT> s2, const Extra&,
                             std::optional<uint64_t>) {
        const uint64_t longest = std::max(s1.size(), s2.size());
        return longest - lcs_sim(s1, s2);
    }

    static uint64_t maximum(uint64_t n, uint64_t m, const Extra&) { return std::max(n, m); }
};

}  // namespace

void register_indel_measures(PyObject* module) {
    metric::add_measure_functions<Indel>(module);
}

void register_lcs_seq_measures(PyObject* module) {
    metric::add_measure_functions<LcsSeq>(module);
}

}  // namespace velkarin
