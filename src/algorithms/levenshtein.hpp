// Levenshtein distance: bit-parallel for unit costs, a two-row table for any other weights.
#pragma once

#include "algorithms/common.hpp"
#include "algorithms/match_vectors.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace velkarin {

// Costs in the order of the Python tuple `weights`: insertion is paid per element of s2 added,
// deletion per element of s1 removed, substitution per unequal pair.
struct LevenshteinWeights {
    uint64_t insertion = 1;
    uint64_t deletion = 1;
    uint64_t substitution = 1;

    bool is_unit() const noexcept { return insertion == 1 && deletion == 1 && substitution == 1; }
};

namespace lev_detail {

// Myers' algorithm in Hyyro's formulation, on the column of vertical deltas of a pattern of k <= 64
// elements:
//   D0 = (((PM & VP) + VP) ^ VP) | PM | VN
//   HP = VN | ~(D0 | VP),  HN = VP & D0
//   VP' = (HN << 1) | ~(D0 | ((HP << 1) | 1)),  VN' = ((HP << 1) | 1) & D0
// Bits above k - 1 only ever carry upward, so they never disturb the score bit.
template <typename CharT, typename MaskOf>
uint64_t myers_word(MaskOf mask_of, size_t k, std::span<const CharT> text) {
    uint64_t VP = ~uint64_t{0};
    uint64_t VN = 0;
    uint64_t score = k;
    const uint64_t score_bit = uint64_t{1} << (k - 1);
#pragma GCC unroll 4
    for (const CharT c : text) {
        const uint64_t X = mask_of(c) | VN;
        const uint64_t D0 = (((X & VP) + VP) ^ VP) | X;
        uint64_t HP = VN | ~(D0 | VP);
        uint64_t HN = VP & D0;
        score += (HP & score_bit) != 0;
        score -= (HN & score_bit) != 0;
        HP = (HP << 1) | 1;
        HN = HN << 1;
        VP = HN | ~(D0 | HP);
        VN = HP & D0;
    }
    return score;
}

// The same recurrence over `blocks` words: the carry of the addition and the top bits of HP and HN
// pass from each word into the next; word 0 receives the boundary row's +1 in HP. Each word reads
// only its own old VP and VN, so both are updated in place.
template <typename CharT>
uint64_t myers_blocks(const BlockMatchVectorTable<CharT>& table, size_t k, std::span<const CharT> text) {
    const size_t blocks = table.blocks;
    const size_t last = blocks - 1;
    const uint64_t last_valid = low_bits_mask(k - 64 * last);
    const uint64_t score_bit = uint64_t{1} << ((k - 1) % 64);
    std::vector<uint64_t> vp_words(blocks, ~uint64_t{0});
    std::vector<uint64_t> vn_words(blocks, 0);
    uint64_t* __restrict VP = vp_words.data();
    uint64_t* __restrict VN = vn_words.data();
    VP[last] = last_valid;
    uint64_t score = k;
    for (const CharT c : text) {
        const uint64_t* __restrict PM = table.row(c);
        uint64_t add_carry = 0;
        uint64_t hp_carry = 1;
        uint64_t hn_carry = 0;
        uint64_t last_hp = 0;
        uint64_t last_hn = 0;
        for (size_t w = 0; w < blocks; ++w) {
            const uint64_t vp = VP[w];
            const uint64_t vn = VN[w];
            const uint64_t X = PM[w] | vn;
            const uint64_t D0 = (add_with_carry(X & vp, vp, add_carry, add_carry) ^ vp) | X;
            uint64_t HP = vn | ~(D0 | vp);
            uint64_t HN = vp & D0;
            last_hp = HP;
            last_hn = HN;
            const uint64_t hp_out = HP >> 63;
            const uint64_t hn_out = HN >> 63;
            HP = (HP << 1) | hp_carry;
            HN = (HN << 1) | hn_carry;
            hp_carry = hp_out;
            hn_carry = hn_out;
            VP[w] = HN | ~(D0 | HP);
            VN[w] = HP & D0;
        }
        score += (last_hp & score_bit) != 0;
        score -= (last_hn & score_bit) != 0;
        VP[last] &= last_valid;
        VN[last] &= last_valid;
    }
    return score;
}

// Wagner-Fischer over the whole sequences, rows following s1:
//   D[i][j] = min(D[i-1][j] + del, D[i][j-1] + ins, D[i-1][j-1] + (s1[i-1] == s2[j-1] ? 0 : sub))
// Sums saturate, so huge weights give the largest distance instead of wrapping into a small one.
template <typename CharT>
uint64_t weighted(std::span<const CharT> s1, std::span<const CharT> s2, const LevenshteinWeights& w) {
    const size_t n = s1.size();
    const size_t m = s2.size();
    if (n == 0) {
        return saturating_mul(m, w.insertion);
    }
    if (m == 0) {
        return saturating_mul(n, w.deletion);
    }
    std::vector<uint64_t> prev(m + 1);
    std::vector<uint64_t> cur(m + 1);
    for (size_t j = 0; j <= m; ++j) {
        prev[j] = saturating_mul(j, w.insertion);
    }
    for (size_t i = 1; i <= n; ++i) {
        cur[0] = saturating_mul(i, w.deletion);
        const CharT a = s1[i - 1];
        for (size_t j = 1; j <= m; ++j) {
            uint64_t best = saturating_add(prev[j], w.deletion);
            const uint64_t insert = saturating_add(cur[j - 1], w.insertion);
            if (insert < best) {
                best = insert;
            }
            const uint64_t replace = a == s2[j - 1] ? prev[j - 1] : saturating_add(prev[j - 1], w.substitution);
            if (replace < best) {
                best = replace;
            }
            cur[j] = best;
        }
        std::swap(prev, cur);
    }
    return prev[m];
}

}  // namespace lev_detail

