// Unrestricted Damerau-Levenshtein distance (Lowrance-Wagner): exchanges with edits in between.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <span>

namespace velkarin {

namespace damerau_detail {

// For each element value seen in s1 so far, the 1-based row of its last occurrence; 0 when unseen.
template <typename CharT>
class LastRowMap {
public:
    uint64_t get(CharT value) const {
        const auto it = rows_.find(value);
        return it == rows_.end() ? 0 : it->second;
    }
    void set(CharT value, uint64_t row) { rows_[value] = row; }

private:
    absl::flat_hash_map<CharT, uint64_t> rows_;
};

// Bytes index a dense table directly.
template <>
class LastRowMap<uint8_t> {
public:
    uint64_t get(uint8_t value) const { return rows_[value]; }
    void set(uint8_t value, uint64_t row) { rows_[value] = row; }

private:
    std::array<uint64_t, 256> rows_{};
};

struct FreeDeleter {
    void operator()(uint64_t* p) const noexcept { std::free(p); }
};

// The table grows with the product of the lengths, so long inputs can ask for more memory than
// exists, or for a byte count that does not even fit size_t. Both must end in std::bad_alloc, never
// in a wrapped size or an abort; calloc reports failure by returning null on every allocator,
// instrumented ones included, where a failing operator new may terminate instead of throwing.
inline std::unique_ptr<uint64_t, FreeDeleter> allocate_table(size_t rows, size_t cols) {
    size_t cells = 0;
    size_t bytes = 0;
    if (__builtin_mul_overflow(rows, cols, &cells) ||
        __builtin_mul_overflow(cells, sizeof(uint64_t), &bytes)) {
        throw std::bad_alloc();
    }
    auto* p = static_cast<uint64_t*>(std::calloc(cells, sizeof(uint64_t)));
    if (p == nullptr) throw std::bad_alloc();
    return std::unique_ptr<uint64_t, FreeDeleter>(p);
}

}  // namespace damerau_detail

template <typename CharT>
uint64_t damerau_dist(std::span<const CharT> s1, std::span<const CharT> s2) {
    const size_t n = s1.size();
    const size_t m = s2.size();
    if (n == 0) return m;
    if (m == 0) return n;

    size_t rows = 0;
    size_t cols = 0;
    if (__builtin_add_overflow(n, size_t{2}, &rows) || __builtin_add_overflow(m, size_t{2}, &cols)) {
        throw std::bad_alloc();
    }
    const auto storage = damerau_detail::allocate_table(rows, cols);
    uint64_t* const table = storage.get();
    // Cell [r][c] holds the distance between s1[0, r - 1) and s2[0, c - 1); row 0 and column 0 are
    // sentinels that no candidate can win with.
    auto at = [table, cols](size_t r, size_t c) -> uint64_t& { return table[r * cols + c]; };

    const uint64_t big = static_cast<uint64_t>(n) + static_cast<uint64_t>(m);
    at(0, 0) = big;
    for (size_t i = 0; i <= n; ++i) {
        at(i + 1, 0) = big;
        at(i + 1, 1) = i;
    }
    for (size_t j = 0; j <= m; ++j) {
        at(0, j + 1) = big;
        at(1, j + 1) = j;
    }

    damerau_detail::LastRowMap<CharT> last_row;
    for (size_t i = 1; i <= n; ++i) {
        const CharT a = s1[i - 1];
        size_t db = 0;  // last column of this row where s1[i - 1] matched
        for (size_t j = 1; j <= m; ++j) {
            const uint64_t k = last_row.get(s2[j - 1]);
            const size_t l = db;
            const uint64_t cost = a == s2[j - 1] ? 0 : 1;
            uint64_t v = std::min(at(i + 1, j) + 1, at(i, j) + cost);
            v = std::min(at(i, j + 1) + 1, v);
            // D(i, j) = min(D(k - 1, l - 1) + (i - k - 1) + 1 + (j - l - 1), ...): exchange the pair,
            // deleting what lies between in s1 and inserting what lies between in s2.
            // k comes from a finished row and l from an earlier column, so k < i and l < j.
            if (k != 0 && l != 0) {
                v = std::min(at(k, l) + (i - k - 1) + 1 + (j - l - 1), v);
            }
            at(i + 1, j + 1) = v;
            if (cost == 0) db = j;
        }
        last_row.set(a, i);
    }
    return at(n + 1, m + 1);
}

}  // namespace velkarin
