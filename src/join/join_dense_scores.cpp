// Dense-channel scores of a few source elements against every target vector of a pair at once.
#include "join/join_dense_scores.hpp"

#include <algorithm>

#include "dense/dot_kernels.hpp"
#include "dense/tile_packing.hpp"

namespace velkarin {
namespace {

constexpr size_t kMaxRows = 4;

// Sources batched for one tile pass: their vectors, where each one's score row starts, how many
// are held, and the component count m they share.
struct RowGroup {
    const float* rows[kMaxRows];
    float* out[kMaxRows];
    size_t count = 0;
    size_t m = 0;
};

template <size_t Rows, size_t Tiles>
void score_tiles(const RowGroup& group, const JoinDenseTargets& dense, size_t first_tile) {
    const float* tiles[Tiles];
    // Tiles lie one after another, each holding length components for kTileLanes targets.
    const size_t tile_size = dense.length * kTileLanes;
    for (size_t t = 0; t < Tiles; ++t) tiles[t] = dense.tiles.data() + (first_tile + t) * tile_size;
    float scores[Rows][Tiles * kTileLanes];
    dot_tiles<Rows, Tiles>(group.rows, tiles, group.m, scores);
    const size_t first = first_tile * kTileLanes;
    // The last tile may hold fewer real targets than lanes; only real targets' columns reach the
    // output rows.
    const size_t columns = std::min(Tiles * kTileLanes, dense.targets.size() - first);
    for (size_t r = 0; r < Rows; ++r) std::copy_n(scores[r], columns, group.out[r] + first);
}

template <size_t Rows>
void score_group(const RowGroup& group, const JoinDenseTargets& dense) {
    // Two tiles per call where possible, then singles: five tiles are scored as 0-1, 2-3, then 4.
    const size_t tiles = tile_count(dense.targets.size());
    size_t t = 0;
    for (; t + 2 <= tiles; t += 2) score_tiles<Rows, 2>(group, dense, t);
    for (; t < tiles; ++t) score_tiles<Rows, 1>(group, dense, t);
}

void score_uniform(const RowGroup& group, const JoinDenseTargets& dense) {
    // Maps the run-time group size to a compile-time row count; callers never pass an empty group.
    switch (group.count) {
        case 4: return score_group<4>(group, dense);
        case 3: return score_group<3>(group, dense);
        case 2: return score_group<2>(group, dense);
        default: return score_group<1>(group, dense);
    }
}

}  // namespace

JoinDenseTargets JoinDenseTargets::pack(const JoinArray& target) {
    JoinDenseTargets dense;
    for (size_t t = 0; t < target.elements.size(); ++t) {
        if (target.elements[t].dense) dense.targets.push_back(static_cast<uint32_t>(t));
    }
    if (dense.targets.empty()) return dense;
    // Tiles need one component count for all targets, so packing happens only when every dense
    // target has the first one's length; otherwise scoring uses one dot product per pair.
    dense.length = target.elements[dense.targets[0]].dense->size();
    dense.uniform = std::all_of(dense.targets.begin(), dense.targets.end(),
                                [&](uint32_t t) { return target.elements[t].dense->size() == dense.length; });
    if (!dense.uniform) return dense;
    dense.tiles.resize(tile_count(dense.targets.size()) * dense.length * kTileLanes);
    // Copying every target vector once per pair is the serial work left before the sources run
    // in parallel: the tiles are packed on the pool too.
    pack_tiles(dense.targets.size(), dense.length,
               [&](size_t row) { return target.elements[dense.targets[row]].dense->data(); }, dense.tiles.data());
    return dense;
}

void score_dense_sources(const JoinDenseTargets& dense, const JoinArray& target,
                         std::span<const JoinDenseVector* const> sources, float* out) {
    // Each source owns a row of width floats in out at its own row index, one column per entry of
    // dense.targets; null sources are skipped and their rows left as they were.
    const size_t width = dense.targets.size();
    if (!dense.uniform) {
        for (size_t row = 0; row < sources.size(); ++row) {
            if (sources[row] == nullptr) continue;
            const JoinDenseVector& source = *sources[row];
            for (size_t position = 0; position < width; ++position) {
                const JoinDenseVector& vector = *target.elements[dense.targets[position]].dense;
                out[row * width + position] =
                    dot_sequential(source.data(), vector.data(), std::min(source.size(), vector.size()));
            }
        }
        return;
    }
    // Consecutive sources compared over the same number of components share each tile load.
    RowGroup group;
    for (size_t row = 0; row < sources.size(); ++row) {
        if (sources[row] == nullptr) continue;
        // A source shorter than the packed length uses only its own components.
        const size_t m = std::min(sources[row]->size(), dense.length);
        // A full group, or a change in m, is scored first, since one tile pass uses one m for all
        // its rows.
        if (group.count == kMaxRows || (group.count > 0 && group.m != m)) {
            score_uniform(group, dense);
            group.count = 0;
        }
        group.m = m;
        group.rows[group.count] = sources[row]->data();
        group.out[group.count] = out + row * width;
        ++group.count;
    }
    // Scores the sources still held once the loop ends.
    if (group.count > 0) score_uniform(group, dense);
}

}  // namespace velkarin
