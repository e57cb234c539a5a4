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

#if defined(__AVX2__)
// Hyyro's recurrence in the form of lcs.hpp's scan_word, S' = (S + u) | (S - u) with u = S & M[c],
// one position on every lane. A lane whose text has ended reads the mask 0, for which u = 0 and
// S' = S.
template <typename Word>
inline __m256i step_lanes(__m256i s, __m256i m) noexcept {
    const __m256i u = _mm256_and_si256(s, m);
    if constexpr (sizeof(Word) == 8) return _mm256_or_si256(_mm256_add_epi64(s, u), _mm256_sub_epi64(s, u));
    return _mm256_or_si256(_mm256_add_epi32(s, u), _mm256_sub_epi32(s, u));
}
#endif

// The recurrence on every lane for `steps` positions, the masks read from the buffer.
template <typename Word>
inline void advance_lanes(LaneStates<Word>& S, const StepMasks<Word>& masks, size_t steps) noexcept {
#if defined(__AVX2__)
    __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(S.data()));
    for (size_t j = 0; j < steps; ++j) {
        s = step_lanes<Word>(s, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(masks[j].data())));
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
// The longest text whose positions the masked steps compare as signed 32-bit lanes; a longer one
// takes the buffered steps.
inline constexpr size_t kMaxComparedLength = 0x7fffffff;

// The texts of one lane group as the vector steps read them: where each lane's text starts, the
// position of its last element (a lane past its text rereads that one, masked off), and its length
// in a lane of the state's width.
template <typename Word>
struct LaneTexts {
    std::array<const uint8_t*, kLcsLanes<Word>> starts;
    std::array<size_t, kLcsLanes<Word>> lasts;
    __m256i lengths;
};

// One step of the recurrence on every lane, with each lane's mask read from the table straight
// into its lane: no buffer round trip, and no vector gather, which costs more here than the eight
// loads it stands for. With `Masked`, a lane whose text has ended reads the mask 0; without, every
// lane's text must reach `position`.
template <typename Word, bool Masked, size_t... Lane>
inline __m256i advance_lanes_at(__m256i s, const std::array<uint64_t, 256>& pattern_masks,
                                const LaneTexts<Word>& texts, size_t position, std::index_sequence<Lane...>) noexcept {
    const auto mask = [&](size_t lane) {
        const uint64_t m = pattern_masks[texts.starts[lane][Masked ? std::min(position, texts.lasts[lane]) : position]];
        if constexpr (sizeof(Word) == 8) return static_cast<long long>(m);
        else return static_cast<int>(static_cast<uint32_t>(m));
    };
    __m256i m;
    if constexpr (sizeof(Word) == 8) {
        m = _mm256_setr_epi64x(mask(Lane)...);
        if constexpr (Masked) {
            const __m256i at = _mm256_set1_epi64x(static_cast<long long>(position));
            m = _mm256_and_si256(m, _mm256_cmpgt_epi64(texts.lengths, at));
        }
    } else {
        m = _mm256_setr_epi32(mask(Lane)...);
        if constexpr (Masked) {
            const __m256i at = _mm256_set1_epi32(static_cast<int>(position));
            m = _mm256_and_si256(m, _mm256_cmpgt_epi32(texts.lengths, at));
        }
    }
    return step_lanes<Word>(s, m);
}
#endif

// The recurrence over every text position, the masks of each chunk of positions gathered into a
// buffer first: the form for processors without AVX2 and for texts too long to compare.
template <typename Word>
void advance_buffered(LaneStates<Word>& S, const std::array<uint64_t, 256>& pattern_masks,
                      std::span<const std::span<const uint8_t>> texts, size_t longest) noexcept {
    StepMasks<Word> masks;
    for (size_t start = 0; start < longest; start += kStepsPerChunk) {
        const size_t steps = std::min(kStepsPerChunk, longest - start);
        // Cleared whole first (a few wide stores), so each lane writes only its own text's masks.
        std::fill(masks.begin(), masks.begin() + static_cast<std::ptrdiff_t>(steps),
                  std::array<Word, kLcsLanes<Word>>{});
        for (size_t lane = 0; lane < texts.size(); ++lane) {
            const std::span<const uint8_t> text = texts[lane];
            if (text.size() <= start) continue;
            const size_t filled = std::min(text.size() - start, steps);
            const uint8_t* from = text.data() + start;
            for (size_t j = 0; j < filled; ++j) masks[j][lane] = static_cast<Word>(pattern_masks[from[j]]);
        }
        advance_lanes<Word>(S, masks, steps);
    }
}

