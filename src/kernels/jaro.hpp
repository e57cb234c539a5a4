// Jaro similarity and its Winkler prefix boost: flag bits for inputs of up to 64 elements, flag
// arrays beyond.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

#include "kernels/common.hpp"
#include "kernels/doubled_match_vectors.hpp"
#include "kernels/match_vectors.hpp"
#include "parallel/polled_runs.hpp"

namespace velkarin {

namespace jaro_detail {

// (M - t) / M for short inputs, worked out when the library is built. The quotient is the same
// correctly rounded double as at run time, but a load instead of a division: it is the one term
// that waits on the transpositions, at the very end of the dependency chain.
struct TranspositionShares {
    static constexpr uint64_t kMaxMatches = 16;
    // Never more transpositions than half the matches.
    double of[kMaxMatches + 1][kMaxMatches / 2 + 1] = {};

    constexpr TranspositionShares() {
        for (uint64_t matches = 1; matches <= kMaxMatches; ++matches) {
            for (uint64_t t = 0; t <= matches / 2; ++t) {
                of[matches][t] = static_cast<double>(matches - t) / static_cast<double>(matches);
            }
        }
    }
};
inline constexpr TranspositionShares kTranspositionShares{};

// sim = (M/n + M/m + (M - t)/M) / 3, summed left to right: the order is part of the result.
inline double similarity(uint64_t matches, uint64_t transpositions, size_t n, size_t m) {
    if (matches == 0) return 0.0;
    const double mf = static_cast<double>(matches);
    const double a = mf / static_cast<double>(n);
    const double b = mf / static_cast<double>(m);
    const double c = matches <= TranspositionShares::kMaxMatches
                         ? kTranspositionShares.of[matches][transpositions]
                         : (mf - static_cast<double>(transpositions)) / mf;
    return ((a + b) + c) / 3.0;
}

// Inputs whose longer side has fewer than 4 elements get window 0: equal positions only.
inline size_t window_of(size_t n, size_t m) {
    const size_t half = std::max(n, m) / 2;
    return half == 0 ? 0 : half - 1;
}

// Both inputs of at most 64 elements: the flags are bits, and the first unflagged match of s1[i]
// inside its window is the lowest bit of (positions of s1[i] in s2) & window & ~flags2. Each
// position has `bits_per_position` bits in the masks, of which the window and the flags use the
// first; a window of two bits per position covers at most 32 positions.
template <size_t bits_per_position, typename CharT, typename MaskOf>
[[gnu::always_inline]] inline double similarity_in_words(std::span<const CharT> s1, std::span<const CharT> s2,
                                                         MaskOf mask_of) {
    static_assert(bits_per_position == 1 || bits_per_position == 2);
    const size_t n = s1.size();
    const size_t m = s2.size();
    const size_t window = window_of(n, m);
    uint64_t flags2 = 0;
    uint64_t matches = 0;
    // The s2 positions of each matched s1 element, by its rank among the matches.
    uint64_t positions_by_rank[64];
    // Positions i - window to i + window of s2; positions past m never appear in a mask. The
    // window is at most 31 wide on each side here, so the first mask fits.
    constexpr uint64_t first_bits = bits_per_position == 1 ? ~uint64_t{0} : 0x5555555555555555;
    uint64_t in_window = low_bits_mask(bits_per_position * (window + 1)) & first_bits;
    for (size_t i = 0; i < n; ++i) {
        const uint64_t positions = mask_of(s1[i]);
        // The window is applied before the flags: only the last step depends on the previous
        // element, so the chain from one element to the next is three instructions long.
        const uint64_t reachable = computed_here(positions & in_window);
        const uint64_t candidates = reachable & ~flags2;
        if (candidates != 0) {
            flags2 |= lowest_bit(candidates);
            positions_by_rank[matches++] = positions;
        }
        in_window = i < window ? (in_window << bits_per_position) | 1 : in_window << bits_per_position;
    }
    // The r-th matched element of s1 pairs with the r-th flagged position of s2; the pair agrees
    // when that position holds the same element, which the element's positions tell without
    // reading either text again.
    uint64_t agreeing = 0;
    uint64_t rank = 0;
    for (uint64_t f2 = flags2; f2 != 0; f2 &= f2 - 1) {
        agreeing |= positions_by_rank[rank++] & lowest_bit(f2);
    }
    const uint64_t mismatched = matches - static_cast<uint64_t>(std::popcount(agreeing));
    return similarity(matches, mismatched / 2, n, m);
}

// Flags the matches of s1's elements in their windows of s2, each s2 element matched once, and
// counts them. `Polled` passes an interruption point every run of rows: a call inside the loop
// costs a short pair a good part of its time (the registers it must give up), so only long pairs
// take that loop.
template <bool Polled, typename CharT>
uint64_t flag_matches(std::span<const CharT> s1, std::span<const CharT> s2, size_t window,
                      std::vector<uint8_t>& flags1, std::vector<uint8_t>& flags2) {
    const size_t n = s1.size();
    const size_t m = s2.size();
    const size_t run = parallel::elements_per_run(2 * window + 1);
    size_t rows_to_check = run;
    uint64_t matches = 0;
    for (size_t i = 0; i < n; ++i) {
        const size_t lo = i > window ? i - window : 0;
        // Every later i starts at least as far right: nothing more can match.
        if (lo >= m) break;
        if constexpr (Polled) {
            if (--rows_to_check == 0) {
                rows_to_check = run;
                parallel::interruption_point();
            }
        }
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
    return matches;
}

// Any lengths: one flag per element.
template <typename CharT>
double similarity_in_flags(std::span<const CharT> s1, std::span<const CharT> s2) {
    const size_t n = s1.size();
    const size_t m = s2.size();
    const size_t window = window_of(n, m);
    std::vector<uint8_t> flags1(n, 0);
    std::vector<uint8_t> flags2(m, 0);
    // Up to 64 runs (a few milliseconds) without any interruption point.
    const uint64_t matches = n / 64 <= parallel::elements_per_run(2 * window + 1)
                                 ? flag_matches<false>(s1, s2, window, flags1, flags2)
                                 : flag_matches<true>(s1, s2, window, flags1, flags2);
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
    return similarity(matches, mismatched / 2, n, m);
}

}  // namespace jaro_detail

template <typename CharT>
[[gnu::always_inline]] inline double jaro_sim(std::span<const CharT> s1, std::span<const CharT> s2) {
    const size_t n = s1.size();
    const size_t m = s2.size();
    if (n == 0 && m == 0) return 1.0;
    if (n == 0 || m == 0) return 0.0;
    if (n <= 64 && m <= 64) {
        // The positions of each s1 element in s2: s2 is the pattern, s1 the text.
#if defined(__AVX2__)
        if constexpr (std::is_same_v<CharT, uint32_t>) {
            if (DoubledMatchVectors::suits(m)) {
                const DoubledMatchVectors positions_of(s2);
                return jaro_detail::similarity_in_words<2>(s1, s2, [&](CharT c) { return positions_of.get(c); });
            }
        }
#endif
        return with_word_match_vectors<CharT>(
            s2, s1, [&](auto positions_of) { return jaro_detail::similarity_in_words<1>(s1, s2, positions_of); });
    }
    return jaro_detail::similarity_in_flags(s1, s2);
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
