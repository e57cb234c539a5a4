// Dense-channel scores of a few source elements against every target vector of a pair at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "join/join_records.hpp"

namespace velkarin {

// The targets that carry a dense vector, in ascending index order. When all their vectors have
// one length they are also packed eight to a tile, so that one vector instruction advances eight
// independent sequential sums.
struct JoinDenseTargets {
    std::vector<uint32_t> targets;
    bool uniform = false;
    size_t length = 0;
    std::vector<float> tiles;

    static JoinDenseTargets pack(const JoinArray& target);
};

// out[row * targets.size() + position] = the f32 dot product of sources[row] with the vector of
// targets[position] over their shorter length, summed in index order from -0.0. Rows whose
// source is null are left untouched.
void score_dense_sources(const JoinDenseTargets& dense, const JoinArray& target,
                         std::span<const JoinDenseVector* const> sources, float* out);

}  // namespace velkarin
