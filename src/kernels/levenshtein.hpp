// Levenshtein distance: bit-parallel for unit costs, a two-row table for any other weights.
#pragma once

#include "kernels/common.hpp"
#include "kernels/match_vectors.hpp"
#include "parallel/polled_runs.hpp"

#if defined(__SSE4_1__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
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

// One 64-bit word of the block recurrence of Myers/Hyyrö, for the pattern-match word `pm`:
//   X = PM | VN;  D0 = (((X & VP) + VP) ^ VP) | X;  HP = VN | ~(D0 | VP);  HN = VP & D0;
//   VP' = (HN << 1) | ~(D0 | (HP << 1));  VN' = (HP << 1) & D0
// The addition's carry and the top bits of HP and HN pass from each word to the next (the caller
// starts them at 0, 1 and 0: the boundary row adds one per column). `hp` and `hn` receive HP and HN
// before the shift, from which the caller reads the score.
inline void myers_word_step(uint64_t pm, uint64_t& vp, uint64_t& vn, uint64_t& add_carry, uint64_t& hp_carry,
                            uint64_t& hn_carry, uint64_t& hp, uint64_t& hn) noexcept {
    const uint64_t x = pm | vn;
    const uint64_t d0 = (add_with_carry(x & vp, vp, add_carry, add_carry) ^ vp) | x;
    hp = vn | ~(d0 | vp);
    hn = vp & d0;
    const uint64_t hp_shifted = (hp << 1) | hp_carry;
    const uint64_t hn_shifted = (hn << 1) | hn_carry;
    hp_carry = hp >> 63;
    hn_carry = hn >> 63;
    vp = hn_shifted | ~(d0 | hp_shifted);
    vn = hp_shifted & d0;
}

