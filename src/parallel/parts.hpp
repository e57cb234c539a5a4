// Work over [0, count) in parts: on the thread pool for a long range, on the calling thread for a
// short one.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <limits>

#include "parallel/for_ranges.hpp"

namespace velkarin::parallel {

// The number of parts of `part_size` indices that cover [0, count): part k is
// [k * part_size, min(count, (k + 1) * part_size)). A part_size of 0 counts as 1.
constexpr size_t part_count(size_t count, size_t part_size) noexcept {
    return part_size == 0 ? count : count / part_size + (count % part_size != 0);
}

// The number of parts into which for_balanced_parts cuts [0, count): the fewest of at most
// `largest_part` indices (0 counts as 1), rounded up to a power of two but never above count.
constexpr size_t balanced_part_count(size_t count, size_t largest_part) noexcept {
    const size_t fewest = part_count(count, largest_part);
    // std::bit_ceil has no result above the highest power of two.
    constexpr size_t kHighestPowerOfTwo = (std::numeric_limits<size_t>::max() >> 1) + 1;
    return fewest > kHighestPowerOfTwo ? fewest : std::min(count, std::bit_ceil(fewest));
}

// A ranking channel's candidates (fuzzy similarities, cosines, their rankings) are scored on the
// thread pool above this many, by the BM25 fusion, the hybrid search and its fallback alike; so are
// the row norms of an index's embeddings above this many rows.
inline constexpr size_t kParallelCandidatesAbove = 2000;

namespace detail {

// part(begin_of(k), begin_of(k + 1)) for each of `parts` parts, each one block of `for_ranges`, or
// part(0, count) on the calling thread when count is at most `parallel_above`.
template <class BeginOf, class Part>
void run_parts(size_t count, size_t parts, size_t parallel_above, const BeginOf& begin_of, const Part& part) {
    if (count == 0) return;
    if (count <= parallel_above) {
        part(size_t{0}, count);
        return;
    }
    parallel::for_ranges(parts, 1, [&](size_t first, size_t last) {
        for (size_t k = first; k < last; ++k) part(begin_of(k), begin_of(k + 1));
    });
}

}  // namespace detail

// Runs part(begin, end) once for each part of [0, count) on the thread pool, or part(0, count) once
// on the calling thread when count is at most `parallel_above`; nothing for an empty range. The
// parts depend on count and part_size alone, never on the number of workers, and each is one
// block of `for_ranges` (a stop request is answered between parts; a part's exception cancels the
// parts not started and reaches the caller as it is, once the running parts have finished). A
// caller may keep one result slot per part, indexed by begin / part_size, `part_count` of them.
template <class Part>
void for_parts(size_t count, size_t part_size, size_t parallel_above, const Part& part) {
    const size_t size = std::max<size_t>(part_size, 1);
    // min(count, k * size), without forming k * size beyond the start of the last part, where it
    // could wrap.
    const auto begin_of = [&](size_t k) {
        if (k == 0) return size_t{0};
        const size_t previous = (k - 1) * size;  // the start of part k - 1, below count
        return previous + std::min(size, count - previous);
    };
    detail::run_parts(count, part_count(count, size), parallel_above, begin_of, part);
}

// The same over parts of equal length (they differ by one index at most), at most `largest_part`
// each, balanced_part_count(count, largest_part) of them; still never dependent on the number of
// workers. For a loop whose parts only fill their own slice of the output and keep no slot: parts
// of a fixed size leave workers idle when a range holds few of them (10,000 indices in parts of
// 2,048 are five parts, so eight workers finish no sooner than one part of 2,048 while three do
// nothing), where a power-of-two number of equal parts divides evenly among any power-of-two number
// of workers up to that many (eight parts of 1,250). A part holds at least half of `largest_part` indices once the
// range has that many, so the parts still outweigh their scheduling.
template <class Part>
void for_balanced_parts(size_t count, size_t largest_part, size_t parallel_above, const Part& part) {
    const size_t parts = balanced_part_count(count, largest_part);
    // The first `longer` parts hold one index more than the others. parts is 0 only for an empty
    // range, which run_parts never cuts; the guard keeps the division defined.
    const size_t shorter = parts == 0 ? 0 : count / parts;
    const size_t longer = parts == 0 ? 0 : count % parts;
    detail::run_parts(count, parts, parallel_above, [&](size_t k) { return k * shorter + std::min(k, longer); },
                      part);
}

}  // namespace velkarin::parallel