#if defined(__AVX2__)
// The recurrence over every text position with the masks read straight into the vector: plain
// steps while every text lasts, masked ones after the shortest has ended. No branch depends on one
// lane's length.
template <typename Word>
void advance_unbuffered(LaneStates<Word>& S, const std::array<uint64_t, 256>& pattern_masks,
                        std::span<const std::span<const uint8_t>> texts, size_t longest) noexcept {
    constexpr size_t lanes = kLcsLanes<Word>;
    // Lanes past the last text rescan the first; their states are never read. An empty text
    // rereads a zero byte, masked off like any ended text.
    static constexpr uint8_t kNothing = 0;
    LaneTexts<Word> lane_texts;
    std::array<Word, lanes> lengths;
    size_t shared = texts[0].size();
    for (size_t lane = 0; lane < lanes; ++lane) {
        const std::span<const uint8_t> text = texts[lane < texts.size() ? lane : 0];
        lane_texts.starts[lane] = text.empty() ? &kNothing : text.data();
        lane_texts.lasts[lane] = text.empty() ? 0 : text.size() - 1;
        lengths[lane] = static_cast<Word>(text.size());
        shared = std::min(shared, text.size());
    }
    lane_texts.lengths = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lengths.data()));
    constexpr auto each_lane = std::make_index_sequence<lanes>{};
    __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(S.data()));
    for (size_t j = 0; j < shared; ++j) s = advance_lanes_at<Word, false>(s, pattern_masks, lane_texts, j, each_lane);
    for (size_t j = shared; j < longest; ++j) s = advance_lanes_at<Word, true>(s, pattern_masks, lane_texts, j, each_lane);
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
    const auto group = texts.first(std::min(texts.size(), kLcsLanes<Word>));
    size_t longest = 0;
    for (const std::span<const uint8_t> text : group) longest = std::max(longest, text.size());

    LaneStates<Word> S;
    S.fill(static_cast<Word>(~Word{0}));
#if defined(__AVX2__)
    if (!group.empty() && longest <= kMaxComparedLength) {
        advance_unbuffered<Word>(S, pattern_masks, group, longest);
    } else {
        advance_buffered<Word>(S, pattern_masks, group, longest);
    }
#else
    advance_buffered<Word>(S, pattern_masks, group, longest);
#endif
    const uint64_t valid = low_bits_mask(n);
    for (size_t lane = 0; lane < group.size(); ++lane) lcs[lane] = popcount64(~uint64_t{S[lane]} & valid);
}

// Texts ordered by length together before they are dealt to lane groups: a group then holds texts
// of nearly one length, and its lanes seldom idle once its shortest text has ended.
inline constexpr size_t kLcsLaneBatch = 128;
// Positions and counts within a batch are kept in bytes.
static_assert(kLcsLaneBatch <= 255);

namespace lcs_lanes_detail {

// Lengths told apart by that order; longer texts share the last rank.
inline constexpr size_t kLengthRanks = 64;

// The positions of the texts (at most kLcsLaneBatch) from the shortest to the longest, equal ranks
// in position order.
inline void order_by_length(std::span<const std::span<const uint8_t>> texts,
                            std::array<uint8_t, kLcsLaneBatch>& order) noexcept {
    const auto rank = [](std::span<const uint8_t> text) { return std::min(text.size(), kLengthRanks - 1); };
    std::array<uint8_t, kLengthRanks + 1> starts{};
    for (const std::span<const uint8_t> text : texts) ++starts[rank(text) + 1];
    for (size_t r = 1; r <= kLengthRanks; ++r) starts[r] = static_cast<uint8_t>(starts[r] + starts[r - 1]);
    for (size_t i = 0; i < texts.size(); ++i) order[starts[rank(texts[i])]++] = static_cast<uint8_t>(i);
}

}  // namespace lcs_lanes_detail

// The LCS of the pattern (n elements, 1 to 64) with each of any number of texts, in lane groups of
// the narrowest word that holds the pattern.
inline void lcs_lane_groups_u8(const std::array<uint64_t, 256>& pattern_masks, size_t n,
                               std::span<const std::span<const uint8_t>> texts, std::span<uint64_t> lcs) noexcept {
    const auto in_groups = [&]<typename Word>() {
        constexpr size_t lanes = kLcsLanes<Word>;
        std::array<uint8_t, kLcsLaneBatch> order;
        std::array<std::span<const uint8_t>, lanes> group;
        std::array<uint64_t, lanes> group_lcs;
        for (size_t first = 0; first < texts.size(); first += kLcsLaneBatch) {
            const auto batch = texts.subspan(first, std::min(kLcsLaneBatch, texts.size() - first));
            lcs_lanes_detail::order_by_length(batch, order);
            for (size_t g = 0; g < batch.size(); g += lanes) {
                const size_t count = std::min(lanes, batch.size() - g);
                for (size_t k = 0; k < count; ++k) group[k] = batch[order[g + k]];
                lcs_lanes_u8<Word>(pattern_masks, n, std::span(group.data(), count), group_lcs);
                for (size_t k = 0; k < count; ++k) lcs[first + order[g + k]] = group_lcs[k];
            }
        }
    };
    if (n <= 32) in_groups.template operator()<uint32_t>();
    else in_groups.template operator()<uint64_t>();
}

}  // namespace velkarin