namespace lev_detail {

// Myers' algorithm in Hyyro's formulation, on the column of vertical deltas of a pattern of k <= 64
// elements:
//   D0 = (((PM & VP) + VP) ^ VP) | PM | VN
//   HP = VN | ~(D0 | VP),  HN = VP & D0
//   VP' = (HN << 1) | ~(D0 | ((HP << 1) | 1)),  VN' = ((HP << 1) | 1) & D0
// Each text element is one step that waits on the last, so the step is arranged for the shortest
// chain, seven operations from VP to VP' and to VN':
// - X & VP is PM & VP, VP and VN being disjoint;
// - D0 is S | (PM | VN), where only S = ((PM & VP) + VP) ^ VP waits on the addition; the later
//   uses of D0 read S and a term that is ready early instead, one operation sooner:
//   VP | D0 = S | (PM | VN | VP), ~D0 = ~S & ~(PM | VN), HN = VP & D0 = (VP & S) | (PM & VP);
// - ~((HP << 1) | 1) is ((VP | D0) << 1) & (~VN << 1), whose VN half is ready before D0;
// - no running score: the last column's vertical deltas sum to D[k][m] - D[0][m], and D[0][m] = m.
// Bits above k - 1 only ever carry upward and are masked off at the end.
template <typename CharT, typename MaskOf>
[[gnu::always_inline]] inline uint64_t myers_word(MaskOf mask_of, size_t k, std::span<const CharT> text) {
    const auto step = [](uint64_t PM, uint64_t& VP, uint64_t& VN) {
        const uint64_t PM_or_VN = PM | VN;
        const uint64_t PM_and_VP = PM & VP;
        const uint64_t S = (PM_and_VP + VP) ^ VP;
        const uint64_t D0 = S | PM_or_VN;
        const uint64_t shifted = (S | (PM_or_VN | VP)) << 1;
        const uint64_t not_D0_and_shifted_not_VN = ~S & (~PM_or_VN & (~VN << 1));
        const uint64_t HN = (VP & S) | PM_and_VP;
        VP = (shifted & not_D0_and_shifted_not_VN) | (HN << 1);
        // VN' = D0 & ((VN << 1) | ~shifted), kept in the and-not form: the compiler's preferred
        // or-of-not form adds an operation after `shifted`.
        VN = D0 & ~computed_here(shifted & ~(VN << 1));
    };
    // The first step, from the boundary column, heads the chain and is written in closed form: it
    // leaves every vertical delta +1 except row 0's (-1 when the first element matches there, else
    // 0) and the first match's row (0).
    const uint64_t first = mask_of(text[0]);
    uint64_t VP = computed_here(~uint64_t{1}) & ~lowest_bit(first);  // one and-not after the lowest bit
    uint64_t VN = first & 1;
#pragma GCC unroll 4
    for (const CharT c : text.subspan(1)) {
        step(mask_of(c), VP, VN);
    }
    const uint64_t valid = low_bits_mask(k);
    return text.size() + popcount64(VP & valid) - popcount64(VN & valid);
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
    BlockRowReader<CharT> reader(table);
    const size_t run = parallel::elements_per_run(blocks);
    for (size_t begin = 0, end; begin < text.size(); begin = end) {
        end = parallel::polled_run_end(begin, text.size(), run);
        for (size_t j = begin; j < end; ++j) {
            const uint64_t* __restrict PM = reader.row(text[j]);
            uint64_t add_carry = 0;
            uint64_t hp_carry = 1;
            uint64_t hn_carry = 0;
            uint64_t last_hp = 0;
            uint64_t last_hn = 0;
            for (size_t w = 0; w < blocks; ++w) {
                myers_word_step(PM[w], VP[w], VN[w], add_carry, hp_carry, hn_carry, last_hp, last_hn);
            }
            score += (last_hp & score_bit) != 0;
            score -= (last_hn & score_bit) != 0;
            VP[last] &= last_valid;
            VN[last] &= last_valid;
        }
    }
    return score;
}

#if defined(__SSE4_1__)
// Two adjacent words of the column, one per lane, and the carries each lane handed upward in the
// step before.
struct LanePair {
    __m128i VP;
    __m128i VN;
    __m128i add_out = _mm_setzero_si128();
    __m128i hp_out = _mm_setzero_si128();
    __m128i hn_out = _mm_setzero_si128();
};

// One step of the block recurrence on both lanes; HP and HN before their shift are returned for the
// score. Carries: `add_c`, `hp_c`, `hn_c` hold 0 or 1 per lane.
inline void advance_lanes(LanePair& lanes, __m128i PM, __m128i add_c, __m128i hp_c, __m128i hn_c, __m128i& HP,
                          __m128i& HN) noexcept {
    const __m128i ones = _mm_set1_epi64x(-1);
    const __m128i VP = lanes.VP;
    const __m128i VN = lanes.VN;
    const __m128i X = _mm_or_si128(PM, VN);
    const __m128i a = _mm_and_si128(X, VP);
    const __m128i partial = _mm_add_epi64(a, VP);
    // a is a subset of VP, so a + VP carries exactly when the top bit of a | (VP & ~partial) is set;
    // adding the carry in wraps only an all-ones partial sum.
    const __m128i carry_partial = _mm_srli_epi64(_mm_or_si128(a, _mm_andnot_si128(partial, VP)), 63);
    const __m128i sum = _mm_add_epi64(partial, add_c);
    lanes.add_out = _mm_or_si128(carry_partial, _mm_and_si128(_mm_cmpeq_epi64(partial, ones), add_c));
    const __m128i D0 = _mm_or_si128(_mm_xor_si128(sum, VP), X);
    HP = _mm_or_si128(VN, _mm_andnot_si128(_mm_or_si128(D0, VP), ones));
    HN = _mm_and_si128(VP, D0);
    lanes.hp_out = _mm_srli_epi64(HP, 63);
    lanes.hn_out = _mm_srli_epi64(HN, 63);
    const __m128i HP_shifted = _mm_or_si128(_mm_slli_epi64(HP, 1), hp_c);
    const __m128i HN_shifted = _mm_or_si128(_mm_slli_epi64(HN, 1), hn_c);
    lanes.VP = _mm_or_si128(HN_shifted, _mm_andnot_si128(_mm_or_si128(D0, HP_shifted), ones));
    lanes.VN = _mm_and_si128(HP_shifted, D0);
}

// The striped scan reads, for a group of four blocks, words low..low+3 of every text element's row.
// With contiguous rows only, one pointer per element serves every group; words past the pattern
// read the last block's word, which the scan masks out.
template <typename CharT>
class StripedRowPointers {
public:
    StripedRowPointers(const BlockMatchVectorTable<CharT>& table, std::span<const CharT> text)
        : rows_(text.size()), last_(table.blocks - 1) {
        BlockRowReader<CharT> reader(table);
        for (size_t j = 0; j < text.size(); ++j) {
            rows_[j] = reader.row(text[j]);
        }
    }

