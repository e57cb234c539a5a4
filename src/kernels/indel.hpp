// Indel distance (insertions and deletions only), its normalized similarity and LCS similarity over
// the bit-parallel LCS.
#pragma once

#include "kernels/common.hpp"
#include "kernels/lcs.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace velkarin {

// Returned by indel_dist when the distance exceeds max_dist; never a real distance.
inline constexpr uint64_t DIST_OVER_MAX = ~uint64_t{0};

namespace indel_detail {

// True when the element histograms alone prove the distance above max_dist: every element that one
// side holds more often than the other must be inserted or deleted. Inputs holding a value of 256
// or more skip the test, as do inputs too long for the 32-bit counters.
template <typename CharT>
bool histogram_exceeds(std::span<const CharT> s1, std::span<const CharT> s2, uint64_t max_dist) noexcept {
    if (s1.size() + s2.size() >= (size_t{1} << 31)) {
        return false;
    }
    std::array<int32_t, 256> diff{};
    for (const CharT c : s1) {
        if constexpr (sizeof(CharT) > 1) {
            if (c >= 256) {
                return false;
            }
        }
        ++diff[static_cast<size_t>(c)];
    }
    for (const CharT c : s2) {
        if constexpr (sizeof(CharT) > 1) {
            if (c >= 256) {
                return false;
            }
        }
        --diff[static_cast<size_t>(c)];
    }
    int32_t l1 = 0;
    for (const int32_t d : diff) {
        l1 += d < 0 ? -d : d;
    }
    return static_cast<uint64_t>(l1) > max_dist;
}

}  // namespace indel_detail

// indel_dist without its cheap rejections, for a caller that has run its own (or knows they cannot
// reject): the same result.
template <typename CharT>
uint64_t indel_dist_by_lcs(std::span<const CharT> s1, std::span<const CharT> s2,
                           std::optional<uint64_t> max_dist = std::nullopt) {
    // Common affixes are part of every LCS, so the distance of the middles is the distance.
    const StrippedPair<CharT> middle = strip_common_affixes(s1, s2);
    const uint64_t lcs = lcs_length(middle.s1, middle.s2, max_dist);
    const uint64_t dist = uint64_t{middle.s1.size()} + middle.s2.size() - 2 * lcs;
    if (max_dist && dist > *max_dist) {
        return DIST_OVER_MAX;
    }
    return dist;
}

// n + m - 2*LCS, or DIST_OVER_MAX when max_dist is given and the distance exceeds it (a distance
// equal to the bound is returned). The cheap rejections run before any table is built.
template <typename CharT>
uint64_t indel_dist(std::span<const CharT> s1, std::span<const CharT> s2,
                    std::optional<uint64_t> max_dist = std::nullopt) {
    if (max_dist) {
        const uint64_t length_gap = s1.size() > s2.size() ? s1.size() - s2.size() : s2.size() - s1.size();
        if (length_gap > *max_dist) {
            return DIST_OVER_MAX;
        }
        if (indel_detail::histogram_exceeds(s1, s2, *max_dist)) {
            return DIST_OVER_MAX;
        }
    }
    return indel_dist_by_lcs(s1, s2, max_dist);
}

// The normalized Indel similarity of a distance over n + m > 0 elements: 1 - d/(n + m).
inline double indel_similarity_of_distance(uint64_t dist, uint64_t total) noexcept {
    return 1.0 - static_cast<double>(dist) / static_cast<double>(total);
}

// The same of two inputs of n and m elements, n + m > 0, from their LCS: the distance is n + m - 2 lcs.
inline double indel_similarity_of_lcs(uint64_t n, uint64_t m, uint64_t lcs) noexcept {
    const uint64_t total = n + m;
    return indel_similarity_of_distance(total - 2 * lcs, total);
}

// 1 - d/(n + m), 1.0 for two empty inputs, +0.0 when max_dist is given and the distance exceeds it.
template <typename CharT>
double indel_normalized_sim(std::span<const CharT> s1, std::span<const CharT> s2,
                            std::optional<uint64_t> max_dist = std::nullopt) {
    const uint64_t total = uint64_t{s1.size()} + s2.size();
    if (total == 0) {
        return 1.0;
    }
    const uint64_t dist = indel_dist(s1, s2, max_dist);
    if (dist == DIST_OVER_MAX) {
        return 0.0;
    }
    return indel_similarity_of_distance(dist, total);
}

template <typename CharT>
uint64_t lcs_sim(std::span<const CharT> s1, std::span<const CharT> s2) {
    const StrippedPair<CharT> middle = strip_common_affixes(s1, s2);
    return uint64_t{middle.prefix} + middle.suffix + lcs_length(middle.s1, middle.s2);
}

}  // namespace velkarin
