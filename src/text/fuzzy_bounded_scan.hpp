// The fuzzy similarities of many texts to one query, each text first tested against a bound from
// the lengths alone, so that a text that cannot reach a caller's threshold is never scored.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include "kernels/indel.hpp"
#include "kernels/lcs_lanes.hpp"
#include "text/fuzzy_similarity.hpp"
#include "text/packed_texts.hpp"

namespace velkarin {

// The highest similarity a text of m code points can have with a query of n: their LCS is at most
// min(n, m). Made from that LCS by the score's own formula, so that a score never exceeds its bound
// in floating point either (the formula rises with the LCS, one correctly rounded step at a time).
inline double indel_similarity_bound(uint64_t n, uint64_t m) noexcept {
    if (n + m == 0) return 1.0;
    return indel_similarity_of_lcs(n, m, std::min(n, m));
}

// The same for a UTF-8 text known only by its byte length b: it holds between ceil(b / 4) and b
// code points, and the bound, which rises up to m = n and falls beyond, is highest at the point of
// that range closest to n.
inline double indel_similarity_bound_of_bytes(uint64_t n, uint64_t b) noexcept {
    const uint64_t fewest = b / 4 + (b % 4 != 0);
    return indel_similarity_bound(n, std::clamp(n, fewest, b));
}

// Queries of at most this many bytes are first looked for as a subsequence of a text of at least
// kSubsequenceTextLeast bytes and twice their length: a few byte searches, where a longer query
// would rarely be found whole and a shorter text costs the lanes little.
inline constexpr size_t kSubsequenceQueryMost = 32;
inline constexpr size_t kSubsequenceTextLeast = 128;

// Whether every byte of `pattern` occurs in `text` in order: each byte taken at its first
// occurrence after the previous one. The vector path looks for a byte within a window of 64 text
// bytes (two comparisons of 32 joined into one mask) and moves to the next window only when the
// window has none left: most bytes of a short query are then found in the window already at hand,
// and the moves, whose branch the processor cannot foresee, are half as many as with 32 bytes. A
// text shorter than a window takes the scalar path.
inline bool holds_in_order(std::string_view pattern, std::string_view text) noexcept {
#if defined(__AVX2__)
    if (text.size() >= 64) {
        const char* const last_window = text.data() + (text.size() - 64);
        const char* window_at = text.data();
        __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window_at));
        __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window_at + 32));
        const auto positions_of = [&](__m256i wanted) {
            const uint32_t in_low = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, wanted)));
            const uint32_t in_high = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, wanted)));
            return (uint64_t{in_high} << 32) | in_low;
        };
        uint64_t after = ~uint64_t{0};  // the window's bytes past the previous match
        for (const char c : pattern) {
            const __m256i wanted = _mm256_set1_epi8(c);
            uint64_t found;
            while ((found = positions_of(wanted) & after) == 0) {
                if (window_at == last_window) return false;
                // The next window, or the last 64 bytes with those already passed masked off.
                const char* const next = window_at + 64 <= last_window ? window_at + 64 : last_window;
                after = ~uint64_t{0} << static_cast<unsigned>(window_at + 64 - next);
                window_at = next;
                low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window_at));
                high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window_at + 32));
            }
            const unsigned bit = static_cast<unsigned>(__builtin_ctzll(found));
            after = bit == 63 ? 0 : ~uint64_t{0} << (bit + 1);
        }
        return true;
    }
#endif
    size_t from = 0;
    for (const char c : pattern) {
        const size_t found = text.find(c, from);
        if (found == std::string_view::npos) return false;
        from = found + 1;
    }
    return true;
}

