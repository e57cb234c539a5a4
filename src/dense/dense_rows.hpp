// Dense float32 rows in one allocation: ragged rows back to back, and the uniform rows x dim block.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "dense/large_page_floats.hpp"

namespace velkarin {

// One embedding, a query embedding or one row of a matrix argument.
using DenseVector = std::vector<float>;

// Rows that may differ in length, stored back to back: row i is values[offsets[i], offsets[i+1]).
struct DenseRows {
    std::vector<float> values;
    std::vector<uint64_t> offsets{0};

    size_t size() const { return offsets.size() - 1; }
    size_t row_length(size_t i) const { return static_cast<size_t>(offsets[i + 1] - offsets[i]); }
    std::span<const float> row(size_t i) const {
        return {values.data() + offsets[i], row_length(i)};
    }
    // The first row whose length differs from row 0's; nothing when every row has the same length.
    std::optional<size_t> first_ragged_row() const {
        for (size_t i = 1; i < size(); ++i) {
            if (row_length(i) != row_length(0)) return i;
        }
        return std::nullopt;
    }
};

// `rows` rows of `dim` floats each, row-major in one contiguous block: the embeddings of an index,
// made by `EmbeddingBlockBuilder`.
struct EmbeddingBlock {
    LargePageFloats values;
    uint64_t rows = 0;
    uint64_t dim = 0;
    // One per row once the owner has worked them out (`row_norms`); empty before.
    std::vector<float> norms;

    std::span<const float> row(uint64_t i) const { return {values.data() + i * dim, static_cast<size_t>(dim)}; }
};

// The f32 nearest to an f64. Magnitudes from the largest float plus half its last step upwards
// (0x1.ffffffp127) round to infinity; spelt out so that no out-of-range conversion is left to the
// compiler. Such a magnitude is converted as the largest double below that bound, which gives the
// largest float, and then steps to the next bit pattern, infinity of the same sign. The test is
// on the bits (NaN's are above infinity's and pass unchanged), so a loop of conversions has no
// branch and runs on vector lanes: a floating-point comparison there would keep it scalar.
inline float narrow_to_f32(double value) {
    constexpr uint64_t kSign = uint64_t{1} << 63;
    constexpr uint64_t kLargestRoundingDown = std::bit_cast<uint64_t>(0x1.fffffefffffffp127);
    constexpr uint64_t kInfinity = std::bit_cast<uint64_t>(std::numeric_limits<double>::infinity());
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    const uint64_t magnitude = bits & ~kSign;
    const bool rounds_to_infinity = magnitude > kLargestRoundingDown && magnitude <= kInfinity;
    const double in_range = std::bit_cast<double>(rounds_to_infinity ? (bits & kSign) | kLargestRoundingDown : bits);
    return std::bit_cast<float>(std::bit_cast<uint32_t>(static_cast<float>(in_range)) + uint32_t{rounds_to_infinity});
}

}  // namespace velkarin
