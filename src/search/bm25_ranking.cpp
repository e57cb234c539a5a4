// Fuzzy-only ranking, fuzzy re-ranking, rank fusion, phrase boost and explanations.
#include "search/bm25_ranking.hpp"

#include <algorithm>

#include "algorithms/common.hpp"
#include "search/fuzzy_similarity.hpp"
#include "search/rrf.hpp"

namespace velkarin {
namespace {

// The pool never has fewer than ten times n entries. For example, candidates 50 with n 5 gives 50,
// while n 20 gives 200.
uint64_t pool_size(uint64_t bm25_candidates, uint64_t n) { return std::max(bm25_candidates, saturating_mul(10, n)); }

// Hits are sorted with sort_ranked and then truncated to n. An n of 0 leaves the vector empty.
void sort_and_cut(std::vector<DocScore>& entries, uint64_t n) {
    sort_ranked(std::span<DocScore>(entries));
    if (entries.size() > n) entries.resize(static_cast<size_t>(n));
}

// The smallest |p - q| over two ascending position lists, by one merge walk.
uint64_t closest_gap(std::span<const uint64_t> a, std::span<const uint64_t> b) {
    // The result stays UINT64_MAX if either list is empty. The caller skips empty lists first.
    // Trace for a = [2, 9] and b = [5]: the first step gives gap 3 and i becomes 1; the next gives
    // gap 4 and j becomes 1; the walk ends with 3.
    uint64_t best = UINT64_MAX;
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i] < b[j]) {
            best = std::min(best, b[j] - a[i]);
            ++i;
        } else {
            best = std::min(best, a[i] - b[j]);
            // A gap of 0 cannot be beaten, so the walk stops early.
            if (best == 0) break;
            ++j;
        }
    }
    return best;
}

}  // namespace

std::vector<DocScore> fuzzy_only_top_n(std::span<const std::string> corpus, std::string_view query, uint64_t n) {
    const FuzzyQuery prepared(query);
    std::vector<double> scores(corpus.size());
    for (size_t d = 0; d < corpus.size(); ++d) scores[d] = indel_normalized_sim_str(prepared, corpus[d]);
    // Every document is scored and admitted, so up to n documents are returned even when their
    // similarity is zero.
    return select_top_n(scores, n, admit_every);
}

std::vector<DocScore> bm25_fuzzy_rerank(const Bm25Engine& engine, std::string_view query, uint64_t n,
                                        uint64_t bm25_candidates, double fuzzy_weight) {
    std::vector<DocScore> hits = bm25_top_n_masked(engine, query, pool_size(bm25_candidates, n), std::nullopt);
    // When no document gets a BM25 hit, the whole corpus is ranked by fuzzy similarity instead.
    if (hits.empty()) return fuzzy_only_top_n(engine.corpus(), query, n);
    double low = hits.front().score;
    double high = hits.front().score;
    for (const DocScore& hit : hits) {
        low = std::min(low, hit.score);
        high = std::max(high, hit.score);
    }
    // BM25 scores are min-max scaled within the pool. The floor of 1e-10 avoids dividing by zero
    // when all scores are equal, which makes every scaled BM25 term 0. For example, scores 2, 4
    // and 6 scale to 0, 0.5 and 1. With weight 0.3, the middle hit with fuzzy 0.8 gets 0.7 * 0.5 +
    // 0.3 * 0.8 = 0.59.
    double range = high - low;
    if (range < 1e-10) range = 1e-10;
    const double bm25_weight = 1.0 - fuzzy_weight;
    const FuzzyQuery prepared(query);
    for (DocScore& hit : hits) {
        const double fuzzy = indel_normalized_sim_str(prepared, engine.corpus()[hit.index]);
        hit.score = bm25_weight * ((hit.score - low) / range) + fuzzy_weight * fuzzy;
    }
    sort_and_cut(hits, n);
    return hits;
}

std::vector<DocScore> bm25_rrf_top_n(const Bm25Engine& engine, std::string_view query, uint64_t n,
                                     uint64_t bm25_candidates, uint64_t rrf_k, const AllowedMask& mask) {
    const std::vector<DocScore> hits = bm25_top_n_masked(engine, query, pool_size(bm25_candidates, n), mask);
    std::vector<uint64_t> candidates;
    if (!hits.empty()) {
        candidates.reserve(hits.size());
        for (const DocScore& hit : hits) candidates.push_back(hit.index);
    } else {
        // With no BM25 hits, every allowed document becomes a candidate. A mask shorter than the
        // corpus excludes the documents beyond its end.
        for (uint64_t d = 0; d < engine.num_docs(); ++d) {
            if (!mask || (d < mask->size() && (*mask)[d])) candidates.push_back(d);
        }
    }
    if (candidates.empty()) return {};

    const FuzzyQuery prepared(query);
    std::vector<DocScore> fuzzy_ranking;
    fuzzy_ranking.reserve(candidates.size());
    for (const uint64_t d : candidates) {
        fuzzy_ranking.push_back({indel_normalized_sim_str(prepared, engine.corpus()[d]), d});
    }
    sort_ranked(std::span<DocScore>(fuzzy_ranking));

    // BM25 terms first, then fuzzy terms: the order fixes the exact sums.
    std::vector<double> acc(engine.num_docs(), 0.0);
    const auto document_of = [](const DocScore& entry) { return entry.index; };
    accumulate_rrf(std::span<const DocScore>(hits), rrf_k, acc, document_of);
    accumulate_rrf(std::span<const DocScore>(fuzzy_ranking), rrf_k, acc, document_of);

    std::vector<DocScore> fused;
    fused.reserve(candidates.size());
    // Only candidates are returned, so documents outside the pool never appear even if they have
    // accumulated a score.
    for (const uint64_t d : candidates) fused.push_back({acc[d], d});
    sort_and_cut(fused, n);
    return fused;
}

