// Matching the elements of one source array against a target array over the text, sparse and
// dense channels, fused by weighted reciprocal rank fusion.
#include "join/join_matching.hpp"

#include <algorithm>
#include <span>

#include "parallel/interruption.hpp"
#include "ranking/rrf.hpp"
#include "text/fuzzy_similarity.hpp"
#include "text/tokenizer.hpp"

namespace velkarin {
namespace {

void sort_best_first(std::vector<ScoredIndex>& list, JoinScratch& scratch) {
    sort_ranked(std::span<ScoredIndex>(list), scratch.sort_buffer);
}

void add_ranks(const std::vector<ScoredIndex>& ranking, uint64_t rrf_k, std::vector<double>& acc) {
    accumulate_rrf(std::span<const ScoredIndex>(ranking), rrf_k, std::span<double>(acc),
                   [](const ScoredIndex& entry) { return entry.index; });
}

struct ActiveChannels {
    bool text = false;
    bool sparse = false;
    bool dense = false;
    int count() const { return int{text} + int{sparse} + int{dense}; }
};

void mark_seen(JoinScratch& scratch, uint32_t target) {
    if (!scratch.seen[target]) {
        scratch.seen[target] = 1;
        scratch.touched.push_back(target);
    }
}

void clear_source_state(JoinScratch& scratch) {
    for (const uint32_t t : scratch.touched) {
        scratch.text_raw[t] = scratch.sparse_raw[t] = scratch.dense_raw[t] = 0.0;
        scratch.text_rrf[t] = scratch.sparse_rrf[t] = scratch.dense_rrf[t] = 0.0;
        scratch.seen[t] = 0;
    }
    scratch.touched.clear();
}

// BM25 over the tokens, then the best `bm25_candidates` hits re-ranked by fuzzy similarity; both
// rankings vote in the text channel.
void run_text_channel(const JoinPairContext& context, const std::string& text, bool fuse, JoinScratch& scratch) {
    accumulate_bm25_postings(*context.index, scratch.tokens, scratch.bm25);
    scratch.hits.clear();
    scratch.bm25.drain([&](uint32_t t, float sum) { scratch.hits.push_back({static_cast<double>(sum), t}); });
    sort_best_first(scratch.hits, scratch);

    const FuzzyQuery query(text);
    const size_t window = static_cast<size_t>(
        std::min<uint64_t>(scratch.hits.size(), context.joiner.bm25_candidates));
    scratch.reranked.clear();
    for (size_t i = 0; i < window; ++i) {
        const auto t = static_cast<uint32_t>(scratch.hits[i].index);
        const auto& target_text = context.target.elements[t].text;
        const double similarity = target_text ? indel_normalized_sim_str(query, *target_text) : 0.0;
        scratch.text_raw[t] = similarity;
        scratch.reranked.push_back({similarity, t});
    }
    // The hits' rank order is also the order in which they are first seen, which orders equal
    // fused scores in short result lists: the hits are sorted even when nothing is fused.
    for (const ScoredIndex& hit : scratch.hits) mark_seen(scratch, static_cast<uint32_t>(hit.index));
    if (!fuse) return;
    sort_best_first(scratch.reranked, scratch);
    add_ranks(scratch.hits, context.joiner.rrf_k, scratch.text_rrf);
    add_ranks(scratch.reranked, context.joiner.rrf_k, scratch.text_rrf);
}

// Merge of two id-sorted lists; products and the sum in f32.
float sparse_dot(const SparseVector& a, const SparseVector& b) {
    float sum = 0.0f;
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].id == b[j].id) {
            const float product = a[i].weight * b[j].weight;
            sum = sum + product;
            ++i;
            ++j;
        } else if (a[i].id < b[j].id) {
            ++i;
        } else {
            ++j;
        }
    }
    return sum;
}

void rank_by_sparse_vectors(const JoinPairContext& context, const SparseVector& query, JoinScratch& scratch) {
    if (query.empty()) return;
    const auto& targets = context.target.elements;
    for (size_t t = 0; t < targets.size(); ++t) {
        const auto& vector = targets[t].sparse;
        if (!vector || vector->empty()) continue;
        const float sum = sparse_dot(query, *vector);
        // Zero, negative and NaN sums are no evidence.
        if (!(sum > 0.0f)) continue;
        const auto target = static_cast<uint32_t>(t);
        scratch.sparse_raw[target] = static_cast<double>(sum);
        scratch.channel.push_back({static_cast<double>(sum), target});
        mark_seen(scratch, target);
    }
}

// Without a sparse vector the source's BM25 scores stand in for one; every hit enters. When the
// text channel ran, its hits are these very scores, already ranked: they are not computed again
// (ranking a ranked list changes nothing).
void rank_by_bm25(const JoinPairContext& context, bool hits_ready, JoinScratch& scratch) {
    if (!hits_ready) {
        accumulate_bm25_postings(*context.index, scratch.tokens, scratch.bm25);
        scratch.hits.clear();
        scratch.bm25.drain([&](uint32_t t, float sum) { scratch.hits.push_back({static_cast<double>(sum), t}); });
    }
    for (const ScoredIndex& hit : scratch.hits) {
        const auto t = static_cast<uint32_t>(hit.index);
        scratch.sparse_raw[t] = hit.score;
        mark_seen(scratch, t);
        scratch.channel.push_back(hit);
    }
}

// Every target with a vector enters, whatever its score; `scores` holds the source's row of the
// run's dense block, one entry per target with a vector.
void rank_by_dense_vectors(const JoinPairContext& context, const float* scores, JoinScratch& scratch) {
    const auto& targets = context.dense.targets;
    for (size_t position = 0; position < targets.size(); ++position) {
        const uint32_t target = targets[position];
        const double score = static_cast<double>(scores[position]);
        scratch.dense_raw[target] = score;
        mark_seen(scratch, target);
        scratch.channel.push_back({score, target});
    }
}

