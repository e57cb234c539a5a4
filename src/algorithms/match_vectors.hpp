// Pattern match masks of the bit-parallel kernels: for every element value, the pattern positions
// that hold it, one 64-bit word per block of 64 positions.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <array>
#include <cstddef>
#include <cstdint>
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

template <typename CharT>
using HashedRows = absl::flat_hash_map<CharT, std::vector<uint64_t>>;

// The row of `value` in `hashed_rows`, created as `blocks` zero words on its first occurrence.
// Only called while a table is built; a row's storage never moves once made, even when the map
// grows, because the map moves the vector and not its buffer.
template <typename CharT>
std::vector<uint64_t>& insert_block_mask_row(HashedRows<CharT>& hashed_rows, CharT value,
                                             size_t blocks) {
    auto [it, inserted] = hashed_rows.try_emplace(value);
    if (inserted) {
        it->second.assign(blocks, 0);
    }
    return it->second;
}

// Multi-word table for a pattern of any length (used above 64 elements).
template <typename CharT>
struct BlockMatchVectorTable {
    size_t blocks = 0;
    // 256 rows of `blocks` words, value by value, so one value's row is contiguous.
    std::vector<uint64_t> dense_rows;
    HashedRows<CharT> hashed_rows;
    std::vector<uint64_t> zero_row;

    BlockMatchVectorTable() = default;

    explicit BlockMatchVectorTable(std::span<const CharT> pattern)
        : blocks((pattern.size() + 63) / 64), dense_rows(256 * blocks, 0) {
        if constexpr (sizeof(CharT) > 1) {
            zero_row.assign(blocks, 0);
        }
        for (size_t i = 0; i < pattern.size(); ++i) {
            const CharT value = pattern[i];
            const uint64_t bit = uint64_t{1} << (i % 64);
            if (value < 256) {
                dense_rows[static_cast<size_t>(value) * blocks + i / 64] |= bit;
            } else {
                insert_block_mask_row(hashed_rows, value, blocks)[i / 64] |= bit;
            }
        }
    }

    // The `blocks` words of `value`; an absent wide value reads as zero_row.
    const uint64_t* row(CharT value) const noexcept {
        if (value < 256) {
            return dense_rows.data() + static_cast<size_t>(value) * blocks;
        }
        if constexpr (sizeof(CharT) > 1) {
            if (hashed_rows.empty()) {
                return zero_row.data();
            }
            const auto it = hashed_rows.find(value);
            return it == hashed_rows.end() ? zero_row.data() : it->second.data();
        }
        return nullptr;
    }

    uint64_t get(CharT value, size_t block) const noexcept { return row(value)[block]; }
};

}  // namespace velkarin
