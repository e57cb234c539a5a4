// Work over a list of candidates, split into parts on the thread pool when the list is long.
#pragma once

#include <algorithm>
#include <cstddef>

#include "parallel/for_ranges.hpp"

namespace velkarin {

// More candidates than this are scored on the thread pool.
inline constexpr size_t kParallelCandidatesAbove = 2000;

// Runs part(begin, end) for the parts [k * part_size, (k + 1) * part_size) of [0, count) (the last
// one shorter) on the thread pool, or part(0, count) once on the calling thread for up to
// kParallelCandidatesAbove candidates. Each part is a whole unit: a caller may keep one result slot
// per part, indexed by begin / part_size.
template <class Part>
void for_candidate_parts(size_t count, size_t part_size, Part part) {
    if (count <= kParallelCandidatesAbove) {
        part(size_t{0}, count);
        return;
    }
    const size_t parts = (count + part_size - 1) / part_size;
    parallel::for_ranges(parts, 1, [&](size_t first, size_t last) {
        for (size_t k = first; k < last; ++k) part(k * part_size, std::min(count, (k + 1) * part_size));
    });
}

}  // namespace velkarin
