// Pattern match masks of the bit-parallel kernels: for every element value, the pattern positions
// that hold it, one 64-bit word per block of 64 positions.
#pragma once

#include <absl/container/flat_hash_map.h>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace velkarin {


// One-word table for a pattern of at most 64 elements. Values below 256 have a word each; wider
// values live in a map that stays empty (and unallocated) unless the pattern holds one.
template <typename CharT>
class MatchVectorTable {
public:
    MatchVectorTable() = default;

    explicit MatchVectorTable(std::span<const CharT> pattern) {
        // One allocation instead of a rehash at every doubling.
        const size_t wide = static_cast<size_t>(
            std::count_if(pattern.begin(), pattern.end(), [](CharT c) { return c >= 256; }));
        if (wide != 0) {
            wide_.reserve(wide);
        }
        for (size_t i = 0; i < pattern.size(); ++i) {
            insert(pattern[i], i);
        }
    }

    void insert(CharT value, size_t pos) {
        const uint64_t bit = uint64_t{1} << (pos % 64);
        if (value < 256) {
            low_[static_cast<size_t>(value)] |= bit;
        } else {
            wide_[value] |= bit;
        }
    }

    uint64_t get(CharT value) const noexcept {
        if (value < 256) {
            return low_[static_cast<size_t>(value)];
        }
        return get_wide(value);
    }

    // Only for values of 256 and above; callers that know the map is empty skip the lookup.
    uint64_t get_wide(CharT value) const noexcept {
        const auto it = wide_.find(value);
        return it == wide_.end() ? 0 : it->second;
    }

    bool has_wide() const noexcept { return !wide_.empty(); }

    const std::array<uint64_t, 256>& low() const noexcept { return low_; }

private:
    std::array<uint64_t, 256> low_{};
    absl::flat_hash_map<CharT, uint64_t> wide_;
};

// Bytes need no map: the dense table covers every value.
template <>
class MatchVectorTable<uint8_t> {
public:
    MatchVectorTable() = default;

    explicit MatchVectorTable(std::span<const uint8_t> pattern) {
        for (size_t i = 0; i < pattern.size(); ++i) {
            insert(pattern[i], i);
        }
    }

    void insert(uint8_t value, size_t pos) noexcept { low_[value] |= uint64_t{1} << (pos % 64); }

    uint64_t get(uint8_t value) const noexcept { return low_[value]; }

    static constexpr bool has_wide() noexcept { return false; }

    const std::array<uint64_t, 256>& low() const noexcept { return low_; }

private:
    std::array<uint64_t, 256> low_{};
};

// A pattern of at most 16 elements held in vector registers: the mask of a value comes from
// comparing it with every position at once. For a short pair this beats clearing and filling the
// 256-word table (which costs more than the whole scan), and for wide values it replaces a hash
// lookup per text element by a few vector instructions.
template <typename CharT>
class ShortMatchVectors {
public:
    static constexpr size_t kMaxLength = 16;

    explicit ShortMatchVectors(std::span<const CharT> pattern) noexcept
        : valid_((uint64_t{1} << pattern.size()) - 1) {
        std::memcpy(elements_, pattern.data(), pattern.size() * sizeof(CharT));
#if defined(__AVX2__)
        for (size_t i = 0; i < kVectors; ++i) {
            vectors_[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(elements_) + i);
        }
#endif
    }

    uint64_t get(CharT value) const noexcept {
        uint64_t mask = 0;
#if defined(__AVX2__)
        if constexpr (sizeof(CharT) == 1) {
            const __m128i equal = _mm_cmpeq_epi8(_mm256_castsi256_si128(vectors_[0]),
                                                 _mm_set1_epi8(static_cast<char>(value)));
            mask = static_cast<uint32_t>(_mm_movemask_epi8(equal));
        } else if constexpr (sizeof(CharT) == 4) {
            const __m256i probe = _mm256_set1_epi32(static_cast<int>(value));
            for (size_t i = 0; i < kVectors; ++i) {
                const __m256 equal = _mm256_castsi256_ps(_mm256_cmpeq_epi32(vectors_[i], probe));
                mask |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_ps(equal))) << (8 * i);
            }
        } else {
            const __m256i probe = _mm256_set1_epi64x(static_cast<long long>(value));
            for (size_t i = 0; i < kVectors; ++i) {
                const __m256d equal = _mm256_castsi256_pd(_mm256_cmpeq_epi64(vectors_[i], probe));
                mask |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_pd(equal))) << (4 * i);
            }
        }