    struct Group {
        const uint64_t* const* rows;
        std::array<size_t, 4> block;
        uint64_t word(size_t j, size_t t) const noexcept { return rows[j][block[t]]; }
    };

    Group group(size_t low) const noexcept {
        return {rows_.data(), {low, std::min(low + 1, last_), std::min(low + 2, last_), std::min(low + 3, last_)}};
    }

private:
    std::vector<const uint64_t*> rows_;
    size_t last_;
};

// With sparse rows there is no row to point at: before each group the four words of every element
// are gathered into one buffer, a sparse row's entries read by a cursor that only moves forward as
// the groups climb.
template <typename CharT>
class StripedGatheredRows {
public:
    StripedGatheredRows(const BlockMatchVectorTable<CharT>& table, std::span<const CharT> text)
        : table_(table), rows_(text.size()), words_(4 * text.size()) {
        for (size_t j = 0; j < text.size(); ++j) {
            const CharT c = text[j];
            rows_[j] = c < 256 ? Row{table.dense_row(c), 0, 0} : table.find_wide(c);
        }
    }

    struct Group {
        const uint64_t* words;
        uint64_t word(size_t j, size_t t) const noexcept { return words[4 * j + t]; }
    };

    Group group(size_t low) noexcept {
        const size_t count = std::min<size_t>(4, table_.blocks - low);
        for (size_t j = 0; j < rows_.size(); ++j) {
            Row& row = rows_[j];
            uint64_t* out = &words_[4 * j];
            out[0] = out[1] = out[2] = out[3] = 0;
            if (row.words != nullptr) {
                for (size_t t = 0; t < count; ++t) {
                    out[t] = row.words[low + t];
                }
                continue;
            }
            for (; row.first < row.last && table_.entry_block[row.first] < low + 4; ++row.first) {
                out[table_.entry_block[row.first] - low] = table_.entry_word[row.first];
            }
        }
        return {words_.data()};
    }

private:
    using Row = typename BlockMatchVectorTable<CharT>::Row;
    const BlockMatchVectorTable<CharT>& table_;
    std::vector<Row> rows_;
    std::vector<uint64_t> words_;
};

// The block recurrence as a wavefront over groups of four words: at step s, word t of the group
// reads text element s - t, whose carries word t - 1 produced one step before. The four words form
// two independent lane pairs, so the processor overlaps their dependency chains. A group runs over
// the whole text and leaves, per text element, the carries out of its top word for the group above.
// Words past the pattern read zero masks; like the bits above the pattern in the last word, which
// are not cleared here, they only ever carry upward, out of the pattern, never into the score bit.
template <typename Rows>
uint64_t myers_blocks_striped_over(Rows& source, size_t blocks, size_t k, size_t m) {
    const size_t last = blocks - 1;
    const uint64_t last_valid = low_bits_mask(k - 64 * last);
    const unsigned score_shift = static_cast<unsigned>((k - 1) % 64);

    // Carries into the bottom word of a group, per text element, with one spare slot read past the
    // text; the first group receives the boundary row's +1 in HP.
    std::vector<uint64_t> add_in(m + 1, 0);
    std::vector<uint64_t> hp_in(m + 1, 1);
    std::vector<uint64_t> hn_in(m + 1, 0);

    uint64_t score = k;
    for (size_t low = 0; low < blocks; low += 4) {
        const auto initial = [&](size_t block) -> long long {
            if (block > last) {
                return 0;
            }
            return static_cast<long long>(block == last ? last_valid : ~uint64_t{0});
        };
        LanePair A{_mm_set_epi64x(initial(low + 1), initial(low)), _mm_setzero_si128()};
        LanePair B{_mm_set_epi64x(initial(low + 3), initial(low + 2)), _mm_setzero_si128()};
        const size_t words = std::min<size_t>(4, blocks - low);
        const bool holds_last = low + 4 > last;
        const size_t last_lane = last - low;

        const auto rows = source.group(low);
        // The mask of word t at step s: zero when the word is past the pattern or has no element.
        const auto mask_of = [&](size_t s, size_t t) -> long long {
            if (t >= words || s < t || s - t >= m) {
                return 0;
            }
            return static_cast<long long>(rows.word(s - t, t));
        };
        // Inside the text every word reads; words past the pattern are cleared by the mask.
        const __m128i real_a = _mm_set_epi64x(words > 1 ? -1 : 0, -1);
        const __m128i real_b = _mm_set_epi64x(words > 3 ? -1 : 0, words > 2 ? -1 : 0);
        for (size_t begin = 0, end; begin < m + 3; begin = end) {
            end = parallel::polled_run_end(begin, m + 3, parallel::elements_per_run(4));
            for (size_t s = begin; s < end; ++s) {
                const bool inside = s >= 3 && s < m;
                __m128i pm_a;
                __m128i pm_b;
                if (inside) {
                    pm_a = _mm_and_si128(real_a, _mm_set_epi64x(static_cast<long long>(rows.word(s - 1, 1)),
                                                                static_cast<long long>(rows.word(s, 0))));
                    pm_b = _mm_and_si128(real_b, _mm_set_epi64x(static_cast<long long>(rows.word(s - 3, 3)),
                                                                static_cast<long long>(rows.word(s - 2, 2))));
                } else {
                    pm_a = _mm_set_epi64x(mask_of(s, 1), mask_of(s, 0));
                    pm_b = _mm_set_epi64x(mask_of(s, 3), mask_of(s, 2));
                }
                const size_t in = std::min(s, m);
                const __m128i add_a =
                    _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&add_in[in])), A.add_out);
                const __m128i hp_a =
                    _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&hp_in[in])), A.hp_out);
                const __m128i hn_a =
                    _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&hn_in[in])), A.hn_out);
                const __m128i add_b = _mm_alignr_epi8(B.add_out, A.add_out, 8);
                const __m128i hp_b = _mm_alignr_epi8(B.hp_out, A.hp_out, 8);
                const __m128i hn_b = _mm_alignr_epi8(B.hn_out, A.hn_out, 8);

                const LanePair old_a = A;
                const LanePair old_b = B;
                __m128i HP_a, HN_a, HP_b, HN_b;
                advance_lanes(A, pm_a, add_a, hp_a, hn_a, HP_a, HN_a);
                advance_lanes(B, pm_b, add_b, hp_b, hn_b, HP_b, HN_b);

                // At the two ends of the text some words have no element to read and keep their state.
                if (!inside) {
                    const auto keep = [&](LanePair& lanes, const LanePair& old, size_t t) {
                        const bool low_reads = s >= t && s - t < m;
                        const bool high_reads = s >= t + 1 && s - t - 1 < m;
                        const __m128i take = _mm_set_epi64x(high_reads ? -1 : 0, low_reads ? -1 : 0);
                        lanes.VP = _mm_blendv_epi8(old.VP, lanes.VP, take);
                        lanes.VN = _mm_blendv_epi8(old.VN, lanes.VN, take);
                    };
                    keep(A, old_a, 0);
                    keep(B, old_b, 2);
                }
                if (holds_last && s >= last_lane && s - last_lane < m) {
                    const __m128i HP = last_lane < 2 ? HP_a : HP_b;
                    const __m128i HN = last_lane < 2 ? HN_a : HN_b;
                    const bool high = (last_lane & 1) != 0;
                    const uint64_t hp = static_cast<uint64_t>(high ? _mm_extract_epi64(HP, 1) : _mm_cvtsi128_si64(HP));
                    const uint64_t hn = static_cast<uint64_t>(high ? _mm_extract_epi64(HN, 1) : _mm_cvtsi128_si64(HN));
                    score += (hp >> score_shift) & 1;
                    score -= (hn >> score_shift) & 1;
                }
                // The top word's carries feed the group above at the element it just read.
                if (s >= 3) {
                    _mm_storeh_pd(reinterpret_cast<double*>(&add_in[s - 3]), _mm_castsi128_pd(B.add_out));
                    _mm_storeh_pd(reinterpret_cast<double*>(&hp_in[s - 3]), _mm_castsi128_pd(B.hp_out));
                    _mm_storeh_pd(reinterpret_cast<double*>(&hn_in[s - 3]), _mm_castsi128_pd(B.hn_out));
                }
            }
        }
    }
    return score;
}

