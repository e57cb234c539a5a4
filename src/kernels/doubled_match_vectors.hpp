// Pattern masks with two bits per position, for a pattern of 9 to 16 code points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "kernels/match_vectors.hpp"

namespace velkarin {

#if defined(__AVX2__)
// A pattern of 9 to 16 four-byte elements compared with a value in one pass: the comparisons of its
// two vectors are packed into sixteen 16-bit lanes before one mask is taken, so position j holds the
// two bits 2j and 2j + 1 of the mask. A kernel that only isolates, clears and counts positions reads
// such masks through a window of two bits per position; the pack costs less than the second mask
// and the shift that would join two.
class DoubledMatchVectors {
public:
    static constexpr size_t kMinLength = 9;
    static constexpr size_t kMaxLength = 16;

    static constexpr bool suits(size_t pattern_length) noexcept {
        return pattern_length >= kMinLength && pattern_length <= kMaxLength;
    }

    explicit DoubledMatchVectors(std::span<const uint32_t> pattern) noexcept {
        const __m256i first = load_pattern_lanes(pattern, 0);
        const __m256i second = load_pattern_lanes(pattern, 1);
        // The pack works within 128-bit halves: pairing positions 0-3 with 8-11 and 4-7 with 12-15
        // puts its output in the order of the positions.
        low_quarters_ = _mm256_permute2x128_si256(first, second, 0x20);
        high_quarters_ = _mm256_permute2x128_si256(first, second, 0x31);
    }

    uint64_t get(uint32_t value) const noexcept {
        const __m256i probe = _mm256_set1_epi32(static_cast<int>(value));
        const __m256i packed = _mm256_packs_epi32(_mm256_cmpeq_epi32(low_quarters_, probe),
                                                  _mm256_cmpeq_epi32(high_quarters_, probe));
        return static_cast<uint32_t>(_mm256_movemask_epi8(packed));
    }

private:
    __m256i low_quarters_;   // positions 0-3 and 8-11
    __m256i high_quarters_;  // positions 4-7 and 12-15
};
#endif

}  // namespace velkarin
