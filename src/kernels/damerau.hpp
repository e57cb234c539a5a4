// Unrestricted Damerau-Levenshtein distance (Lowrance-Wagner) in memory linear in the second input.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "parallel/polled_runs.hpp"

namespace velkarin {

// Lowrance and Wagner's recurrence, exchanges with edits in between:
//   D(i, j) = min(D(i-1, j) + 1, D(i, j-1) + 1, D(i-1, j-1) + [a_i != b_j],
//                 D(k-1, l-1) + (i-k-1) + 1 + (j-l-1))
// with k the last row before i where a_k = b_j and l the last column before j where b_l = a_i.
// With unit costs an exchange with deletions and insertions both in between never beats
// substitutions over the same stretch (max(x, y) + 2 <= x + y + 1 once x, y >= 1), so, as Zhao and
// Sahni use it, only two forms of the last term can win, and neither needs an old row:
//   k = i-1:  D(i-2, l-1) + (j-l), two rows back;
//   l = j-1:  D(k-1, j-2) + (i-k), which column j kept when row k matched there.
template <typename CharT>
uint64_t damerau_dist(std::span<const CharT> s1, std::span<const CharT> s2) {
    const size_t n = s1.size();
    const size_t m = s2.size();
    if (n == 0) return m;
    if (m == 0) return n;

    std::vector<uint64_t> two_back(m + 1);
    std::vector<uint64_t> prev(m + 1);
    std::vector<uint64_t> cur(m + 1);
    // Per column j: the last row k whose element equals s2[j-1] (0 before any), and D(k-1, j-2).
    std::vector<size_t> match_row(m + 1, 0);
    std::vector<uint64_t> match_base(m + 1, 0);
    for (size_t j = 0; j <= m; ++j) {
        prev[j] = j;
    }
    const size_t run = parallel::elements_per_run(m);
    for (size_t begin = 0, end; begin < n; begin = end) {
        end = parallel::polled_run_end(begin, n, run);
        for (size_t i = begin + 1; i <= end; ++i) {
            const CharT a = s1[i - 1];
            cur[0] = i;
            size_t l = 0;  // last column of this row, before j, where s2[l-1] = a
            for (size_t j = 1; j <= m; ++j) {
                const CharT b = s2[j - 1];
                uint64_t v = std::min(prev[j] + 1, cur[j - 1] + 1);
                v = std::min(v, prev[j - 1] + (a == b ? 0 : 1));
                if (l != 0 && i >= 2 && s1[i - 2] == b) {
                    v = std::min(v, two_back[l - 1] + (j - l));
                }
                if (l != 0 && l == j - 1 && match_row[j] != 0) {
                    v = std::min(v, match_base[j] + (i - match_row[j]));
                }
                cur[j] = v;
                if (a == b) {
                    l = j;
                    if (j >= 2) {
                        match_row[j] = i;
                        match_base[j] = prev[j - 2];
                    }
                }
            }
            std::swap(two_back, prev);
            std::swap(prev, cur);
        }
    }
    return prev[m];
}

}  // namespace velkarin