#else
        for (size_t i = 0; i < kMaxLength; ++i) {
            mask |= static_cast<uint64_t>(elements_[i] == value) << i;
        }
#endif
        // Padding positions hold 0 and would match the value 0.
        return mask & valid_;
    }

private:
    static constexpr size_t kVectors = (kMaxLength * sizeof(CharT) + 31) / 32;
    // Zero padding up to whole vectors, so the loads never leave the array.
    CharT elements_[kVectors * 32 / sizeof(CharT)] = {};
#if defined(__AVX2__)
    __m256i vectors_[kVectors];
#endif
    uint64_t valid_;
};

// Whether a pattern of `pattern_length` elements is matched by ShortMatchVectors. For bytes, past 64
// text elements the dense table's one load per element wins back its clearing; for wide values the
// alternative is a hash lookup per element, which never wins.
template <typename CharT>
constexpr bool use_short_match_vectors(size_t pattern_length, size_t text_length) noexcept {
    if (pattern_length > ShortMatchVectors<CharT>::kMaxLength) {
        return false;
    }
    return sizeof(CharT) > 1 || text_length <= 64;
}

// Multi-word table for a pattern of any length (used above 64 elements).
template <typename CharT>
class BlockMatchVectorTable {
public:
    size_t blocks = 0;

    BlockMatchVectorTable() = default;

    explicit BlockMatchVectorTable(std::span<const CharT> pattern)
        : blocks((pattern.size() + 63) / 64), dense_rows_(256 * blocks, 0) {
        if constexpr (sizeof(CharT) > 1) {
            const size_t wide = static_cast<size_t>(
                std::count_if(pattern.begin(), pattern.end(), [](CharT c) { return c >= 256; }));
            // Row 0 of the wide rows is the zero row that absent values read.
            wide_rows_.assign(blocks, 0);
            if (wide != 0) {
                hashed_rows_.reserve(wide);
            }
        }
        for (size_t i = 0; i < pattern.size(); ++i) {
            const CharT value = pattern[i];
            const uint64_t bit = uint64_t{1} << (i % 64);
            if (value < 256) {
                dense_rows_[static_cast<size_t>(value) * blocks + i / 64] |= bit;
            } else {
                insert_block_mask_row(value)[i / 64] |= bit;
            }
        }
    }

    // The `blocks` words of `value`; an absent wide value reads the zero row.
    const uint64_t* row(CharT value) const noexcept {
        if (value < 256) {
            return dense_rows_.data() + static_cast<size_t>(value) * blocks;
        }
        if constexpr (sizeof(CharT) > 1) {
            if (hashed_rows_.empty()) {
                return wide_rows_.data();
            }
            const auto it = hashed_rows_.find(value);
            return wide_rows_.data() + (it == hashed_rows_.end() ? 0 : it->second);
        }
        return nullptr;
    }

    uint64_t get(CharT value, size_t block) const noexcept { return row(value)[block]; }

    bool has_wide() const noexcept { return !hashed_rows_.empty(); }

private:
    // The row of a value of 256 or more, made of `blocks` zero words on its first occurrence. Only
    // called while the table is built: the pointer lasts until the next new row, which may move
    // the rows.
    uint64_t* insert_block_mask_row(CharT value) {
        auto [it, inserted] = hashed_rows_.try_emplace(value, wide_rows_.size());
        if (inserted) {
            wide_rows_.resize(wide_rows_.size() + blocks, 0);
        }
        return wide_rows_.data() + it->second;
    }

    // 256 rows of `blocks` words, value by value, so one value's row is contiguous.
    std::vector<uint64_t> dense_rows_;
    // Values of 256 and more: the offset of their row in `wide_rows_`, all rows in one allocation.
    absl::flat_hash_map<CharT, size_t> hashed_rows_;
    std::vector<uint64_t> wide_rows_;
};

}  // namespace velkarin
