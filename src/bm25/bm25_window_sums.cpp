// The read of a term's postings into a window's sums: the walk's innermost loop over postings.
#include "bm25/bm25_window_sums.hpp"

#include "bm25/bm25_score_bounds.hpp"

namespace velkarin::bm25_walk {

void WindowSums::add_shares(const Bm25Engine& engine, const QueryTerm& term, PostingCursor& cursor, uint64_t base) {
    // Made at the first window read, not before: a query walked one document at a time never pays
    // for it (nor for the pages it would take from the system).
    if (!sum_) sum_ = std::make_unique<double[]>(kDocuments);
    with_bm25_variant(engine.variant, [&](auto variant) {
        if (term.count != 1) {
            add_shares_of<decltype(variant)::value, true>(engine, term, cursor, base);
        } else {
            add_shares_of<decltype(variant)::value, false>(engine, term, cursor, base);
        }
    });
}

// The variant is fixed at compile time and the formula's inputs held in locals (fields would be
// read again after every store, which may alias them; so would the cursor's, read through a
// reference).
template <Bm25Variant kVariant, bool kCounted>
void WindowSums::add_shares_of(const Bm25Engine& engine, const QueryTerm& term, PostingCursor& cursor, uint64_t base) {
    const double idf = term.idf;
    const uint32_t count = term.count;
    const double k1 = engine.params.k1;
    const double delta = engine.params.delta;
    const double term_k1 = engine.term_k1.empty() ? 0.0 : engine.term_k1[term.term];
    const double* length_factor = engine.doc_length_factor.data();
    double* sums = sum_.get();
    uint64_t* touched = touched_bits_.data();
    uint64_t words = 0;
    PostingCursor posting = cursor;
    posting.read_before(base + kDocuments, [&](uint32_t doc, uint32_t tf) {
        const auto offset = static_cast<uint32_t>(doc - base);
        const double product =
            idf * bm25_tf_norm(kVariant, k1, delta, static_cast<double>(tf), length_factor[doc], term_k1);
        const double share = kCounted ? bm25_bounds::counted(std::max(product, 0.0), count) : std::max(product, 0.0);
        touched[offset / 64] |= uint64_t{1} << (offset % 64);
        sums[offset] = sums[offset] + share;
        words |= uint64_t{1} << (offset / 64);
    });
    touched_words_ |= words;
    cursor = posting;
}

}  // namespace velkarin::bm25_walk
