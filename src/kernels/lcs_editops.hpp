// LCS edit script: deletions and insertions that keep one longest common subsequence.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "edit_scripts/records.hpp"
#include "kernels/common.hpp"
#include "kernels/edit_script_common.hpp"
#include "kernels/match_vectors.hpp"
#include "parallel/polled_runs.hpp"

namespace velkarin {

// The LCS table T of the middles is never materialised. Within column j it only ever steps by
// 0 or 1 from row to row, and the bit-parallel LCS state after j text elements holds exactly
// those steps: bit i is cleared when T[i+1][j] = T[i][j] + 1. Keeping that state for every column
// costs one bit per cell instead of eight bytes, and every comparison the backtracking makes
// between vertically adjacent cells is a single bit of it, so the script is the one the full
// table gives.
template <typename CharT>
std::vector<Editop> lcs_editops(std::span<const CharT> s1, std::span<const CharT> s2) {
    const auto middle = strip_common_affixes(s1, s2);
    const std::span<const CharT> a = middle.s1;
    const std::span<const CharT> b = middle.s2;
    const uint64_t prefix = middle.prefix;
    if (a.empty() || b.empty()) {
        return edit_script::empty_middle_script(prefix, a.size(), b.size());
    }

    const size_t words = edit_script::words_for_bits(a.size());
    const BlockMatchVectorTable<CharT> table(a);
    edit_script::ColumnStore columns(b.size(), 1, words);

    // Column 0 of T is all zeros: every step is 0, every bit set.
    const std::vector<uint64_t> column_zero(words, ~uint64_t{0});
    const uint64_t* prev = column_zero.data();
    BlockRowReader<CharT> reader(table);
    const size_t run = parallel::elements_per_run(words);
    for (size_t begin = 0, end; begin < b.size(); begin = end) {
        end = parallel::polled_run_end(begin, b.size(), run);
        for (size_t j = begin; j < end; ++j) {
            const uint64_t* pm = reader.row(b[j]);
            uint64_t* cur = columns.vector(j, 0);
            // Hyyrö: S' = (S + (S & M)) | (S & ~M), the addition carried across the words.
            uint64_t carry = 0;
            for (size_t k = 0; k < words; ++k) {
                const uint64_t u = prev[k] & pm[k];
                uint64_t sum = 0;
                const bool c1 = __builtin_add_overflow(prev[k], u, &sum);
                const bool c2 = __builtin_add_overflow(sum, carry, &sum);
                carry = (c1 || c2) ? 1 : 0;
                cur[k] = sum | (prev[k] & ~pm[k]);
            }
            prev = cur;
        }
    }

    // Bits above the pattern in the last word may hold carries; they are never counted or tested.
    uint64_t lcs = 0;
    for (size_t k = 0; k < words; ++k) {
        uint64_t cleared = ~prev[k];
        const size_t tail = a.size() % 64;
        if (k + 1 == words && tail != 0) {
            cleared &= (uint64_t{1} << tail) - 1;
        }
        lcs += static_cast<uint64_t>(std::popcount(cleared));
    }

    std::vector<Editop> ops;
    ops.reserve(a.size() + b.size() - 2 * lcs);
    uint64_t q = a.size();
    uint64_t s = b.size();
    while (q > 0 && s > 0) {
        if (edit_script::ColumnStore::bit(columns.vector(s - 1, 0), q - 1)) {
            // T[Q][S] = T[Q-1][S]
            ops.push_back(Editop{"delete", prefix + q - 1, prefix + s});
            --q;
        } else if (s == 1 || edit_script::ColumnStore::bit(columns.vector(s - 2, 0), q - 1)) {
            // T[Q][S-1] = T[Q-1][S-1]: the pair is part of the subsequence.
            --q;
            --s;
        } else {
            ops.push_back(Editop{"insert", prefix + q, prefix + s - 1});
            --s;
        }
    }
    edit_script::append_leftovers(ops, prefix, q, s);
    std::reverse(ops.begin(), ops.end());
    return ops;
}

}  // namespace velkarin
