// Work over [0, count) in parts of a fixed size: on the thread pool for a long range, on the calling
// thread for a short one.
#pragma once

#include <algorithm>
#include <cstddef>

#include "parallel/for_ranges.hpp"

namespace velkarin::parallel {

// The number of parts of `part_size` indices that cover [0, count): part k is
// [k * part_size, min(count, (k + 1) * part_size)). A part_size of 0 counts as 1.
constexpr size_t part_count(size_t count, size_t part_size) noexcept {
    return part_size == 0 ? count : count / part_size + (count % part_size != 0);
}

// A ranking channel's candidates (fuzzy similarities, cosines, their rankings) are scored on the
// thread pool above this many, by the BM25 fusion, the hybrid search and its fallback alike; so are
// the row norms of an index's embeddings above this many rows.
inline constexpr size_t kParallelCandidatesAbove = 2000;

// Runs part(begin, end) once for each part of [0, count) on the thread pool, or part(0, count) once
// on the calling thread when count is at most `parallel_above`; nothing for an empty range. The
// parts depend on count and part_size alone, never on the number of workers, and each is one
// block of `for_ranges` (a stop request is answered between parts; a part's exception cancels the
// parts not started and reaches the caller as it is, once the running parts have finished). A
// caller may keep one result slot per part, indexed by begin / part_size, `part_count` of them.
template <class Part>
void for_parts(size_t count, size_t part_size, size_t parallel_above, const Part& part) {
    if (count == 0) return;
    if (count <= parallel_above) {
        part(size_t{0}, count);
        return;
    }
    const size_t size = std::max<size_t>(part_size, 1);
    parallel::for_ranges(part_count(count, size), 1, [&](size_t first, size_t last) {
        for (size_t k = first; k < last; ++k) {
            const size_t begin = k * size;
            part(begin, begin + std::min(size, count - begin));
        }
    });
}

}  // namespace velkarin::parallel
