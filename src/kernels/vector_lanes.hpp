// Up to eight four-byte elements read into a vector register without reading past their end.
#pragma once

#if defined(__AVX2__)
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace velkarin {

// Lanes 0 to count - 1 all ones, the others zero.
inline __m256i live_u32_lanes(size_t count) noexcept {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(count)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// The first min(count, 8) elements, zero in the lanes past `count`: a whole vector is one plain
// load, a partial one is read under a lane mask, which reads nothing past the end.
inline __m256i load_u32_lanes(const uint32_t* from, size_t count) noexcept {
    if (count >= 8) return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
    return _mm256_maskload_epi32(reinterpret_cast<const int*>(from), live_u32_lanes(count));
}

}  // namespace velkarin
#endif
