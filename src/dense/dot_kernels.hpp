// Float32 dot products summed in index order from -0.0, vectorised across output cells so that every
// cell keeps that exact order of additions.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace velkarin {

// Rows of the right-hand matrix are packed eight at a time, element k of lane j at tile[k * 8 + j],
// so that one vector load gives element k of eight different rows.
inline constexpr size_t kTileLanes = 8;

// Sum of a[k] * b[k] over k < n: each product and each addition rounded to f32, the sum starting
// from -0.0 (an empty product sums to -0.0) and taking the products in index order.
inline float dot_sequential(const float* a, const float* b, size_t n) {
    float sum = -0.0f;
    for (size_t k = 0; k < n; ++k) sum += a[k] * b[k];
    return sum;
}

// Packs up to eight rows of `m` floats into one tile; lanes without a row are zero.
template <class RowAt>
void pack_tile(RowAt&& row_at, size_t row_count, size_t m, float* tile) {
    for (size_t lane = 0; lane < kTileLanes; ++lane) {
        if (lane < row_count) {
            const float* row = row_at(lane);
            for (size_t k = 0; k < m; ++k) tile[k * kTileLanes + lane] = row[k];
        } else {
            for (size_t k = 0; k < m; ++k) tile[k * kTileLanes + lane] = 0.0f;
        }
    }
}

// Scores of `Rows` left-hand rows against the rows packed in `Tiles` tiles, over the first `m`
// elements: out[r][t * 8 + j] = dot_sequential(a[r], row j of tile t, m). Every lane is an
// independent sequential sum, so the vector and the scalar paths give the same bits.
template <size_t Rows, size_t Tiles>
void dot_tiles(const float* const* a, const float* const* tiles, size_t m, float (*out)[Tiles * kTileLanes]) {
#if defined(__AVX2__)
    __m256 acc[Rows][Tiles];
    for (size_t r = 0; r < Rows; ++r) {
        for (size_t t = 0; t < Tiles; ++t) acc[r][t] = _mm256_set1_ps(-0.0f);
    }
    for (size_t k = 0; k < m; ++k) {
        __m256 column[Tiles];
        for (size_t t = 0; t < Tiles; ++t) column[t] = _mm256_loadu_ps(tiles[t] + k * kTileLanes);
        for (size_t r = 0; r < Rows; ++r) {
            const __m256 element = _mm256_broadcast_ss(a[r] + k);
            for (size_t t = 0; t < Tiles; ++t) {
                acc[r][t] = _mm256_add_ps(acc[r][t], _mm256_mul_ps(element, column[t]));
            }
        }
    }
    for (size_t r = 0; r < Rows; ++r) {
        for (size_t t = 0; t < Tiles; ++t) _mm256_storeu_ps(out[r] + t * kTileLanes, acc[r][t]);
    }
#else
    for (size_t r = 0; r < Rows; ++r) {
        for (size_t j = 0; j < Tiles * kTileLanes; ++j) out[r][j] = -0.0f;
    }
    for (size_t k = 0; k < m; ++k) {
        for (size_t r = 0; r < Rows; ++r) {
            const float element = a[r][k];
            for (size_t t = 0; t < Tiles; ++t) {
                const float* column = tiles[t] + k * kTileLanes;
                for (size_t j = 0; j < kTileLanes; ++j) out[r][t * kTileLanes + j] += element * column[j];
            }
        }
    }
#endif
}