double phrase_proximity_score(const Bm25Engine& engine, std::span<const std::optional<uint32_t>> query_terms,
                              uint64_t doc, uint64_t window) {
    const size_t k = query_terms.size();
    // An empty query scores 0. A single term scores 1 if it occurs anywhere in the document and 0
    // otherwise.
    if (k == 0) return 0.0;
    const std::span<const uint32_t> tokens = engine.tokens_of(doc);
    if (tokens.empty()) return 0.0;
    if (k == 1) {
        if (!query_terms[0]) return 0.0;
        return std::find(tokens.begin(), tokens.end(), *query_terms[0]) != tokens.end() ? 1.0 : 0.0;
    }
    // Positions of each distinct query term, gathered in one walk over the document.
    std::vector<uint32_t> distinct;
    for (const auto& term : query_terms) {
        if (term && std::find(distinct.begin(), distinct.end(), *term) == distinct.end()) distinct.push_back(*term);
    }
    std::vector<std::vector<uint64_t>> positions(distinct.size());
    for (size_t p = 0; p < tokens.size(); ++p) {
        const auto found = std::find(distinct.begin(), distinct.end(), tokens[p]);
        if (found != distinct.end()) positions[static_cast<size_t>(found - distinct.begin())].push_back(p);
    }
    const auto positions_of = [&](const std::optional<uint32_t>& term) -> std::span<const uint64_t> {
        if (!term) return {};
        return positions[static_cast<size_t>(std::find(distinct.begin(), distinct.end(), *term) - distinct.begin())];
    };
    uint64_t close_pairs = 0;
    // Each adjacent query pair counts if its closest occurrences are within `window`. Unknown or
    // absent terms keep their pairs in the denominator. For example, in "a b c" with a and b one
    // apart and c absent, the score is 1 / 2 = 0.5.
    for (size_t i = 0; i + 1 < k; ++i) {
        const auto first = positions_of(query_terms[i]);
        const auto second = positions_of(query_terms[i + 1]);
        if (first.empty() || second.empty()) continue;
        if (closest_gap(first, second) <= window) ++close_pairs;
    }
    return static_cast<double>(close_pairs) / static_cast<double>(k - 1);
}

std::vector<DocScore> bm25_phrase_top_n(const Bm25Engine& engine, std::string_view query, uint64_t n, uint64_t window,
                                        double phrase_boost) {
    // The final score is score * (1 + (boost - 1) * proximity). With boost 2.0 and proximity 0.5,
    // a score of 4 becomes 6.
    const double gain = phrase_boost - 1.0;
    const std::vector<std::string> tokens = engine.tokenize_query(query);
    const auto terms = query_term_ids(engine, tokens);
    const std::vector<double> scores = bm25_scores_for_terms(engine, terms);
    std::vector<DocScore> boosted;
    for (uint64_t d = 0; d < scores.size(); ++d) {
        // This skips zero and NaN scores, so only documents with a positive BM25 score can be
        // returned.
        if (!(scores[d] > 0.0)) continue;
        const double proximity = phrase_proximity_score(engine, terms, d, window);
        boosted.push_back({scores[d] * (gain * proximity + 1.0), d});
    }
    sort_and_cut(boosted, n);
    return boosted;
}

std::vector<ExplainRow> bm25_explain(const Bm25Engine& engine, std::string_view query, uint64_t doc) {
    std::vector<std::string> tokens = engine.tokenize_query(query);
    std::vector<ExplainRow> rows;
    rows.reserve(tokens.size());
    for (std::string& token : tokens) {
        double idf = 0.0;
        double tf_norm = 0.0;
        // A token missing from the vocabulary yields idf 0 and tf_norm 0, so its term_score is 0.
        if (const auto term = engine.term_id(token)) {
            idf = engine.idf[*term];
            tf_norm = engine.tf_norm(doc, *term).value_or(0.0);
        }
        // The token is moved into the row, since the token list is not read again.
        rows.push_back({std::move(token), idf, tf_norm, idf * tf_norm});
    }
    return rows;
}

}  // namespace velkarin
