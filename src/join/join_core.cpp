// The join of one ordered pair of arrays, run over the source elements on the thread pool.
#include "join/join_core.hpp"

#include <memory>

#include <tbb/task_arena.h>

#include "join/join_matching.hpp"
#include "join/join_text_index.hpp"
#include "parallel/for_ranges.hpp"

namespace velkarin {
namespace {

// Source elements per part: small enough to balance uneven elements, large enough that a part's
// row list is not one allocation per element.
constexpr size_t kSourcesPerPart = 8;

}  // namespace

std::vector<JoinRow> multijoiner_join_core(const MultiJoiner& joiner, const JoinArray& source,
                                           const JoinArray& target, uint64_t n,
                                           std::optional<double> score_cutoff) {
    const size_t source_count = source.elements.size();
    const size_t target_count = target.elements.size();
    if (n == 0 || source_count == 0 || target_count == 0) return {};

    const std::optional<JoinBm25Index> index = build_join_text_index(joiner, source, target);
    const JoinDenseTargets dense =
        joiner.dense_weight > 0.0 ? JoinDenseTargets::pack(target) : JoinDenseTargets{};
    const JoinPairContext context{joiner, source, target, index ? &*index : nullptr, dense, n, score_cutoff};

    // Each part writes only its own row list; the lists are joined in source order, so the result
    // does not depend on how the pool splits the work.
    const size_t parts = (source_count + kSourcesPerPart - 1) / kSourcesPerPart;
    std::vector<std::vector<JoinRow>> part_rows(parts);
    // One scratch per worker slot of the arena, made on its first part and reused for the rest of
    // the pair; a slot is held by one thread at a time.
    std::vector<std::unique_ptr<JoinScratch>> scratches(static_cast<size_t>(tbb::this_task_arena::max_concurrency()));
    parallel::for_ranges(parts, 1, [&](size_t begin, size_t end) {
        const int slot = tbb::this_task_arena::current_thread_index();
        std::unique_ptr<JoinScratch> unlisted;  // a thread without a slot number works on its own
        std::unique_ptr<JoinScratch>& scratch =
            (slot >= 0 && static_cast<size_t>(slot) < scratches.size()) ? scratches[static_cast<size_t>(slot)]
                                                                         : unlisted;
        if (!scratch) scratch = std::make_unique<JoinScratch>(target_count);
        for (size_t part = begin; part != end; ++part) {
            const size_t first = part * kSourcesPerPart;
            const size_t last = std::min(first + kSourcesPerPart, source_count);
            join_rows_chunk(context, first, last, *scratch, part_rows[part]);
        }
    });

    size_t total = 0;
    for (const auto& rows : part_rows) total += rows.size();
    std::vector<JoinRow> rows;
    rows.reserve(total);
    for (const auto& part : part_rows) rows.insert(rows.end(), part.begin(), part.end());
    return rows;
}

}  // namespace velkarin
