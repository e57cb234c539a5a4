// Shared starts and ends as module functions: `prefix_*` and `postfix_*`.
#include "metrics/metrics_affix.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

#include "binding/metric_frame.hpp"
#include "kernels/common.hpp"
#include "metrics/metric_length_maximum.hpp"

namespace velkarin {
namespace {

// The distance is max(n, m) minus the shared length, which never exceeds min(n, m).
struct Prefix : metric::LengthMaximumMetric {
    static constexpr const char* name = "prefix";
    template <class CharT>
    static uint64_t distance(std::span<const CharT> s1, std::span<const CharT> s2, const Extra&,
                             std::optional<uint64_t>) {
        return std::max(s1.size(), s2.size()) - common_prefix_length(s1, s2);
    }
};

struct Postfix : metric::LengthMaximumMetric {
    static constexpr const char* name = "postfix";
    template <class CharT>
    static uint64_t distance(std::span<const CharT> s1, std::span<const CharT> s2, const Extra&,
                             std::optional<uint64_t>) {
        return std::max(s1.size(), s2.size()) - common_suffix_length(s1, s2);
    }
};

}  // namespace

void register_affix_functions(PyObject* module) {
    metric::add_measure_functions<Prefix>(module);
    metric::add_measure_functions<Postfix>(module);
}

}  // namespace velkarin
