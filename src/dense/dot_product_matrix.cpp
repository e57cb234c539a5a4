// Dot products of every row of one dense matrix with every row of another, on the thread pool.
#include "dense/dot_product_matrix.hpp"

#include <algorithm>
#include <limits>
#include <new>

#include "dense/dot_kernels.hpp"
#include "dense/tile_packing.hpp"
#include "parallel/for_ranges.hpp"
#include "parallel/parts.hpp"

namespace velkarin {
namespace {

constexpr size_t kRowBlock = 4;   // left-hand rows per kernel call, and per part of the pool
constexpr size_t kTilesPerCall = 2;

struct PackedRows {
    std::vector<float> values;
    size_t tiles = 0;
    size_t m = 0;
    const float* tile(size_t t) const { return values.data() + t * m * kTileLanes; }
};

PackedRows pack_rows(const DenseRows& b, size_t m) {
    PackedRows packed;
    packed.m = m;
    packed.tiles = tile_count(b.size());
    packed.values.resize(packed.tiles * m * kTileLanes);
    pack_tiles(b.size(), m, [&](size_t row) { return b.row(row).data(); }, packed.values.data());
    return packed;
}

template <size_t Rows, size_t Tiles>
void score_block(const float* const* a_rows, const PackedRows& packed, size_t first_tile, size_t nc,
                 float* const* out_rows) {
    const float* tiles[Tiles];
    for (size_t t = 0; t < Tiles; ++t) tiles[t] = packed.tile(first_tile + t);
    float scores[Rows][Tiles * kTileLanes];
    dot_tiles<Rows, Tiles>(a_rows, tiles, packed.m, scores);
    const size_t first_column = first_tile * kTileLanes;
    const size_t columns = std::min(Tiles * kTileLanes, nc - first_column);
    for (size_t r = 0; r < Rows; ++r) std::copy_n(scores[r], columns, out_rows[r] + first_column);
}

template <size_t Rows>
void score_rows(const float* const* a_rows, const PackedRows& packed, size_t tile_begin, size_t tile_end, size_t nc,
                float* const* out_rows) {
    size_t t = tile_begin;
    for (; t + kTilesPerCall <= tile_end; t += kTilesPerCall) {
        score_block<Rows, kTilesPerCall>(a_rows, packed, t, nc, out_rows);
    }
    for (; t < tile_end; ++t) score_block<Rows, 1>(a_rows, packed, t, nc, out_rows);
}

void score_row_block(const float* const* a_rows, size_t rows, const PackedRows& packed, size_t tile_begin,
                     size_t tile_end, size_t nc, float* const* out_rows) {
    switch (rows) {
        case 4: return score_rows<4>(a_rows, packed, tile_begin, tile_end, nc, out_rows);
        case 3: return score_rows<3>(a_rows, packed, tile_begin, tile_end, nc, out_rows);
        case 2: return score_rows<2>(a_rows, packed, tile_begin, tile_end, nc, out_rows);
        default: return score_rows<1>(a_rows, packed, tile_begin, tile_end, nc, out_rows);
    }
}

// Every row of `a` has one length and every row of `b` another: one packing of `b` serves all cells.
void uniform_matrix(const DenseRows& a, const DenseRows& b, float* out) {
    const size_t nq = a.size();
    const size_t nc = b.size();
    const size_t m = std::min(a.row_length(0), b.row_length(0));
    const PackedRows packed = pack_rows(b, m);
    parallel::for_parts(nq, kRowBlock, 0, [&](size_t first, size_t last) {
        const size_t rows = last - first;
        const float* a_rows[kRowBlock];
        float* out_rows[kRowBlock];
        for (size_t r = 0; r < rows; ++r) {
            a_rows[r] = a.row(first + r).data();
            out_rows[r] = out + (first + r) * nc;
        }
        score_row_block(a_rows, rows, packed, 0, packed.tiles, nc, out_rows);
    });
}

// Rows of several lengths: each cell on its own, over the shorter of its two rows.
void ragged_matrix(const DenseRows& a, const DenseRows& b, float* out) {
    const size_t nc = b.size();
    parallel::for_ranges(a.size(), 1, [&](size_t begin, size_t end) {
        for (size_t i = begin; i != end; ++i) {
            const auto row = a.row(i);
            for (size_t j = 0; j < nc; ++j) {
                const auto other = b.row(j);
                out[i * nc + j] = dot_sequential(row.data(), other.data(), std::min(row.size(), other.size()));
            }
        }
    });
}

}  // namespace

std::vector<float> dot_product_matrix(const DenseRows& a, const DenseRows& b) {
    if (a.size() == 0 || b.size() == 0) return {};
    // Both sides fit in memory, but their product need not fit in a size_t.
    if (a.size() > std::numeric_limits<size_t>::max() / b.size()) throw std::bad_alloc();
    std::vector<float> out(a.size() * b.size());
    if (!a.first_ragged_row() && !b.first_ragged_row()) {
        uniform_matrix(a, b, out.data());
    } else {
        ragged_matrix(a, b, out.data());
    }
    return out;
}

}  // namespace velkarin