#if defined(__AVX2__)
// columns[i] = (rows[0][k + i], ..., rows[7][k + i]) for i < 8. Each register is loaded as two
// halves, four elements of row j below four of row j + 4, so that one 4x4 transpose per 128-bit
// lane finishes the job: sixteen shuffles instead of the twenty-four of a whole 8x8 transpose,
// since the halves go in through inserts that any vector port runs.
inline void load_columns_8x8(const float* const* rows, size_t k, __m256* columns) {
    __m256 halves[8];
    for (size_t j = 0; j < 4; ++j) {
        halves[j] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(rows[j] + k)), _mm_loadu_ps(rows[j + 4] + k), 1);
        halves[j + 4] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(rows[j] + k + 4)),
                                             _mm_loadu_ps(rows[j + 4] + k + 4), 1);
    }
    for (size_t h = 0; h < 2; ++h) {
        const __m256* block = halves + 4 * h;
        const __m256 low01 = _mm256_unpacklo_ps(block[0], block[1]);
        const __m256 high01 = _mm256_unpackhi_ps(block[0], block[1]);
        const __m256 low23 = _mm256_unpacklo_ps(block[2], block[3]);
        const __m256 high23 = _mm256_unpackhi_ps(block[2], block[3]);
        columns[4 * h + 0] = _mm256_shuffle_ps(low01, low23, _MM_SHUFFLE(1, 0, 1, 0));
        columns[4 * h + 1] = _mm256_shuffle_ps(low01, low23, _MM_SHUFFLE(3, 2, 3, 2));
        columns[4 * h + 2] = _mm256_shuffle_ps(high01, high23, _MM_SHUFFLE(1, 0, 1, 0));
        columns[4 * h + 3] = _mm256_shuffle_ps(high01, high23, _MM_SHUFFLE(3, 2, 3, 2));
    }
}
#endif

// For 8 * kGroups rows at once (any addresses) and one query of `m` floats: dots[j] =
// dot_sequential(rows[j], q, m) when `kDots`, and squares[j] = dot_sequential(rows[j], rows[j], m)
// when `kSquares` (`q` is then unused and may be null). The lanes are independent sequential sums,
// so they give the bits of the one-row loop; several groups keep several chains of additions in
// flight, since one chain waits on each addition's latency. The rows of the next call, `upcoming`
// when not null, are fetched into the cache meanwhile, one line of each every other step.
template <size_t kGroups, bool kDots, bool kSquares>
void lane_sums(const float* const* rows, const float* q, size_t m, float* dots, float* squares,
               [[maybe_unused]] const float* const* upcoming = nullptr) {
    size_t k = 0;
#if defined(__AVX2__)
    // Eight elements of each row per step, turned into eight columns of one element per row.
    __m256 dot[kGroups];
    __m256 square[kGroups];
    for (size_t g = 0; g < kGroups; ++g) dot[g] = square[g] = _mm256_set1_ps(-0.0f);
    for (; k + kTileLanes <= m; k += kTileLanes) {
        if (upcoming != nullptr && k % (2 * kTileLanes) == 0) {
            // One cache line of 16 floats per row every other step.
            for (size_t j = 0; j < kGroups * kTileLanes; ++j) {
                _mm_prefetch(reinterpret_cast<const char*>(upcoming[j] + k), _MM_HINT_T0);
            }
        }
        __m256 columns[kGroups][kTileLanes];
        for (size_t g = 0; g < kGroups; ++g) {
            load_columns_8x8(rows + g * kTileLanes, k, columns[g]);
        }
        for (size_t i = 0; i < kTileLanes; ++i) {
            for (size_t g = 0; g < kGroups; ++g) {
                if constexpr (kDots) {
                    dot[g] = _mm256_add_ps(dot[g], _mm256_mul_ps(columns[g][i], _mm256_set1_ps(q[k + i])));
                }
                if constexpr (kSquares) {
                    square[g] = _mm256_add_ps(square[g], _mm256_mul_ps(columns[g][i], columns[g][i]));
                }
            }
        }
    }
    for (size_t g = 0; g < kGroups; ++g) {
        if constexpr (kDots) _mm256_storeu_ps(dots + g * kTileLanes, dot[g]);
        if constexpr (kSquares) _mm256_storeu_ps(squares + g * kTileLanes, square[g]);
    }
#else
    for (size_t j = 0; j < kGroups * kTileLanes; ++j) {
        if constexpr (kDots) dots[j] = -0.0f;
        if constexpr (kSquares) squares[j] = -0.0f;
    }
#endif
    for (; k < m; ++k) {
        for (size_t j = 0; j < kGroups * kTileLanes; ++j) {
            const float value = rows[j][k];
            if constexpr (kDots) dots[j] += value * q[k];
            if constexpr (kSquares) squares[j] += value * value;
        }
    }
}

}  // namespace velkarin
