// Longest common subsequence length, bit-parallel over one 64-bit word or a run of blocks.
#pragma once

#include "kernels/common.hpp"
#include "kernels/match_vectors.hpp"
#include "parallel/polled_runs.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velkarin {

namespace lcs_detail {

// The LCS a pair must reach for its Indel distance n + m - 2*LCS to stay within max_dist, or 0
// when the bound cannot be missed (0 is never a real requirement: x >= 1 gives at least 1).
inline uint64_t required_lcs(uint64_t n, uint64_t m, std::optional<uint64_t> max_dist) noexcept {
    if (!max_dist || n + m <= *max_dist) {
        return 0;
    }
    const uint64_t x = n + m - *max_dist;
    return (x >> 1) + (x & 1);
}

// Hyyro's recurrence, S' = (S + (S & M)) | (S & ~M), with M the text element's match mask; the
// cleared bits of S among the first i pattern positions count the LCS of P[0..i] and the text read
// so far. The code, and the vector lanes of lcs_lanes.hpp, compute it as (S + u) | (S - u) with
// u = S & M: u's bits are all set in S, so S - u clears exactly them without a borrow, which is
// S & ~M. Both halves then share u, and the blocked form below needs no borrow between words.
template <typename CharT, typename MaskOf>
[[gnu::always_inline]] inline uint64_t scan_word(MaskOf mask_of, size_t n, std::span<const CharT> text,
                                                uint64_t needed) {
    const uint64_t valid = low_bits_mask(n);
    const size_t m = text.size();
    uint64_t S = ~uint64_t{0};
    if (needed == 0) {
        for (const CharT c : text) {
            const uint64_t u = S & mask_of(c);
            S = (S + u) | (S - u);
        }
        return popcount64(~S & valid);
    }
    for (size_t j = 0; j < m; ++j) {
        const uint64_t u = S & mask_of(text[j]);
        S = (S + u) | (S - u);
        // The count never falls, so while the unread rest alone covers the requirement no
        // test can fail; only the tail of the text needs the population count.
        const uint64_t rest = m - 1 - j;
        if (rest < needed && popcount64(~S & valid) + rest < needed) {
            return 0;
        }
    }
    return popcount64(~S & valid);
}

inline uint64_t cleared_bits(std::span<const uint64_t> S, uint64_t last_valid) noexcept {
    const size_t last = S.size() - 1;
    uint64_t count = 0;
    for (size_t k = 0; k < last; ++k) {
        count += popcount64(~S[k]);
    }
    return count + popcount64(~S[last] & last_valid);
}

// Patterns of up to this many words keep their state on the stack: a batch scores one query of a
// few words against many texts, and an allocation per text would cost as much as the scan.
inline constexpr size_t kStackStateWords = 4;

// The same recurrence over a pattern of `blocks` words, the carry of the addition passing from
// each word into the next. Each word reads only its own old value, so S is updated in place.
template <typename CharT>
uint64_t scan_blocks(const BlockMatchVectorTable<CharT>& table, size_t n, std::span<const CharT> text,
                     uint64_t needed) {
    const size_t blocks = table.blocks;
    const uint64_t last_valid = low_bits_mask(n - 64 * (blocks - 1));
    const size_t m = text.size();
    std::array<uint64_t, kStackStateWords> stack_state;
    std::vector<uint64_t> heap_state;
    if (blocks > kStackStateWords) heap_state.resize(blocks);
    const std::span<uint64_t> state =
        blocks <= kStackStateWords ? std::span(stack_state).first(blocks) : std::span(heap_state);
    std::fill(state.begin(), state.end(), ~uint64_t{0});
    uint64_t* __restrict S = state.data();
    BlockRowReader<CharT> reader(table);
    const size_t run = parallel::elements_per_run(blocks);
    for (size_t begin = 0, end; begin < m; begin = end) {
        end = parallel::polled_run_end(begin, m, run);
        for (size_t j = begin; j < end; ++j) {
            const uint64_t* __restrict M = reader.row(text[j]);
            uint64_t carry = 0;
            for (size_t k = 0; k < blocks; ++k) {
                const uint64_t s = S[k];
                const uint64_t u = s & M[k];
                S[k] = add_with_carry(s, u, carry, carry) | (s - u);
            }
            if (needed != 0) {
                const uint64_t rest = m - 1 - j;
                if (rest < needed && cleared_bits(state, last_valid) + rest < needed) {
                    return 0;
                }
            }
        }
    }
    return cleared_bits(state, last_valid);
}

// Out of line: the table's construction is large, and most calls take the one-word path of
// lcs_length.
template <typename CharT>
[[gnu::noinline]] uint64_t lcs_blocks(std::span<const CharT> s1, std::span<const CharT> s2, uint64_t needed) {
    const BlockMatchVectorTable<CharT> table(s1);
    return scan_blocks<CharT>(table, s1.size(), s2, needed);
}

}  // namespace lcs_detail

// LCS of s1 and s2. With max_dist the result is all or nothing: the exact LCS when
// n + m - 2*LCS <= max_dist, otherwise 0. No affixes are stripped here.
template <typename CharT>
[[gnu::always_inline]] inline uint64_t lcs_length(std::span<const CharT> s1, std::span<const CharT> s2,
                                                  std::optional<uint64_t> max_dist = std::nullopt) {
    if (s1.empty() || s2.empty()) {
        return 0;
    }
    const uint64_t needed = lcs_detail::required_lcs(s1.size(), s2.size(), max_dist);
    // Each text element is one dependent step: the longer side is the pattern while it fits in a
    // word, and a side that fits in a word is the pattern when the other does not.
    const bool s2_is_pattern = s2.size() <= 64 && (s1.size() > 64 || s2.size() > s1.size());
    const std::span<const CharT> pattern = s2_is_pattern ? s2 : s1;
    const std::span<const CharT> text = s2_is_pattern ? s1 : s2;
    const size_t n = pattern.size();
    if (n <= 64) {
        return with_word_match_vectors<CharT>(
            pattern, text, [&](auto mask_of) { return lcs_detail::scan_word<CharT>(mask_of, n, text, needed); });
    }
    return lcs_detail::lcs_blocks<CharT>(pattern, text, needed);
}

// LCS of a byte pattern of n elements (1 to 64), given only by its table, and the bytes s2. The
// table is only read, so many threads may share it.
inline uint64_t lcs_length_cached_u8(const MatchVectorTable<uint8_t>& table, size_t n,
                                     std::span<const uint8_t> s2,
                                     std::optional<uint64_t> max_dist = std::nullopt) {
    const uint64_t needed = lcs_detail::required_lcs(n, s2.size(), max_dist);
    return lcs_detail::scan_word<uint8_t>([&](uint8_t c) { return table.get(c); }, n, s2, needed);
}

// The same for a byte pattern of any length given by its block table.
inline uint64_t lcs_length_cached_blocks_u8(const BlockMatchVectorTable<uint8_t>& table, size_t n,
                                            std::span<const uint8_t> s2,
                                            std::optional<uint64_t> max_dist = std::nullopt) {
    if (n == 0 || s2.empty()) return 0;
    const uint64_t needed = lcs_detail::required_lcs(n, s2.size(), max_dist);
    return lcs_detail::scan_blocks<uint8_t>(table, n, s2, needed);
}

}  // namespace velkarin
