// Bit-parallel LCS of one byte pattern of up to 64 elements against several byte texts at once, one
// text per vector lane.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "kernels/common.hpp"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace velkarin {

// Texts scored together: four 64-bit lanes, or eight 32-bit lanes for a pattern of up to 32
// elements. A lane word wider than the pattern only carries set bits above it, which the final
// mask drops.
template <typename Word>
inline constexpr size_t kLcsLanes = 32 / sizeof(Word);

namespace lcs_lanes_detail {

// Text positions whose masks are gathered before the recurrence runs over them: a fixed buffer, so
// a text of any length is scored without allocating.
inline constexpr size_t kStepsPerChunk = 64;

template <typename Word>
using StepMasks = std::array<std::array<Word, kLcsLanes<Word>>, kStepsPerChunk>;

template <typename Word>
using LaneStates = std::array<Word, kLcsLanes<Word>>;

// Hyyro's recurrence S' = (S + u) | (S - u), u = S & M[c], on every lane for `steps` positions.
// A lane whose text has ended reads the mask 0, for which u = 0 and S' = S.
template <typename Word>
inline void advance_lanes(LaneStates<Word>& S, const StepMasks<Word>& masks, size_t steps) noexcept {
#if defined(__AVX2__)
    __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(S.data()));
    for (size_t j = 0; j < steps; ++j) {
        const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(masks[j].data()));
        const __m256i u = _mm256_and_si256(s, m);
        if constexpr (sizeof(Word) == 8) {
            s = _mm256_or_si256(_mm256_add_epi64(s, u), _mm256_sub_epi64(s, u));
        } else {
            s = _mm256_or_si256(_mm256_add_epi32(s, u), _mm256_sub_epi32(s, u));
        }
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(S.data()), s);
#else
    for (size_t j = 0; j < steps; ++j) {
        for (size_t lane = 0; lane < kLcsLanes<Word>; ++lane) {
            const Word u = S[lane] & masks[j][lane];
            S[lane] = static_cast<Word>(static_cast<Word>(S[lane] + u) | static_cast<Word>(S[lane] - u));
        }
    }
#endif
}

#if defined(__AVX2__)
// One step of the recurrence on every lane, with each lane's mask read straight from the table into
// the vector: no buffer round trip. Every lane's text must reach `position`.
template <typename Word, size_t... Lane>
inline __m256i advance_lanes_at(__m256i s, const std::array<uint64_t, 256>& pattern_masks,
                                const std::array<const uint8_t*, kLcsLanes<Word>>& texts, size_t position,
                                std::index_sequence<Lane...>) noexcept {
    __m256i m;
    if constexpr (sizeof(Word) == 8) {
        const __m128i index = _mm_setr_epi32(texts[Lane][position]...);
        m = _mm256_i32gather_epi64(reinterpret_cast<const long long*>(pattern_masks.data()), index, 8);
    } else {
        const __m256i index = _mm256_setr_epi32(texts[Lane][position]...);
        m = _mm256_i32gather_epi32(reinterpret_cast<const int*>(pattern_masks.data()), index, 8);
    }
    const __m256i u = _mm256_and_si256(s, m);
    if constexpr (sizeof(Word) == 8) return _mm256_or_si256(_mm256_add_epi64(s, u), _mm256_sub_epi64(s, u));
    return _mm256_or_si256(_mm256_add_epi32(s, u), _mm256_sub_epi32(s, u));
}

// The recurrence over the positions [0, shared) that every lane's text reaches.
template <typename Word>
inline void advance_shared_prefix(LaneStates<Word>& S, const std::array<uint64_t, 256>& pattern_masks,
                                  const std::array<const uint8_t*, kLcsLanes<Word>>& texts, size_t shared) noexcept {
    __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(S.data()));
    for (size_t j = 0; j < shared; ++j) {
        s = advance_lanes_at<Word>(s, pattern_masks, texts, j, std::make_index_sequence<kLcsLanes<Word>>{});
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(S.data()), s);
}
#endif

}  // namespace lcs_lanes_detail

// The LCS of the pattern (n elements, 1 to 64, given by its 256 one-word masks) with each text, in
// lcs[0 .. texts.size()). At most kLcsLanes<Word> texts; Word is uint32_t only for n <= 32. The
// result is exact: no cutoff stops a lane early.
template <typename Word>
void lcs_lanes_u8(const std::array<uint64_t, 256>& pattern_masks, size_t n,
                  std::span<const std::span<const uint8_t>> texts, std::span<uint64_t> lcs) noexcept {
    using namespace lcs_lanes_detail;
    constexpr size_t lanes = kLcsLanes<Word>;
    const size_t count = std::min(texts.size(), lanes);
    size_t longest = 0;
    for (size_t lane = 0; lane < count; ++lane) longest = std::max(longest, texts[lane].size());

    LaneStates<Word> S;
    S.fill(static_cast<Word>(~Word{0}));
    size_t shared = 0;
#if defined(__AVX2__)
    if (count > 0) {
        // Lanes past `count` rescan the first text; their states are never read.
        std::array<const uint8_t*, lanes> starts;
        shared = texts[0].size();
        for (size_t lane = 0; lane < lanes; ++lane) {
            const std::span<const uint8_t> text = texts[lane < count ? lane : 0];
            starts[lane] = text.data();
            shared = std::min(shared, text.size());
        }
        advance_shared_prefix<Word>(S, pattern_masks, starts, shared);
    }
#endif
    StepMasks<Word> masks;
    for (size_t start = shared; start < longest; start += kStepsPerChunk) {
        const size_t steps = std::min(kStepsPerChunk, longest - start);
        // Cleared whole first (a few wide stores), so each lane writes only its own text's masks.
        std::fill(masks.begin(), masks.begin() + static_cast<std::ptrdiff_t>(steps), std::array<Word, lanes>{});
        for (size_t lane = 0; lane < count; ++lane) {
            const std::span<const uint8_t> text = texts[lane];
            if (text.size() <= start) continue;
            const size_t filled = std::min(text.size() - start, steps);
            const uint8_t* from = text.data() + start;
            for (size_t j = 0; j < filled; ++j) masks[j][lane] = static_cast<Word>(pattern_masks[from[j]]);
        }
        advance_lanes<Word>(S, masks, steps);
    }
    const uint64_t valid = low_bits_mask(n);
    for (size_t lane = 0; lane < count; ++lane) lcs[lane] = popcount64(~uint64_t{S[lane]} & valid);
}

// The LCS of the pattern (n elements, 1 to 64) with each of any number of texts, in lane groups of
// the narrowest word that holds the pattern.
inline void lcs_lane_groups_u8(const std::array<uint64_t, 256>& pattern_masks, size_t n,
                               std::span<const std::span<const uint8_t>> texts, std::span<uint64_t> lcs) noexcept {
    const auto in_groups = [&]<typename Word>() {
        constexpr size_t lanes = kLcsLanes<Word>;
        for (size_t first = 0; first < texts.size(); first += lanes) {
            const size_t count = std::min(lanes, texts.size() - first);
            lcs_lanes_u8<Word>(pattern_masks, n, texts.subspan(first, count), lcs.subspan(first, count));
        }
    };
    if (n <= 32) in_groups.template operator()<uint32_t>();
    else in_groups.template operator()<uint64_t>();
}

}  // namespace velkarin
