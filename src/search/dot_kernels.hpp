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

}  // namespace velkarin
