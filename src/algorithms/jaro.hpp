// Jaro similarity and its Winkler prefix boost, with flag arrays over both runs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "algorithms/common.hpp"

namespace velkarin {

template <typename CharT>
double jaro_sim(std::span<const CharT> s1, std::span<const CharT> s2) {
    const size_t n = s1.size();
    const size_t m = s2.size();
    if (n == 0 && m == 0) return 1.0;
    if (n == 0 || m == 0) return 0.0;

    // Inputs whose longer side has fewer than 4 elements get window 0: equal positions only.
    const size_t half = std::max(n, m) / 2;
    const size_t window = half == 0 ? 0 : half - 1;

    std::vector<uint8_t> flags1(n, 0);
    std::vector<uint8_t> flags2(m, 0);
    uint64_t matches = 0;
    for (size_t i = 0; i < n; ++i) {
        const size_t lo = i > window ? i - window : 0;
        // Every later i starts at least as far right: nothing more can match.
        if (lo >= m) break;
        const size_t hi = std::min(m, i + window + 1);
        for (size_t k = lo; k < hi; ++k) {
            if (flags2[k] == 0 && s2[k] == s1[i]) {
                flags1[i] = 1;
                flags2[k] = 1;
                ++matches;
                break;
            }
        }
    }
    if (matches == 0) return 0.0;

    // Pair the r-th matched element of s1 with the r-th matched element of s2. Both runs carry
    // exactly `matches` flags, so the walk over s2 never runs past its end.
    uint64_t mismatched = 0;
    size_t k = 0;
    for (size_t i = 0; i < n; ++i) {
        if (flags1[i] == 0) continue;
        while (flags2[k] == 0) ++k;
        if (s1[i] != s2[k]) ++mismatched;
        ++k;
    }
    const uint64_t transpositions = mismatched / 2;

    // sim = (M/n + M/m + (M - t)/M) / 3, summed left to right: the order is part of the result.
    const double mf = static_cast<double>(matches);
    const double a = mf / static_cast<double>(n);
    const double b = mf / static_cast<double>(m);
    const double c = (mf - static_cast<double>(transpositions)) / mf;
    return ((a + b) + c) / 3.0;
}

template <typename CharT>
double jaro_winkler_sim(std::span<const CharT> s1, std::span<const CharT> s2, double prefix_weight) {
    const double j = jaro_sim(s1, s2);
    if (j < 0.7) return j;

    const size_t limit = std::min<size_t>(4, std::min(s1.size(), s2.size()));
    const size_t prefix = common_prefix_length(s1.first(limit), s2.first(limit));
    const double boosted = j + (1.0 - j) * (prefix_weight * static_cast<double>(prefix));
    // Written as "above 1.0 gives 1.0" so that a NaN weight yields NaN rather than a perfect score.
    return boosted > 1.0 ? 1.0 : boosted;
}

}  // namespace velkarin