template <typename CharT>
uint64_t myers_blocks_striped(const BlockMatchVectorTable<CharT>& table, size_t k, std::span<const CharT> text) {
    if (table.has_sparse()) {
        StripedGatheredRows<CharT> rows(table, text);
        return myers_blocks_striped_over(rows, table.blocks, k, text.size());
    }
    StripedRowPointers<CharT> rows(table, text);
    return myers_blocks_striped_over(rows, table.blocks, k, text.size());
}
#endif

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
    const size_t run = parallel::elements_per_run(m);
    for (size_t begin = 0, end; begin < n; begin = end) {
        end = parallel::polled_run_end(begin, n, run);
        for (size_t i = begin + 1; i <= end; ++i) {
            cur[0] = saturating_mul(i, w.deletion);
            const CharT a = s1[i - 1];
            for (size_t j = 1; j <= m; ++j) {
                uint64_t best = saturating_add(prev[j], w.deletion);
                const uint64_t insert = saturating_add(cur[j - 1], w.insertion);
                if (insert < best) {
                    best = insert;
                }
                const uint64_t replace =
                    a == s2[j - 1] ? prev[j - 1] : saturating_add(prev[j - 1], w.substitution);
                if (replace < best) {
                    best = replace;
                }
                cur[j] = best;
            }
            std::swap(prev, cur);
        }
    }
    return prev[m];
}

