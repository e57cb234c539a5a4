// Right-hand rows packed eight to a tile for the dot kernels, the tiles copied on the thread pool.
#pragma once

#include <algorithm>
#include <cstddef>

#include "dense/dot_kernels.hpp"
#include "parallel/parts.hpp"

namespace velkarin {

// Tiles that hold `rows` rows.
constexpr size_t tile_count(size_t rows) noexcept { return parallel::part_count(rows, kTileLanes); }

// Tiles packed by one part of the pool: copying one is too short to be a part of its own.
inline constexpr size_t kTilesPerPackingPart = 64;

// Packs rows [0, rows) of `m` floats each, row i at row_at(i), into tile_count(rows) tiles of
// m * kTileLanes floats back to back at `out`; the lanes past the last row are zero.
template <class RowAt>
void pack_tiles(size_t rows, size_t m, const RowAt& row_at, float* out) {
    parallel::for_parts(rows, kTileLanes * kTilesPerPackingPart, 0, [&](size_t begin, size_t end) {
        for (size_t first = begin; first < end; first += kTileLanes) {
            pack_tile([&](size_t lane) { return row_at(first + lane); }, std::min(kTileLanes, end - first), m,
                      out + first * m);
        }
    });
}

}  // namespace velkarin
