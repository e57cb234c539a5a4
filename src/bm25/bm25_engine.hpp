// The BM25 index record shared by the four variants and by the hybrid search, its builds, and the
// scoring core.
//
// Use from another class (the hybrid search holds one):
//   auto variant = bm25_variant_from_name("bm25l");          // "bm25", "bm25l", "bm25+", "bm25t"
//   Bm25Params params{k1, b, delta.value_or(default_bm25_delta(*variant)), /*normalize=*/false};
//   Bm25Engine engine = build_bm25_engine(*variant, std::move(corpus), params);
//   engine.corpus()                               the documents, owned here (read them from the engine,
//                                                 no second copy needed)
//   bm25_get_scores(engine, query)                one f64 per document
//   bm25_top_n_masked(engine, query, n, mask)     best n documents with a positive score, as DocScore
//                                                 (score, document index), best first
//   bm25_fuzzy_rerank, bm25_rrf_top_n, ... (bm25_ranking.hpp) take the same engine.
// The variant only decides the idf and the weight formula; every query operation is the same for
// all four (one record type, no std::variant), and the scoring walk fixes the formula at compile
// time once per query term. An engine with `normalize` is built only once `prepare_segmenter` has
// succeeded on the calling thread (the segmenter is set up once per process), so its queries are
// tokenized on the pool's threads without meeting SegmenterUnavailable there.
//
// Representation: terms are interned in first-seen order (term id = rank of first appearance in the
// corpus). Each term has its postings (document ids ascending, tf per document); each document
// keeps its token ids in text order (positions, lengths, term frequencies). Scores equal the sum
// -0.0 + idf(t) * tf_norm(d, t) over the query tokens in query order, bit for bit.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bm25/bm25_formulas.hpp"
#include "bm25/compact_postings.hpp"
#include "bm25/leb128.hpp"
#include "ranking/allowed_mask.hpp"
#include "ranking/select_top_n.hpp"
#include "text/packed_texts.hpp"

namespace velkarin {

// Every build states all four: the defaults a caller sees belong to the class that takes them.
struct Bm25Params {
    double k1 = 0.0;
    double b = 0.0;
    double delta = 0.0;  // BM25L and BM25Plus only
    bool normalize = false;
};

// The variant's name: "bm25", "bm25l", "bm25+" or "bm25t".
const char* bm25_variant_name(Bm25Variant variant) noexcept;

// The variant whose name this is (byte for byte), or nothing.
std::optional<Bm25Variant> bm25_variant_from_name(std::string_view name) noexcept;

// The lowest and highest of some weights, NaN weights left out: with none but NaN (or none at
// all), low is +inf and high -inf.
struct WeightRange {
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();

    void include(double weight) noexcept {
        if (std::isnan(weight)) return;
        low = std::min(low, weight);
        high = std::max(high, weight);
    }
};

class Bm25Engine {
public:
    Bm25Variant variant = Bm25Variant::okapi;
    Bm25Params params;
    double avgdl = 1.0;

    // Interned terms: id -> text, text -> id, id -> idf.
    std::vector<std::string> terms;
    absl::flat_hash_map<std::string, uint32_t> term_ids;
    std::vector<double> idf;

    // Per term, the documents that hold it with its frequency there.
    CompactPostings postings;
    // Weights are made at query time by the build's own formula from these, so every bit is the
    // same as if they were stored: per document its length factor, per term (BM25T only) its k1.
    std::vector<double> doc_length_factor;
    std::vector<double> term_k1;

    // Per document: its tokens as term ids in text order, in LEB128 from doc_token_offset[d] to
    // [d + 1] of doc_token_bytes (frequent terms are seen early and take one byte); its length in
    // tokens. A term's positions in a document are the indexes where its id occurs.
    std::vector<uint64_t> doc_token_offset;
    std::vector<uint8_t> doc_token_bytes;
    std::vector<uint32_t> doc_lengths;

