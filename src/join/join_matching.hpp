// Matching the elements of one source array against a target array over the text, sparse and
// dense channels, fused by weighted reciprocal rank fusion.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "join/join_dense_scores.hpp"
#include "join/join_records.hpp"
#include "join/join_rows.hpp"
#include "join/join_text_index.hpp"
#include "ranking/top_k_heap.hpp"

namespace velkarin {

// Everything one ordered pair's matching reads; shared read-only by every worker.
struct JoinPairContext {
    const MultiJoiner& joiner;
    const JoinArray& source;
    const JoinArray& target;
    const JoinBm25Index* index;  // null when the pair has no text index
    const JoinDenseTargets& dense;
    uint64_t n;
    std::optional<double> score_cutoff;
};

// The working memory of one worker, one entry per target. Every source element starts from an
// all-zero state: the entries a source element wrote are listed in `touched` and cleared through
// it, so clearing costs what was touched, not the target count.
struct JoinScratch {
    explicit JoinScratch(size_t targets);

    Bm25Accumulator bm25;
    std::vector<double> text_raw, sparse_raw, dense_raw;
    std::vector<double> text_rrf, sparse_rrf, dense_rrf;
    std::vector<uint8_t> seen;
    std::vector<uint32_t> touched;  // first-seen order, which orders equal fused scores
    std::vector<ScoredIndex> hits, reranked, channel, fused;
    std::vector<ScoredIndex> sort_buffer;  // working memory of the long sorts
    std::vector<std::string> tokens;
    std::vector<float> dense_block;  // dense scores of the run's sources, one row per source
    std::vector<const JoinDenseVector*> dense_sources;
};

// Appends the rows of source elements [begin, end), in source order, to `rows`. Calls no Python.
void join_rows_chunk(const JoinPairContext& context, size_t begin, size_t end, JoinScratch& scratch,
                     std::vector<JoinRow>& rows);

}  // namespace velkarin