// Unit-cost distance without affix stripping. The shorter side is the pattern (s1 on a tie).
template <typename CharT>
uint64_t lev_bitparallel(std::span<const CharT> s1, std::span<const CharT> s2) {
    if (s1.empty()) {
        return s2.size();
    }
    if (s2.empty()) {
        return s1.size();
    }
    const std::span<const CharT> pattern = s2.size() < s1.size() ? s2 : s1;
    const std::span<const CharT> text = s2.size() < s1.size() ? s1 : s2;
    const size_t k = pattern.size();
    if (k <= 64) {
        const MatchVectorTable<CharT> table(pattern);
        if constexpr (sizeof(CharT) == 1) {
            return lev_detail::myers_word<CharT>([&](CharT c) { return table.get(c); }, k, text);
        } else {
            if (!table.has_wide()) {
                const auto& low = table.low();
                return lev_detail::myers_word<CharT>(
                    [&](CharT c) { return c < 256 ? low[static_cast<size_t>(c)] : uint64_t{0}; }, k, text);
            }
            return lev_detail::myers_word<CharT>([&](CharT c) { return table.get(c); }, k, text);
        }
    }
    const BlockMatchVectorTable<CharT> table(pattern);
    return lev_detail::myers_blocks<CharT>(table, k, text);
}

// Byte form for callers that hold whole byte strings (BKTree on UTF-8).
inline uint64_t lev_bitparallel_u8(std::span<const uint8_t> s1, std::span<const uint8_t> s2) {
    return lev_bitparallel<uint8_t>(s1, s2);
}

// Weighted Levenshtein distance. Only (1, 1, 1) takes the bit-parallel path, on the middles left
// after the common affixes, which every optimal unit-cost alignment keeps.
template <typename CharT>
uint64_t lev_dist(std::span<const CharT> s1, std::span<const CharT> s2, const LevenshteinWeights& weights = {}) {
    if (weights.is_unit()) {
        const StrippedPair<CharT> middle = strip_common_affixes(s1, s2);
        return lev_bitparallel(middle.s1, middle.s2);
    }
    return lev_detail::weighted(s1, s2, weights);
}

}  // namespace velkarin