double fused_score(const JoinPairContext& context, const ActiveChannels& active, double total_weight,
                   const JoinScratch& scratch, uint32_t t) {
    if (active.count() == 1) {
        if (active.text) return scratch.text_raw[t];
        if (active.sparse) return scratch.sparse_raw[t];
        return scratch.dense_raw[t];
    }
    const MultiJoiner& joiner = context.joiner;
    double sum = 0.0;
    if (active.text) sum += scratch.text_rrf[t] * joiner.text_weight;
    if (active.sparse) sum += scratch.sparse_rrf[t] * joiner.sparse_weight;
    if (active.dense) sum += scratch.dense_rrf[t] * joiner.dense_weight;
    return sum / total_weight;
}

void match_source(const JoinPairContext& context, size_t s, const float* dense_scores, JoinScratch& scratch,
                  std::vector<JoinRow>& rows) {
    clear_source_state(scratch);
    const MultiJoiner& joiner = context.joiner;
    const JoinElement& source = context.source.elements[s];
    const bool text_usable = context.index != nullptr && source.text.has_value();
    if (text_usable) scratch.tokens = simple_tokens(*source.text);

    ActiveChannels active;
    active.text = joiner.text_weight > 0.0 && text_usable;
    active.sparse = joiner.sparse_weight > 0.0 && (source.sparse.has_value() || text_usable);
    active.dense = joiner.dense_weight > 0.0 && source.dense.has_value();
    // A lone channel's raw score is the row's score: its rank fusion would be computed for nothing.
    const bool fuse = active.count() > 1;
    if (active.text) run_text_channel(context, *source.text, fuse, scratch);
    if (active.sparse) {
        scratch.channel.clear();
        if (source.sparse) {
            rank_by_sparse_vectors(context, *source.sparse, scratch);
        } else {
            rank_by_bm25(context, active.text, scratch);
        }
        if (fuse) {
            sort_best_first(scratch.channel, scratch);
            add_ranks(scratch.channel, joiner.rrf_k, scratch.sparse_rrf);
        }
    }
    if (active.dense) {
        scratch.channel.clear();
        rank_by_dense_vectors(context, dense_scores, scratch);
        if (fuse) {
            sort_best_first(scratch.channel, scratch);
            add_ranks(scratch.channel, joiner.rrf_k, scratch.dense_rrf);
        }
    }

    double weight_sum = 0.0;
    if (active.text) weight_sum += joiner.text_weight;
    if (active.sparse) weight_sum += joiner.sparse_weight;
    if (active.dense) weight_sum += joiner.dense_weight;
    const double total_weight = std::max(weight_sum, 1e-10);

    scratch.fused.clear();
    for (const uint32_t t : scratch.touched) {
        const double score = fused_score(context, active, total_weight, scratch, t);
        // A NaN score or cutoff lets nothing through.
        if (context.score_cutoff && !(score >= *context.score_cutoff)) continue;
        scratch.fused.push_back({score, t});
    }
    const size_t targets = context.target.elements.size();
    // `n` comes from the caller and may be far beyond anything that can be listed.
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(context.n, targets));
    sort_ranked_head(scratch.fused, wanted, scratch.sort_buffer);

    const bool top_up = !context.score_cutoff || *context.score_cutoff <= 0.0;
    if (top_up) {
        for (size_t t = 0; t < targets && scratch.fused.size() < wanted; ++t) {
            if (!scratch.seen[t]) scratch.fused.push_back({0.0, t});
        }
    }

    for (const ScoredIndex& entry : scratch.fused) {
        const auto t = static_cast<uint32_t>(entry.index);
        JoinRow row{&context.source, s, &context.target, t, entry.score, std::nullopt, std::nullopt, std::nullopt};
        if (active.text) row.text_score = scratch.text_raw[t];
        if (active.sparse) row.sparse_score = scratch.sparse_raw[t];
        if (active.dense) row.dense_score = scratch.dense_raw[t];
        rows.push_back(row);
    }
}

}  // namespace

JoinScratch::JoinScratch(size_t targets)
    : bm25(targets),
      text_raw(targets, 0.0),
      sparse_raw(targets, 0.0),
      dense_raw(targets, 0.0),
      text_rrf(targets, 0.0),
      sparse_rrf(targets, 0.0),
      dense_rrf(targets, 0.0),
      seen(targets, 0) {}

void join_rows_chunk(const JoinPairContext& context, size_t begin, size_t end, JoinScratch& scratch,
                     std::vector<JoinRow>& rows) {
    const size_t width = context.dense.targets.size();
    const bool dense_runs = context.joiner.dense_weight > 0.0 && width > 0;
    if (dense_runs) {
        scratch.dense_sources.clear();
        for (size_t s = begin; s < end; ++s) {
            const auto& vector = context.source.elements[s].dense;
            scratch.dense_sources.push_back(vector ? &*vector : nullptr);
        }
        if (scratch.dense_block.size() < (end - begin) * width) scratch.dense_block.resize((end - begin) * width);
        score_dense_sources(context.dense, context.target, scratch.dense_sources, scratch.dense_block.data());
    }
    for (size_t s = begin; s < end; ++s) {
        const float* dense_scores = dense_runs ? scratch.dense_block.data() + (s - begin) * width : nullptr;
        match_source(context, s, dense_scores, scratch, rows);
        // Against a hundred thousand targets one source takes tens of milliseconds.
        parallel::interruption_point();
    }
}

}  // namespace velkarin
