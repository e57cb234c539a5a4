// Dot products of every row of one dense matrix with every row of another, on the thread pool.
#pragma once

#include <vector>

#include "dense/dense_rows.hpp"

namespace velkarin {

// Row-major |a| x |b| scores; score (i, j) is dot_sequential over the shorter of the two rows, so an
// empty row scores -0.0. Empty when either side has no rows.
std::vector<float> dot_product_matrix(const DenseRows& a, const DenseRows& b);

}  // namespace velkarin
