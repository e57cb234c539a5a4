// The weights of the weighted ratio: how much its token and partial scores count, and from which
// ratio of the two lengths it takes partial scores. Its score and its bound from the lengths read
// them here, so the two cannot disagree.
#pragma once

#include <algorithm>
#include <cstdint>

namespace velkarin::fuzz {

// The weighted ratio counts its token scores at this weight.
inline constexpr double kTokenWeight = 0.95;

// The weighted ratio takes partial scores only from this ratio of the longer input to the shorter.
inline constexpr double kPartialLengthRatio = 1.5;

// The longer input's length over the shorter's (0 counted as 1), as the weighted ratio weighs them.
inline double length_ratio(uint64_t n, uint64_t m) noexcept {
    return static_cast<double>(std::max(n, m)) / static_cast<double>(std::max<uint64_t>(std::min(n, m), 1));
}

// The weight of the weighted ratio's partial scores at a length ratio of at least
// kPartialLengthRatio.
inline double partial_scale(double length_ratio) noexcept { return length_ratio <= 8.0 ? 0.9 : 0.6; }

}  // namespace velkarin::fuzz
