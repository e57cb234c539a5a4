// The transposition-aware edit distances as module functions: `osa_*` and `damerau_levenshtein_*`.
#include "metrics/metrics_osa.hpp"

#include <cstdint>
#include <optional>
#include <span>

#include "binding/metric_frame.hpp"
#include "kernels/damerau.hpp"
#include "kernels/osa.hpp"
#include "metrics/metric_length_maximum.hpp"

namespace velkarin {
namespace {

// Neither kernel takes a bound: cutoffs apply to the exact distance.
struct Osa : metric::LengthMaximumMetric {
    static constexpr const char* name = "osa";
    template <class CharT>
    static uint64_t distance(std::span<const CharT> s1, std::span<const CharT> s2, const Extra&,
                             std::optional<uint64_t>) {
        return osa_dist(s1, s2);
    }
};

struct DamerauLevenshtein : metric::LengthMaximumMetric {
    static constexpr const char* name = "damerau_levenshtein";
    template <class CharT>
    static uint64_t distance(std::span<const CharT> s1, std::span<const CharT> s2, const Extra&,
                             std::optional<uint64_t>) {
        return damerau_dist(s1, s2);
    }
};

}  // namespace

void register_osa_functions(PyObject* module) {
    metric::add_measure_functions<Osa>(module);
    metric::add_measure_functions<DamerauLevenshtein>(module);
}

}  // namespace velkarin
