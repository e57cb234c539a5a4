// The build of a BM25 index of any of the four variants, phase by phase.
#include <cmath>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bm25/bm25_engine.hpp"
#include "parallel/polled_runs.hpp"
#include "text/tokenizer.hpp"

namespace velkarin {

namespace {

// Documents a build reads between two interruption points.
constexpr uint64_t kDocumentsPerCheck = 1024;

// Every document's term ids in text order while the index is built.
struct DocumentTermIds {
    std::vector<uint32_t> ids;
    std::vector<uint64_t> start;  // document d's ids are ids[start[d] .. start[d + 1]]

    uint64_t count() const noexcept { return start.size() - 1; }  // the number of documents

    std::span<const uint32_t> of(uint64_t d) const noexcept {
        return std::span<const uint32_t>(ids).subspan(start[d], start[d + 1] - start[d]);
    }
};

// Postings while the index is built: one run per term, start[t] .. start[t + 1].
struct PostingRuns {
    std::vector<uint64_t> start;
    std::vector<uint32_t> doc;
    std::vector<uint32_t> tf;
};

// Appends the id of `token`, interning it first if it is new: only a term seen for the first time
// is copied.
void intern_token(Bm25Engine& e, std::vector<uint32_t>& token_ids, std::string_view token) {
    const absl::string_view key(token.data(), token.size());
    auto found = e.term_ids.find(key);
    if (found == e.term_ids.end()) {
        if (e.terms.size() == std::numeric_limits<uint32_t>::max()) throw std::length_error("too many terms");
        found = e.term_ids.emplace(std::string(token), static_cast<uint32_t>(e.terms.size())).first;
        e.terms.emplace_back(token);
    }
    token_ids.push_back(found->second);
}

// Tokenizes every document once, in corpus order: interns its terms (the engine's terms and
// term_ids) and keeps its tokens as term ids (doc_token_bytes, doc_token_offset) and its length
// (doc_lengths). Returns the term ids for the phases after it.
DocumentTermIds read_and_intern_documents(Bm25Engine& e) {
    const uint64_t n_docs = e.num_docs();
    DocumentTermIds documents;
    documents.start.reserve(n_docs + 1);
    documents.start.push_back(0);
    e.doc_lengths.reserve(n_docs);
    e.doc_token_offset.reserve(n_docs + 1);
    e.doc_token_offset.push_back(0);
    std::vector<uint32_t>& token_ids = documents.ids;
    for (uint64_t d = 0; d < n_docs; ++d) {
        const std::string_view document = e.corpus()[d];
        // A very large corpus takes seconds to read: the caller may stop it between documents.
        parallel::interruption_point_every(d, kDocumentsPerCheck);
        for_each_token(document, e.params.normalize,
                       [&](std::string_view token) { intern_token(e, token_ids, token); });
        const uint64_t length = token_ids.size() - documents.start.back();
        if (length > std::numeric_limits<uint32_t>::max()) throw std::length_error("document too long");
        for (uint64_t i = documents.start.back(); i < token_ids.size(); ++i) write_leb128(e.doc_token_bytes, token_ids[i]);
        documents.start.push_back(token_ids.size());
        e.doc_lengths.push_back(static_cast<uint32_t>(length));
        e.doc_token_offset.push_back(e.doc_token_bytes.size());
    }
    // The token bytes grew by doubling; they are kept for the life of the index.
    e.doc_token_bytes.shrink_to_fit();
    return documents;
}

// The mean document length in tokens, of a corpus of at least one document.
double mean_document_length(const DocumentTermIds& documents) noexcept {
    return static_cast<double>(documents.ids.size()) / static_cast<double>(documents.count());
}

// Per document, (1 - b) + b x its length / avgdl.
std::vector<double> length_factors(const Bm25Engine& e) {
    std::vector<double> factors(e.num_docs());
    for (uint64_t d = 0; d < e.num_docs(); ++d) {
        factors[d] = bm25_length_factor(e.params.b, static_cast<double>(e.doc_length(d)), e.avgdl);
    }
    return factors;
}

// Per term, the documents that hold it: a document counts a term once, by a stamp of the last
// document that counted it.
std::vector<uint64_t> document_frequencies(const DocumentTermIds& documents, size_t n_terms) {
    const uint64_t n_docs = documents.count();
    std::vector<uint64_t> df(n_terms, 0);
    std::vector<uint64_t> last_doc(n_terms, std::numeric_limits<uint64_t>::max());
    for (uint64_t d = 0; d < n_docs; ++d) {
        parallel::interruption_point_every(d, kDocumentsPerCheck);
        for (const uint32_t t : documents.of(d)) {
            if (last_doc[t] != d) {
                last_doc[t] = d;
                ++df[t];
            }
        }
    }
    return df;
}

// Per term, its run of postings (document ascending, with the term's frequency there), laid out
// by the document frequencies: each document's distinct terms, by a stamp as above.
PostingRuns posting_runs(const DocumentTermIds& documents, std::span<const uint64_t> df) {
    const uint64_t n_docs = documents.count();
    const size_t n_terms = df.size();
    PostingRuns runs;
    runs.start.assign(n_terms + 1, 0);
    for (size_t t = 0; t < n_terms; ++t) runs.start[t + 1] = runs.start[t] + df[t];
    const uint64_t n_postings = runs.start[n_terms];
    runs.doc.resize(n_postings);
    runs.tf.assign(n_postings, 0);
    std::vector<uint64_t> cursor(runs.start.begin(), runs.start.end() - 1);
    std::vector<uint64_t> last_doc(n_terms, std::numeric_limits<uint64_t>::max());
    std::vector<uint64_t> slot_of(n_terms, 0);
    for (uint64_t d = 0; d < n_docs; ++d) {
        parallel::interruption_point_every(d, kDocumentsPerCheck);
        for (const uint32_t t : documents.of(d)) {
            if (last_doc[t] != d) {
                last_doc[t] = d;
                slot_of[t] = cursor[t]++;
                runs.doc[slot_of[t]] = static_cast<uint32_t>(d);
            }
            ++runs.tf[slot_of[t]];
        }
    }
    return runs;
}

// Per term, its idf by the variant's formula.
std::vector<double> idfs(Bm25Variant variant, uint64_t n_docs, std::span<const uint64_t> df) {
    const double n = static_cast<double>(n_docs);
    std::vector<double> idf(df.size());
    for (size_t t = 0; t < df.size(); ++t) idf[t] = bm25_idf(variant, n, static_cast<double>(df[t]));
    return idf;
}

// BM25T: per term, the square of g minus the mean log saturation of the documents that hold it.
std::vector<double> bm25t_term_k1s(const Bm25Engine& e, const PostingRuns& runs) {
    const double g = bm25t_target(e.params.k1);
    std::vector<double> term_k1(e.terms.size());
    for (size_t t = 0; t < e.terms.size(); ++t) {
        double sum = 0.0;
        for (uint64_t i = runs.start[t]; i < runs.start[t + 1]; ++i) {
            const double c = bm25_normalised_tf(static_cast<double>(runs.tf[i]), e.doc_length_factor[runs.doc[i]]);
            sum = sum + bm25t_log_saturation(c);
        }
        const double df = static_cast<double>(runs.start[t + 1] - runs.start[t]);
        term_k1[t] = bm25t_term_k1(g, sum, df);
    }
    return term_k1;
}

// The compact postings with the weight range of every block and term, and whether some product
// idf x weight is -0.0.
void store_postings(Bm25Engine& e, const PostingRuns& runs) {
    const size_t n_terms = e.terms.size();
    e.term_weights.assign(n_terms, WeightRange{});
    for (size_t t = 0; t < n_terms; ++t) {
        const uint64_t first = runs.start[t];
        const uint64_t count = runs.start[t + 1] - first;
        e.postings.append_term(std::span<const uint32_t>(runs.doc).subspan(first, count),
                               std::span<const uint32_t>(runs.tf).subspan(first, count));
        for (uint64_t i = 0; i < count; ++i) {
            if (i % CompactPostings::kPerBlock == 0) e.block_weights.emplace_back();
            const double weight = e.weight(static_cast<uint32_t>(t), runs.doc[first + i], runs.tf[first + i]);
            e.block_weights.back().include(weight);
            e.term_weights[t].include(weight);
            const double product = e.idf[t] * weight;
            if (product == 0.0 && std::signbit(product)) e.has_negative_zero_product = true;
        }
    }
    e.postings.shrink_to_fit();
    e.block_weights.shrink_to_fit();
}

}  // namespace

Bm25Engine build_bm25_engine(Bm25Variant variant, PackedTexts corpus, Bm25Params params) {
    if (corpus.size() >= std::numeric_limits<uint32_t>::max()) throw std::length_error("corpus too large");
    Bm25Engine e;
    e.variant = variant;
    e.params = params;
    e.corpus_ = std::move(corpus);
    const DocumentTermIds documents = read_and_intern_documents(e);
    if (e.num_docs() == 0) {
        e.avgdl = 1.0;
        return e;
    }
    e.avgdl = mean_document_length(documents);
    e.doc_length_factor = length_factors(e);
    const std::vector<uint64_t> df = document_frequencies(documents, e.terms.size());
    const PostingRuns runs = posting_runs(documents, df);
    e.idf = idfs(variant, e.num_docs(), df);
    if (variant == Bm25Variant::t) e.term_k1 = bm25t_term_k1s(e, runs);
    store_postings(e, runs);
    return e;
}

}  // namespace velkarin
