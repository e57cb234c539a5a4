// Upper bounds on BM25 scores that the top-n walk may skip a document by, and why they hold.
//
// Why a skip is safe: a score is the sum, in query order from +0.0, of idf x weight over the query
// tokens the document holds. Rounded addition and multiplication are monotone, so that sum with
// every product replaced by something at least as large, max(0.0, ...) for a term the document may
// lack, is at least the score. Bounds here are not summed in query order, which would cost the
// query's length for every document: they are summed per distinct term (a repeated term's bound
// times its count, rounded up: `counted`), in any order, and widened by the most that rounding can
// move such a sum (`SumWidening`). The score itself is always summed in query order. Only where no
// finite bound exists (a NaN idf, an infinite product, a -0.0 product whose sign the skipped sums
// would lose) does the walk refuse to start, and the caller scores every document.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "bm25/bm25_engine.hpp"

namespace velkarin::bm25_bounds {

// Query tokens (of known terms) beyond this are scored in full: the widening stays far below 2.
inline constexpr uint64_t kMostBoundedTokens = uint64_t{1} << 30;

// An upper bound on idf x w for the weights w of `range`, never below 0.0; nothing when it would
// not be finite.
inline std::optional<double> product_bound(double idf, const WeightRange& range) noexcept {
    if (std::isnan(idf)) return std::nullopt;
    if (range.low > range.high) return 0.0;  // only NaN weights: every product is NaN and never ranked
    const double product = idf >= 0.0 ? idf * range.high : idf * range.low;
    if (std::isnan(product) || product == std::numeric_limits<double>::infinity()) return std::nullopt;
    return std::max(product, 0.0);
}

// The next double above x, for x of 0.0 or more; NaN and +inf stay as they are. Rounded to nearest,
// a product is never more than half a step from its exact value: the step above it is at least the
// exact value.
inline double next_up(double x) noexcept {
    if (!(x < std::numeric_limits<double>::infinity())) return x;
    // Adding +0.0 turns -0.0 into +0.0, whose next step up is the smallest subnormal.
    return std::bit_cast<double>(std::bit_cast<uint64_t>(x + 0.0) + 1);
}

// At least `count` x `bound` (a NaN bound stays NaN), for a bound of 0.0 or more.
inline double counted(double bound, uint32_t count) noexcept {
    if (count == 1) return bound;
    return next_up(bound * static_cast<double>(count));
}

// What a term's product adds to a bound of a document that holds it: the product, never below
// 0.0, counted for the term's tokens.
inline double counted_share(double product, uint32_t count) noexcept { return counted(std::max(product, 0.0), count); }

// Widens a sum of the bounds of a query's tokens, added in any order, to at least their sum in
// query order.
class SumWidening {
public:
    SumWidening() noexcept = default;
    // Each of the k <= tokens additions of either sum is off by a factor within [1 - u, 1 + u]
    // (u = 2^-53), so the query-order sum is at most (1 + u)^k / (1 - u)^k times the other, which
    // is below 1 + 4ku for k up to kMostBoundedTokens. One step of 4u more covers the rounding of
    // `sum * factor_` in `widened` (the smallest subnormal that `widened` adds covers it where that
    // product is subnormal).
    explicit SumWidening(uint64_t tokens) noexcept : factor_(1.0 + static_cast<double>(tokens + 1) * kFourUnitRoundoffs) {}

    // At least the query-order sum of the bounds that `sum` adds up in another order.
    double widened(double sum) const noexcept {
        const double wide = sum * factor_ + std::numeric_limits<double>::denorm_min();
        // Near the largest double the relative argument no longer holds: no bound.
        return wide > std::numeric_limits<double>::max() / 4 ? std::numeric_limits<double>::infinity() : wide;
    }

private:
    static constexpr double kFourUnitRoundoffs = 0x1p-51;  // 4u
    double factor_ = 1.0;
};

}  // namespace velkarin::bm25_bounds
