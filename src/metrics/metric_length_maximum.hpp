// Policy pieces shared by the metrics with no extra argument whose maximum distance is max(n, m).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "binding/args.hpp"

namespace velkarin::metric {

struct LengthMaximumMetric {
    static constexpr std::array<py::KeywordParam, 0> extras{};
    struct Extra {};
    static Extra read_extra(const py::Args&) { return {}; }
    static uint64_t maximum(uint64_t n, uint64_t m, const Extra&) { return std::max(n, m); }
    static constexpr bool bounded = false;
};

}  // namespace velkarin::metric
