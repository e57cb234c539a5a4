// The BM25 index record's lookups and the scoring core (the build is in `bm25_build.cpp`).
#include "bm25/bm25_engine.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "bm25/bm25_contenders.hpp"
#include "bm25/term_accumulation.hpp"
#include "parallel/parts.hpp"
#include "parallel/polled_runs.hpp"
#include "text/tokenizer.hpp"

namespace velkarin {

const char* bm25_variant_name(Bm25Variant variant) noexcept {
    switch (variant) {
        case Bm25Variant::okapi: return "bm25";
        case Bm25Variant::l: return "bm25l";
        case Bm25Variant::plus: return "bm25+";
        case Bm25Variant::t: return "bm25t";
    }
    return "bm25";
}

std::optional<Bm25Variant> bm25_variant_from_name(std::string_view name) noexcept {
    for (const Bm25Variant variant : {Bm25Variant::okapi, Bm25Variant::l, Bm25Variant::plus, Bm25Variant::t}) {
        if (name == bm25_variant_name(variant)) return variant;
    }
    return std::nullopt;
}

std::optional<uint32_t> Bm25Engine::term_id(std::string_view term) const {
    const auto found = term_ids.find(absl::string_view(term.data(), term.size()));
    if (found == term_ids.end()) return std::nullopt;
    return found->second;
}

std::optional<double> Bm25Engine::tf_norm(uint64_t doc, uint32_t term) const noexcept {
    PostingCursor cursor(postings, term);
    cursor.seek(doc);
    if (cursor.at_end() || cursor.doc() != doc) return std::nullopt;
    return weight(term, doc, cursor.tf());
}

std::vector<uint32_t> Bm25Engine::distinct_terms_of(uint64_t doc) const {
    std::vector<uint32_t> distinct;
    absl::flat_hash_map<uint32_t, bool> seen;
    for (TokenReader tokens = tokens_of(doc); !tokens.done();) {
        const uint32_t term = tokens.next();
        if (seen.emplace(term, true).second) distinct.push_back(term);
    }
    return distinct;
}

std::vector<std::string> Bm25Engine::tokenize_query(std::string_view query) const {
    return tokenize(query, params.normalize);
}

namespace {

// Query tokens looked up between two interruption points: a lookup hashes and compares a text,
// some tens of steps each.
constexpr size_t kTokensPerRun = 2048;

}  // namespace

double bm25_document_score(const Bm25Engine& engine, std::span<const std::optional<uint32_t>> query_terms,
                           uint64_t doc) {
    double sum = -0.0;
    for (const auto& term : query_terms) {
        double idf = 0.0;
        double weight = 0.0;
        if (term) {
            idf = engine.idf[*term];
            weight = engine.tf_norm(doc, *term).value_or(0.0);
        }
        sum = sum + idf * weight;
    }
    return sum;
}

std::vector<std::optional<uint32_t>> query_term_ids(const Bm25Engine& engine, std::span<const std::string> tokens) {
    std::vector<std::optional<uint32_t>> ids;
    ids.reserve(tokens.size());
    for (size_t begin = 0, end; begin < tokens.size(); begin = end) {
        end = parallel::polled_run_end(begin, tokens.size(), kTokensPerRun);
        for (size_t i = begin; i < end; ++i) ids.push_back(engine.term_id(tokens[i]));
    }
    return ids;
}

namespace {

// Searches (one per query token and document) that scoring documents one by one makes between two
// interruption points.
constexpr uint64_t kSearchesPerCheck = 16384;

// Documents scored one by one between two interruption points: a power of two, fewer for a longer
// query.
uint64_t documents_per_check(size_t query_tokens) noexcept {
    return std::bit_floor(std::clamp<uint64_t>(kSearchesPerCheck / std::max<size_t>(query_tokens, 1), 1, 64));
}

// The score of a document that holds no query term. An absent term adds idf x 0.0 = +0.0, which
// only turns a -0.0 sum into +0.0; without -0.0 products, starting every sum of a non-empty query
// at +0.0 and skipping the absent terms gives the same bits as the per-document sum.
double empty_sum(std::span<const std::optional<uint32_t>> terms) noexcept { return terms.empty() ? -0.0 : 0.0; }

// Documents [first, last) one by one, the road of an engine with -0.0 products.
void score_documents_one_by_one(const Bm25Engine& engine, std::span<const std::optional<uint32_t>> terms,
                                uint64_t first, uint64_t last, double* scores) {
    for (uint64_t d = first; d < last; ++d) {
        parallel::interruption_point_every(d, documents_per_check(terms.size()));
        scores[d - first] = bm25_document_score(engine, terms, d);
    }
}

// The pool's workers answer a stop request only between parts: scored one by one, a part holds as
// many documents as a few interruption points' worth of searches.
size_t documents_per_part_one_by_one(size_t query_tokens) noexcept {
    return std::clamp<size_t>(4 * kSearchesPerCheck / std::max<size_t>(query_tokens, 1), 1, 4096);
}

// The parts of a whole-corpus scoring: per part, the documents' scores (from `empty_sum(terms)`)
// into scores[0 .. last - first).
class CorpusScoring {
public:
    CorpusScoring(const Bm25Engine& engine, std::span<const std::optional<uint32_t>> terms)
        : engine_(engine), terms_(terms) {
        if (!engine.has_negative_zero_product) plan_.emplace(engine, terms);
    }