// Out of line: the table's construction is large, and most calls take the one-word paths of
// lev_bitparallel.
template <typename CharT>
[[gnu::noinline]] uint64_t myers_pattern_blocks(std::span<const CharT> pattern, std::span<const CharT> text) {
    const BlockMatchVectorTable<CharT> table(pattern);
#if defined(__SSE4_1__)
    // Below three words the wavefront's ramp and idle lanes cost more than it saves.
    if (table.blocks >= 3) {
        return myers_blocks_striped<CharT>(table, pattern.size(), text);
    }
#endif
    return myers_blocks<CharT>(table, pattern.size(), text);
}

}  // namespace lev_detail

// Unit-cost distance without affix stripping. When both sides fit in a word the longer one is the
// pattern, otherwise the shorter one (s1 on a tie either way).
template <typename CharT>
[[gnu::always_inline]] inline uint64_t lev_bitparallel(std::span<const CharT> s1, std::span<const CharT> s2) {
    if (s1.empty()) {
        return s2.size();
    }
    if (s2.empty()) {
        return s1.size();
    }
    // Each text element is one dependent step, so when both sides fit in a word the shorter one
    // is the text; otherwise the shorter one must be the pattern.
    const bool fits_word = std::max(s1.size(), s2.size()) <= 64;
    const bool s1_is_pattern = fits_word ? s1.size() >= s2.size() : s1.size() <= s2.size();
    const std::span<const CharT> pattern = s1_is_pattern ? s1 : s2;
    const std::span<const CharT> text = s1_is_pattern ? s2 : s1;
    const size_t k = pattern.size();
    if (k <= 64) {
        return with_word_match_vectors<CharT>(
            pattern, text, [&](auto mask_of) { return lev_detail::myers_word<CharT>(mask_of, k, text); });
    }
    return lev_detail::myers_pattern_blocks<CharT>(pattern, text);
}

// Byte form for callers that hold whole byte strings (BKTree on UTF-8).
inline uint64_t lev_bitparallel_u8(std::span<const uint8_t> s1, std::span<const uint8_t> s2) {
    return lev_bitparallel<uint8_t>(s1, s2);
}

// Weighted Levenshtein distance. Only (1, 1, 1) takes the bit-parallel path, on the middles left
// after the common affixes, which every optimal unit-cost alignment keeps.
template <typename CharT>
[[gnu::always_inline]] inline uint64_t lev_dist(std::span<const CharT> s1, std::span<const CharT> s2,
                                                const LevenshteinWeights& weights = {}) {
    if (weights.is_unit()) {
        const StrippedPair<CharT> middle = strip_common_affixes(s1, s2);
        return lev_bitparallel(middle.s1, middle.s2);
    }
    return lev_detail::weighted(s1, s2, weights);
}

}  // namespace velkarin
