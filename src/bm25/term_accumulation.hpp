// Scores of a range of documents summed term by term: each query token's postings added to the
// documents' sums in query order, so that every document takes its products in the order the
// one-document-at-a-time sum takes them, and the work follows the postings the query's tokens hold
// rather than the documents times the tokens.
//
//   TermAccumulationPlan plan(engine, terms);                      once per query
//   accumulate_term_products(engine, plan, first, last, sums);     per range, on any thread
//
// A term repeated in the query is read once per window of documents and its products kept for its
// later tokens: as a column of the window's width when it is frequent (the additions then run over
// the whole column, a present document taking its product and an absent one +0.0), else as a list.
// Tokens of frequent terms that follow one another are added in one pass over the window, each
// document's sum still taking them one after another.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "bm25/bm25_engine.hpp"

namespace velkarin {

class TermAccumulationPlan {
public:
    // How a distinct query term's products reach the sums.
    enum class Use : uint8_t {
        once,    // a term the query holds once: its postings are read and added at its token
        column,  // repeated and frequent: a column of products per window, added whole
        list,    // repeated and rare: a list of (document, product) per window
    };
    // One step of the additions, in query order: a token of a term used `once` or as a `list`
    // (`first` is its slot), or a run of `count` tokens kept as columns, added in one pass (their
    // column numbers are run_columns()[first .. first + count)).
    struct Step {
        Use use;
        uint32_t first;
        uint32_t count;
    };

    TermAccumulationPlan(const Bm25Engine& engine, std::span<const std::optional<uint32_t>> terms);

    // The postings the query's tokens hold together (a repeated term once per token): the additions
    // a whole-corpus accumulation makes.
    uint64_t token_postings() const noexcept { return token_postings_; }

    std::span<const uint32_t> slot_terms() const noexcept { return slot_terms_; }
    std::span<const Use> slot_uses() const noexcept { return slot_uses_; }
    // Per slot, its column's number among the columns (for Use::column only).
    std::span<const uint32_t> slot_columns() const noexcept { return slot_columns_; }
    uint32_t column_count() const noexcept { return column_count_; }
    // The tokens that some document holds, as steps in query order.
    std::span<const Step> steps() const noexcept { return steps_; }
    std::span<const uint32_t> run_columns() const noexcept { return run_columns_; }

private:
    // The column number of a slot that is not a column.
    static constexpr uint32_t kNoColumn = ~uint32_t{0};

    void add_step(uint32_t slot);

    std::vector<uint32_t> slot_terms_;
    std::vector<Use> slot_uses_;
    std::vector<uint32_t> slot_columns_;
    uint32_t column_count_ = 0;
    std::vector<Step> steps_;
    std::vector<uint32_t> run_columns_;
    uint64_t token_postings_ = 0;
};

// Adds idf x weight of every query token, in query order, to sums[doc - first] of each document of
// [first, last) that holds its term. The sums must hold +0.0 or what earlier tokens added, and the
// engine must have no -0.0 product: a sum is then never -0.0, so that adding +0.0 for an absent
// document leaves it as it is. Counts its steps for interruption points; inside a pool loop it gives
// up, leaving the sums partial, once that loop is cancelled.
void accumulate_term_products(const Bm25Engine& engine, const TermAccumulationPlan& plan, uint64_t first,
                              uint64_t last, double* sums);

// The documents per part for scoring a whole corpus of `n_docs` documents by accumulation, a power
// of two: large parts keep each part's setup (a cursor per distinct term) small beside its work,
// while a long query's parts stay short enough for the pool's workers to share out evenly.
uint64_t accumulation_part_size(uint64_t n_docs, const TermAccumulationPlan& plan) noexcept;

}  // namespace velkarin
