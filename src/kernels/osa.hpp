// Optimal string alignment distance: edit distance with adjacent exchanges, each pair edited once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "parallel/polled_runs.hpp"

namespace velkarin {

template <typename CharT>
uint64_t osa_dist(std::span<const CharT> s1, std::span<const CharT> s2) {
    const size_t n = s1.size();
    const size_t m = s2.size();
    if (n == 0) return m;
    if (m == 0) return n;

    // Rows i - 2, i - 1 and i of the table; rotated, never copied.
    std::vector<uint64_t> before_prev(m + 1, 0);
    std::vector<uint64_t> prev(m + 1);
    std::vector<uint64_t> cur(m + 1, 0);
    for (size_t j = 0; j <= m; ++j) prev[j] = j;

    const size_t run = parallel::elements_per_run(m);
    for (size_t begin = 0, end; begin < n; begin = end) {
        end = parallel::polled_run_end(begin, n, run);
        for (size_t i = begin + 1; i <= end; ++i) {
            const CharT a = s1[i - 1];
            cur[0] = i;
            for (size_t j = 1; j <= m; ++j) {
                const uint64_t cost = a == s2[j - 1] ? 0 : 1;
                // D(i, j) = min(D(i-1, j-1) + cost, D(i, j-1) + 1, D(i-1, j) + 1), and
                // D(i, j) = min(D(i, j), D(i-2, j-2) + cost) when s1[i-2..i) and s2[j-2..j) are exchanged.
                uint64_t v = std::min(prev[j - 1] + cost, std::min(cur[j - 1] + 1, prev[j] + 1));
                if (i >= 2 && j >= 2 && a == s2[j - 2] && s1[i - 2] == s2[j - 1]) {
                    v = std::min(before_prev[j - 2] + cost, v);
                }
                cur[j] = v;
            }
            std::swap(before_prev, prev);
            std::swap(prev, cur);
        }
    }
    return prev[m];
}

}  // namespace velkarin
