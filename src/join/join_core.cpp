// The join of one ordered pair of arrays, run over the source elements on the thread pool.
#include "join/join_core.hpp"

#include "join/join_matching.hpp"
#include "join/join_text_index.hpp"
#include "parallel/parts.hpp"
#include "parallel/per_worker.hpp"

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
    std::vector<std::vector<JoinRow>> part_rows(parallel::part_count(source_count, kSourcesPerPart));
    // One scratch per thread, made on its first part and reused for the rest of the pair.
    parallel::PerWorker<JoinScratch> scratch([&] { return JoinScratch(target_count); });
    parallel::for_parts(source_count, kSourcesPerPart, 0, [&](size_t first, size_t last) {
        join_rows_chunk(context, first, last, scratch.local(), part_rows[first / kSourcesPerPart]);
    });

    size_t total = 0;
    for (const auto& rows : part_rows) total += rows.size();
    std::vector<JoinRow> rows;
    rows.reserve(total);
    for (const auto& part : part_rows) rows.insert(rows.end(), part.begin(), part.end());
    return rows;
}

}  // namespace velkarin