// Scores the texts `corpus[document_at(position)]` at positions [begin, end) whose bound passes
// `could_enter(bound)` and calls `offer(position, similarity)` for each of them in position order,
// each similarity the bits of indel_normalized_sim_str. An ASCII text's bound comes from its length
// (the corpus knows which texts are ASCII, so none is read to be refused), any other's from its byte
// length. The ASCII texts of an ASCII query of 1 to 64 bytes are scored a lane batch at a time,
// except those that hold a query of at most 32 bytes as a subsequence: their LCS is the whole
// query, and their similarity the bound. `could_enter` is asked while a batch is gathered and is
// expected only to become stricter as offers arrive, so a text it refused could not have entered
// later either.
template <typename DocumentAt, typename CouldEnter, typename Offer>
void scan_fuzzy_similarities(const FuzzyQuery& query, const PackedTexts& corpus, size_t begin, size_t end,
                             DocumentAt&& document_at, CouldEnter&& could_enter, Offer&& offer) {
    using fuzzy_similarity_detail::bytes_of;
    constexpr size_t kLaneGroup = kLcsLaneBatch;
    // Scored texts wait here, in position order, until their lane batch has run.
    constexpr size_t kPending = 2 * kLaneGroup;
    const uint64_t n = query.code_points().size();
    const bool lanes = query.lane_masks().has_value();
    std::array<std::span<const uint8_t>, kLaneGroup> group;
    std::array<uint8_t, kLaneGroup> group_slot;
    std::array<uint64_t, kLaneGroup> lcs;
    std::array<size_t, kPending> pending_position;
    std::array<double, kPending> pending_similarity;
    size_t grouped = 0;
    size_t pending = 0;
    const auto flush = [&] {
        if (grouped != 0) {
            lcs_lane_groups_u8(*query.lane_masks(), n, std::span<const std::span<const uint8_t>>(group.data(), grouped),
                               lcs);
            for (size_t k = 0; k < grouped; ++k) {
                pending_similarity[group_slot[k]] = indel_similarity_of_lcs(n, group[k].size(), lcs[k]);
            }
        }
        for (size_t k = 0; k < pending; ++k) offer(pending_position[k], pending_similarity[k]);
        grouped = 0;
        pending = 0;
    };
    const auto bound_of = [&](uint64_t document, size_t bytes) {
        return corpus.is_ascii(document) ? indel_similarity_bound(n, bytes) : indel_similarity_bound_of_bytes(n, bytes);
    };
    // The bound of each text is worked out kAhead positions early; a text that could then enter has
    // its first bytes fetched into the cache meanwhile (the texts read lie apart in memory, too far
    // for the processor's own prefetching to guess).
    constexpr size_t kAhead = 4;
    constexpr size_t kFetchedBytes = 256;
    std::array<double, kAhead> bounds_ahead;
    const auto look_ahead = [&](size_t position) {
        const uint64_t document = document_at(position);
        const std::string_view text = corpus[document];
        const double bound = bound_of(document, text.size());
        bounds_ahead[position % kAhead] = bound;
        if (could_enter(bound)) {
            for (size_t at = 0; at < std::min(text.size(), kFetchedBytes); at += 64) __builtin_prefetch(text.data() + at);
        }
    };
    for (size_t position = begin; position < std::min(end, begin + kAhead); ++position) look_ahead(position);
    for (size_t position = begin; position < end; ++position) {
        const double bound = bounds_ahead[position % kAhead];
        if (position + kAhead < end) look_ahead(position + kAhead);
        if (!could_enter(bound)) continue;
        const uint64_t document = document_at(position);
        const std::string_view text = corpus[document];
        const bool ascii = corpus.is_ascii(document);
        pending_position[pending] = position;
        const bool whole_query_may_hold =
            lanes && ascii && n <= kSubsequenceQueryMost && text.size() >= std::max(kSubsequenceTextLeast, 2 * n);
        if (whole_query_may_hold && holds_in_order(query.text(), text)) {
            pending_similarity[pending] = indel_similarity_of_lcs(n, text.size(), n);
        } else if (lanes && ascii) {
            group[grouped] = bytes_of(text);
            group_slot[grouped] = static_cast<uint8_t>(pending);
            ++grouped;
        } else {
            pending_similarity[pending] = indel_normalized_sim_str(query, text);
        }
        if (++pending == kPending || grouped == kLaneGroup) flush();
    }
    flush();
}

}  // namespace velkarin