    uint64_t part_size() const noexcept {
        if (!plan_) return documents_per_part_one_by_one(terms_.size());
        return accumulation_part_size(engine_.num_docs(), *plan_);
    }

    void score(uint64_t first, uint64_t last, double* scores) const {
        if (plan_) {
            accumulate_term_products(engine_, *plan_, first, last, scores);
        } else {
            score_documents_one_by_one(engine_, terms_, first, last, scores);
        }
    }

private:
    const Bm25Engine& engine_;
    std::span<const std::optional<uint32_t>> terms_;
    std::optional<TermAccumulationPlan> plan_;
};

// A single query of a batch keeps the pool for its own documents.
constexpr size_t kParallelQueriesAbove = 1;

// A batch's queries run side by side on the pool's workers, whose stop requests only the calling
// thread sees, and only between the queries it runs itself: once its share is done it waits for the
// workers' queries, so a query may go there only while its whole scoring is short. Its cost is
// bounded by its bytes times (the documents + kDocumentsPerQueryByte, for tokenizing and looking up
// the byte), at about 40 picoseconds each on a Zipf corpus: 2^29 of them are some 25 ms.
constexpr uint64_t kSideBySideQueryCost = uint64_t{1} << 29;
constexpr uint64_t kDocumentsPerQueryByte = 256;

bool scored_side_by_side(const Bm25Engine& engine, std::string_view query) noexcept {
    return query.size() <= kSideBySideQueryCost / (engine.num_docs() + kDocumentsPerQueryByte);
}

}  // namespace

std::vector<double> bm25_scores_for_terms(const Bm25Engine& engine, std::span<const std::optional<uint32_t>> terms) {
    const uint64_t n_docs = engine.num_docs();
    // Made with every sum's start, which spares the parts a second pass over the vector.
    std::vector<double> scores(n_docs, empty_sum(terms));
    if (n_docs == 0) return scores;
    // Each document's sum is formed in query order within one part, whatever the split.
    const CorpusScoring scoring(engine, terms);
    parallel::for_parts(n_docs, scoring.part_size(), kParallelScoringDocsAbove,
                        [&](size_t first, size_t last) { scoring.score(first, last, scores.data() + first); });
    return scores;
}

std::vector<double> bm25_get_scores(const Bm25Engine& engine, std::string_view query) {
    const std::vector<std::string> tokens = engine.tokenize_query(query);
    const auto terms = query_term_ids(engine, tokens);
    return bm25_scores_for_terms(engine, terms);
}

void apply_allowed_mask(std::span<double> scores, const std::vector<uint8_t>& mask) {
    const size_t covered = std::min(scores.size(), mask.size());
    for (size_t d = 0; d < covered; ++d) {
        if (!mask[d]) scores[d] = 0.0;
    }
}

namespace {

// The documents of [first, last) that a heap of capacity n, fed this range alone in ascending order,
// keeps at the moment they are offered. A whole-corpus heap holds the n best of a superset of what
// came before, so its lowest entry is never below this one's: an offer refused here is refused
// there too, and a refused offer leaves a heap unchanged. Replaying only these offers, range after
// range, leaves the whole-corpus heap exactly as the full scan would.
std::vector<DocScore> offers_kept_in_range(const CorpusScoring& scoring, uint64_t first, uint64_t last, uint64_t n,
                                           const AllowedMask& mask, double start) {
    // Every sum starts as in the full scoring.
    std::vector<double> local(last - first, start);
    scoring.score(first, last, local.data());
    const uint64_t masked_end = mask ? std::min<uint64_t>(last, mask->size()) : first;
    TopKHeap heap(n);
    std::vector<DocScore> kept;
    for (uint64_t d = first; d < last; ++d) {
        const double score = local[d - first];
        if (!admit_positive(score)) continue;
        if (d < masked_end && !(*mask)[d]) continue;
        if (heap.offer(score, d)) kept.push_back({score, d});
    }
    return kept;
}

}  // namespace

std::vector<DocScore> bm25_top_n_masked(const Bm25Engine& engine, std::string_view query, uint64_t n,
                                        const AllowedMask& mask) {
    const uint64_t n_docs = engine.num_docs();
    if (!uses_top_k_heap(n_docs, n)) {
        std::vector<double> scores = bm25_get_scores(engine, query);
        if (mask) apply_allowed_mask(scores, *mask);
        return select_top_n(scores, n, admit_positive);
    }
    const std::vector<std::string> tokens = engine.tokenize_query(query);
    const auto terms = query_term_ids(engine, tokens);
    if (n == 0) return {};
    // Measured on long queries of a Zipf corpus, the walk stays below the accumulation of every
    // document at every length (it reads the postings of the query's distinct terms once, where the
    // accumulation adds a repeated term's postings once per token): the accumulation is the road
    // of the queries the walk cannot bound.
    if (auto contenders = Bm25Contenders::prepare(engine, terms)) {
        // A document is skipped only when its score could not displace the heap's root (an equal
        // score does not either), and a refused offer leaves the heap unchanged: the heap ends
        // exactly as if every document had been offered in order.
        TopKHeap heap(n);
        contenders->walk(
            mask ? std::span<const uint8_t>(*mask) : std::span<const uint8_t>(),
            [&](double bound) { return bound > 0.0 && (!heap.full() || bound > heap.min()); },
            [&](uint64_t doc, double score) {
                if (admit_positive(score)) heap.offer(score, doc);
            });
        std::vector<DocScore> selected = std::move(heap).take_entries();
        sort_ranked_head(selected, n);
        return selected;
    }
    const CorpusScoring scoring(engine, terms);
    // No score vector over the whole corpus: each range scores its documents into a buffer and
    // hands on only the few offers that can matter.
    const size_t part = scoring.part_size();
    std::vector<std::vector<DocScore>> kept(parallel::part_count(n_docs, part));
    parallel::for_parts(n_docs, part, kParallelScoringDocsAbove, [&](size_t first, size_t last) {
        kept[first / part] = offers_kept_in_range(scoring, first, last, n, mask, empty_sum(terms));
    });
    TopKHeap heap(n);
    for (const std::vector<DocScore>& offers : kept) {
        for (const DocScore& offer : offers) heap.offer(offer.score, offer.index);
    }
    std::vector<DocScore> selected = std::move(heap).take_entries();
    sort_ranked_head(selected, n);
    return selected;
}

std::vector<std::vector<double>> bm25_batch_scores(const Bm25Engine& engine, std::span<const std::string> queries) {
    std::vector<std::vector<double>> results(queries.size());
    if (engine.num_docs() > kParallelScoringDocsAbove) {
        // Each query spreads its documents over the pool, with the calling thread among the workers,
        // so that a stop request is seen within a part of one query rather than after whole queries
        // that only the pool's workers run.
        for (size_t q = 0; q < queries.size(); ++q) results[q] = bm25_get_scores(engine, queries[q]);
        return results;
    }
    // The short queries side by side, then the long ones in turn on the calling thread, each of
    // which passes interruption points all along.
    std::vector<size_t> side_by_side;
    std::vector<size_t> in_turn;
    for (size_t q = 0; q < queries.size(); ++q) {
        (scored_side_by_side(engine, queries[q]) ? side_by_side : in_turn).push_back(q);
    }
    parallel::for_parts(side_by_side.size(), 1, kParallelQueriesAbove, [&](size_t first, size_t last) {
        for (size_t i = first; i < last; ++i) results[side_by_side[i]] = bm25_get_scores(engine, queries[side_by_side[i]]);
    });
    for (const size_t q : in_turn) results[q] = bm25_get_scores(engine, queries[q]);
    return results;
}

}  // namespace velkarin
