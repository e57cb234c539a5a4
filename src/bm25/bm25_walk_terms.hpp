// A query term as the top-n walk sees it: what the query fixes about it, apart from where one walk
// has got to in its postings and blocks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "bm25/bm25_engine.hpp"
#include "bm25/bm25_score_bounds.hpp"
#include "bm25/compact_postings.hpp"

namespace velkarin::bm25_walk {

inline constexpr uint64_t kNoDocument = std::numeric_limits<uint64_t>::max();

// One distinct term of the query, fixed for the whole walk.
struct QueryTerm {
    uint32_t term;
    double idf;
    // At least max(0.0, largest product over all of the term's postings) x its count in the query.
    double counted_bound;
    uint32_t count;        // tokens of the query with this term
    uint32_t first_token;  // its tokens' positions: ExactScorer's positions [first_token, + count)

    // idf x weight: the term's share of the score of `doc`, which holds it tf times.
    double product(const Bm25Engine& engine, uint64_t doc, uint32_t tf) const noexcept {
        return idf * engine.weight(term, doc, tf);
    }
};

// Where a walk stands in one term: on a posting, and on the first block that can hold the current
// document, for that block's bound. Both only move forward.
struct TermCursor {
    static constexpr uint64_t kNoBlock = std::numeric_limits<uint64_t>::max();

    TermCursor(const CompactPostings& postings, uint32_t term) noexcept
        : posting(postings, term), block(postings.first_block(term)), block_end(postings.first_block(term + 1)) {}

    // The document of the current posting, kNoDocument past the last.
    uint64_t doc() const noexcept { return posting.at_end() ? kNoDocument : posting.doc(); }

    // Moves the block to the first whose last document is at least `doc`, and returns the bound of
    // the products in it (0.0 past the term's last posting) counted for the term's tokens. A
    // document after another in the same block finds it made already.
    double counted_block_bound_at(const Bm25Engine& engine, const QueryTerm& term, uint64_t doc) noexcept {
        while (block < block_end && engine.postings.block_last_doc(block) < doc) ++block;
        if (block != bounded_block) {
            bounded_block = block;
            // Finite: the block's range lies within the term's, whose bound is finite.
            const double bound =
                block == block_end ? 0.0 : *bm25_bounds::product_bound(term.idf, engine.block_weights[block]);
            block_bound = bm25_bounds::counted(bound, term.count);
        }
        return block_bound;
    }

    // The largest counted bound of the term's blocks that reach into [base, end), 0.0 for none.
    double window_bound(const Bm25Engine& engine, const QueryTerm& term, uint64_t base, uint64_t end) noexcept {
        while (block < block_end && engine.postings.block_last_doc(block) < base) ++block;
        double most = 0.0;
        for (uint64_t b = block; b < block_end; ++b) {
            most = std::max(most, *bm25_bounds::product_bound(term.idf, engine.block_weights[b]));
            if (engine.postings.block_last_doc(b) >= end) break;
        }
        return bm25_bounds::counted(most, term.count);
    }

    PostingCursor posting;
    uint64_t block;
    uint64_t block_end;
    uint64_t bounded_block = kNoBlock;  // the block whose counted bound is block_bound
    double block_bound = 0.0;
};

// A term the current document holds (by its slot in the walk), with its product.
struct HeldTerm {
    uint32_t slot;
    double product;
};

}  // namespace velkarin::bm25_walk