    // The range of the weights of each block of postings (by the block's number in `postings`),
    // and of each term over all of its postings, for skipping.
    std::vector<WeightRange> block_weights;
    std::vector<WeightRange> term_weights;

    // Some idf x tf_norm product is -0.0 (only reachable through odd parameters); scoring then
    // takes the per-document path so that the sign of a zero sum stays exact.
    bool has_negative_zero_product = false;

    const PackedTexts& corpus() const noexcept { return corpus_; }
    uint64_t num_docs() const noexcept { return corpus_.size(); }

    std::optional<uint32_t> term_id(std::string_view term) const;
    // Reads a document's term ids in text order.
    class TokenReader {
    public:
        TokenReader(const uint8_t* begin, const uint8_t* end) noexcept : at_(begin), end_(end) {}
        bool done() const noexcept { return at_ == end_; }
        uint32_t next() noexcept { return read_leb128(at_); }

    private:
        const uint8_t* at_;
        const uint8_t* end_;
    };
    TokenReader tokens_of(uint64_t doc) const noexcept {
        return TokenReader(doc_token_bytes.data() + doc_token_offset[doc], doc_token_bytes.data() + doc_token_offset[doc + 1]);
    }
    uint64_t doc_length(uint64_t doc) const noexcept { return doc_lengths[doc]; }
    // The tf_norm of a term that occurs tf times in `doc`.
    double weight(uint32_t term, uint64_t doc, uint32_t tf) const noexcept {
        return bm25_tf_norm(variant, params.k1, params.delta, static_cast<double>(tf), doc_length_factor[doc],
                            term_k1.empty() ? 0.0 : term_k1[term]);
    }
    // The tf_norm of `term` in `doc` (a search in the term's postings), or nothing when absent.
    std::optional<double> tf_norm(uint64_t doc, uint32_t term) const noexcept;
    // The document's distinct terms in order of first occurrence.
    std::vector<uint32_t> distinct_terms_of(uint64_t doc) const;

    std::vector<std::string> tokenize_query(std::string_view query) const;

private:
    friend Bm25Engine build_bm25_engine(Bm25Variant, PackedTexts, Bm25Params);
    PackedTexts corpus_;
};

// Takes the corpus over. Never fails except by running out of memory (or a segmenter that cannot be
// set up, when `params.normalize`).
Bm25Engine build_bm25_engine(Bm25Variant variant, PackedTexts corpus, Bm25Params params);

// Corpora of more documents than this are scored on the thread pool.
inline constexpr uint64_t kParallelScoringDocsAbove = 9999;

// The score of document `doc` for already tokenized query terms, summed in query order from -0.0.
double bm25_document_score(const Bm25Engine& engine, std::span<const std::optional<uint32_t>> query_terms,
                           uint64_t doc);

// The query's tokens as term ids (nothing for a token that no document holds), in query order.
std::vector<std::optional<uint32_t>> query_term_ids(const Bm25Engine& engine, std::span<const std::string> tokens);

// Every document's score, summed term by term (term_accumulation.hpp), or document by document
// when some product is -0.0.
std::vector<double> bm25_scores_for_terms(const Bm25Engine& engine, std::span<const std::optional<uint32_t>> terms);
std::vector<double> bm25_get_scores(const Bm25Engine& engine, std::string_view query);

// Zeroes (+0.0) every covered document whose mask entry is false.
void apply_allowed_mask(std::span<double> scores, const std::vector<uint8_t>& mask);

std::vector<DocScore> bm25_top_n_masked(const Bm25Engine& engine, std::string_view query, uint64_t n,
                                        const AllowedMask& mask);

// One score vector per query, in input order: over a corpus scored on the thread pool, one query
// after another, each over the pool; over a smaller one, the short queries side by side on the pool,
// then the long ones in turn on the calling thread.
std::vector<std::vector<double>> bm25_batch_scores(const Bm25Engine& engine, std::span<const std::string> queries);

}  // namespace velkarin
