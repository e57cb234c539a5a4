// Gotoh affine-gap distance in hundredths of a unit, with the bound used to normalise it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "kernels/common.hpp"
#include "parallel/polled_runs.hpp"

namespace velkarin {

// Costs in hundredths: a mismatched pair costs 100, a gap of L elements open + extend * L.
struct GotohResult {
    uint64_t distance = 0;
    uint64_t maximum = 0;
};

inline constexpr uint64_t kGotohMismatchCost = 100;

// A penalty in units becomes whole hundredths. Rounding, not truncation: 0.29 * 100.0 is
// 28.999999999999996 in f64 and must still cost 29. NaN and negative penalties cost nothing;
// anything at or above 2^64 pins at the largest count.
inline uint64_t gotoh_penalty_hundredths(double penalty) noexcept {
    const double hundredths = std::round(penalty * 100.0);
    if (!(hundredths > 0.0)) return 0;
    if (hundredths >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(hundredths);
}

// The larger of the distance and the cheaper of two plain alignments: every position of the
// shorter input mismatched plus the length difference as one gap, or both inputs as two gaps.
inline uint64_t gotoh_maximum(uint64_t distance, uint64_t n, uint64_t m, uint64_t open,
                              uint64_t extend) noexcept {
    const uint64_t shorter = std::min(n, m);
    const uint64_t diff = std::max(n, m) - shorter;
    const uint64_t one_gap = diff == 0 ? 0 : saturating_add(open, saturating_mul(extend, diff));
    const uint64_t all_mismatched = saturating_add(saturating_mul(shorter, kGotohMismatchCost), one_gap);
    const uint64_t two_gaps = saturating_add(saturating_mul(2, open), saturating_mul(extend, saturating_add(n, m)));
    return std::max(distance, std::min(all_mismatched, two_gaps));
}

// Penalties come straight from the caller and may be as large as 2^64 - 1 hundredths; a wrapped
// sum would turn a huge gap cost into a small distance, so every sum and product saturates.
template <typename CharT>
GotohResult gotoh_distance_kernel(std::span<const CharT> s1, std::span<const CharT> s2,
                                  uint64_t open, uint64_t extend) {
    const uint64_t n = s1.size();
    const uint64_t m = s2.size();
    if (n == 0 && m == 0) return {0, 0};
    if (n == 0 || m == 0) {
        const uint64_t cost = saturating_add(open, saturating_mul(extend, std::max(n, m)));
        return {cost, cost};
    }

    const uint64_t open_extend = saturating_add(open, extend);
    const uint64_t double_open = saturating_mul(2, open);
    std::vector<uint64_t> h(m + 1);
    std::vector<uint64_t> e(m + 1);
    for (uint64_t j = 1; j <= m; ++j) {
        h[j] = saturating_add(open, saturating_mul(extend, j));
        e[j] = saturating_add(double_open, saturating_mul(extend, j));
    }

    // Gotoh (1982), costs minimised:
    //   E(i,j) = min(E(i-1,j) + g_e, H(i-1,j) + g_o + g_e)        gap in s2, down a column
    //   F(i,j) = min(F(i,j-1) + g_e, H(i,j-1) + g_o + g_e)        gap in s1, along the row
    //   H(i,j) = min(F(i,j), H(i-1,j-1) + w(a_i,b_j), E(i,j))
    const size_t run = parallel::elements_per_run(m);
    for (size_t begin = 0, end; begin < n; begin = end) {
        end = parallel::polled_run_end(begin, n, run);
        for (uint64_t i = begin + 1; i <= end; ++i) {
            uint64_t diag = h[0];
            h[0] = saturating_add(open, saturating_mul(extend, i));
            uint64_t f = saturating_add(double_open, saturating_mul(extend, i));
            const CharT a = s1[i - 1];
            for (uint64_t j = 1; j <= m; ++j) {
                const uint64_t up = h[j];
                e[j] = std::min(saturating_add(e[j], extend), saturating_add(up, open_extend));
                f = std::min(saturating_add(f, extend), saturating_add(h[j - 1], open_extend));
                const uint64_t sub = a == s2[j - 1] ? diag : saturating_add(diag, kGotohMismatchCost);
                h[j] = std::min(f, std::min(sub, e[j]));
                diag = up;
            }
        }
    }

    const uint64_t distance = h[m];
    return {distance, gotoh_maximum(distance, n, m, open, extend)};
}

}  // namespace velkarin
