// Term-at-a-time accumulation of BM25 scores over ranges of documents.
#include "bm25/term_accumulation.hpp"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

#include "bm25/compact_postings.hpp"
#include "parallel/loop_cancelled.hpp"
#include "parallel/polled_runs.hpp"

namespace velkarin {

namespace {

// A repeated term whose postings cover at least one document in this many is kept as a column: a
// column's addition costs a fraction of a scattered one per document, so it pays from about this
// density on.
constexpr uint64_t kColumnDensity = 8;

// Documents per window: the window's sums (16 KiB) stay in the first-level cache while the columns
// of the frequent terms stream past them.
constexpr uint64_t kWindow = 2048;

// Column tokens added in one pass over the window at most: each document's sum is loaded and
// stored once for all of them.
constexpr uint32_t kColumnsPerPass = 8;

// Steps between two looks at whether the enclosing pool loop was cancelled.
constexpr size_t kStepsPerCancelCheck = 256;

// Additions per part of a whole-corpus scoring (a few tens of milliseconds of work), and the
// bounds of a part's length in documents.
constexpr uint64_t kAdditionsPerPart = uint64_t{1} << 26;
constexpr uint64_t kFewestDocumentsPerPart = 4096;
constexpr uint64_t kMostDocumentsPerPart = 65536;

}  // namespace

TermAccumulationPlan::TermAccumulationPlan(const Bm25Engine& engine, std::span<const std::optional<uint32_t>> terms) {
    absl::flat_hash_map<uint32_t, uint32_t> slot_of_term;
    std::vector<uint32_t> token_count;
    std::vector<uint32_t> token_slots;
    token_slots.reserve(terms.size());
    for (size_t begin = 0, end; begin < terms.size(); begin = end) {
        end = parallel::polled_run_end(begin, terms.size(), parallel::kStepsPerRun / 16);
        for (size_t i = begin; i < end; ++i) {
            if (!terms[i]) continue;
            const auto [found, inserted] = slot_of_term.try_emplace(*terms[i], static_cast<uint32_t>(slot_terms_.size()));
            if (inserted) {
                slot_terms_.push_back(*terms[i]);
                token_count.push_back(0);
            }
            ++token_count[found->second];
            token_slots.push_back(found->second);
            token_postings_ += engine.postings.document_frequency(*terms[i]);
        }
    }
    slot_uses_.resize(slot_terms_.size());
    slot_columns_.assign(slot_terms_.size(), kNoColumn);
    for (size_t s = 0; s < slot_terms_.size(); ++s) {
        if (token_count[s] == 1) {
            slot_uses_[s] = Use::once;
        } else if (engine.postings.document_frequency(slot_terms_[s]) * kColumnDensity >= engine.num_docs()) {
            slot_uses_[s] = Use::column;
            slot_columns_[s] = column_count_++;
        } else {
            slot_uses_[s] = Use::list;
        }
    }
    for (size_t begin = 0, end; begin < token_slots.size(); begin = end) {
        end = parallel::polled_run_end(begin, token_slots.size(), parallel::kStepsPerRun / 4);
        for (size_t i = begin; i < end; ++i) add_step(token_slots[i]);
    }
}

void TermAccumulationPlan::add_step(uint32_t slot) {
    const Use use = slot_uses_[slot];
    if (use != Use::column) {
        steps_.push_back({use, slot, 1});
        return;
    }
    // A column token joins the run just before it, unless that run is full.
    if (steps_.empty() || steps_.back().use != Use::column || steps_.back().count == kColumnsPerPass) {
        steps_.push_back({Use::column, static_cast<uint32_t>(run_columns_.size()), 0});
    }
    run_columns_.push_back(slot_columns_[slot]);
    ++steps_.back().count;
}

uint64_t accumulation_part_size(uint64_t n_docs, const TermAccumulationPlan& plan) noexcept {
    const uint64_t additions = std::max<uint64_t>(plan.token_postings(), 1);
    // n_docs * kAdditionsPerPart / additions, without the product overflowing: a corpus has fewer
    // than 2^32 documents.
    const double documents = static_cast<double>(n_docs) * static_cast<double>(kAdditionsPerPart) / static_cast<double>(additions);
    if (documents >= static_cast<double>(kMostDocumentsPerPart)) return kMostDocumentsPerPart;
    return std::max(kFewestDocumentsPerPart, std::bit_floor(static_cast<uint64_t>(documents)));
}

namespace {

// Adds `kCount` columns to the sums in one pass: each document's sum takes their products one after
// another, as token by token, but is loaded and stored once. Every lane is its own IEEE addition,
// so the compiler's vectors give the same bits.
template <uint32_t kCount>
void add_column_run(const double* const* columns, uint64_t width, double* __restrict sums) noexcept {
    std::array<const double*, kCount> column;
    for (uint32_t k = 0; k < kCount; ++k) column[k] = columns[k];
    for (uint64_t j = 0; j < width; ++j) {
        double sum = sums[j];
        for (uint32_t k = 0; k < kCount; ++k) sum = sum + column[k][j];
        sums[j] = sum;
    }
}

using ColumnRunAdder = void (*)(const double* const*, uint64_t, double*) noexcept;

template <uint32_t... kCounts>
constexpr std::array<ColumnRunAdder, sizeof...(kCounts)> column_run_adders(std::integer_sequence<uint32_t, kCounts...>) {
    return {&add_column_run<kCounts + 1>...};
}

// Per run length (from 1), its adder.
constexpr auto kAddColumnRun = column_run_adders(std::make_integer_sequence<uint32_t, kColumnsPerPass>{});

// One range's accumulation, the variant's formula fixed at compile time and its inputs held in
// locals (fields of the engine would be read again after every store to a sum, which may alias
// them).
template <Bm25Variant kVariant>
class RangeAccumulation {
public:
    RangeAccumulation(const Bm25Engine& engine, const TermAccumulationPlan& plan, uint64_t first)
        : engine_(engine),
          plan_(plan),
          k1_(engine.params.k1),
          delta_(engine.params.delta),
          length_factor_(engine.doc_length_factor.data()),
          columns_(size_t{plan.column_count()} * kWindow),
          list_begin_(plan.slot_terms().size()),
          list_end_(plan.slot_terms().size()) {
        const auto terms = plan.slot_terms();
        cursors_.reserve(terms.size());
        for (const uint32_t term : terms) {
            cursors_.emplace_back(engine.postings, term);
            cursors_.back().seek(first);
        }
    }

    // Adds the tokens' products to sums[0 .. end - window) for the documents of [window, end).
    // False when the enclosing pool loop was cancelled on the way.
    bool add_window(uint64_t window, uint64_t end, double* sums) {
        read_repeated_terms(window, end);
        const auto steps = plan_.steps();
        for (size_t i = 0; i < steps.size(); ++i) {
            if (i % kStepsPerCancelCheck == kStepsPerCancelCheck - 1 && parallel::loop_cancelled()) return false;
            const TermAccumulationPlan::Step& step = steps[i];
            switch (step.use) {
                case TermAccumulationPlan::Use::once:
                    add_postings(step.first, window, end, sums);
                    break;
                case TermAccumulationPlan::Use::column:
                    add_columns(step, end - window, sums);
                    steps_.add(step.count * (end - window));
                    break;
                case TermAccumulationPlan::Use::list:
                    add_list(step.first, sums);
                    break;
            }
        }
        return true;
    }

private:
    double product(uint32_t term, double idf, uint32_t doc, uint32_t tf) const noexcept {
        const double term_k1 = kVariant == Bm25Variant::t ? engine_.term_k1[term] : 0.0;
        return idf * bm25_tf_norm(kVariant, k1_, delta_, static_cast<double>(tf), length_factor_[doc], term_k1);
    }

    double* column_numbered(uint32_t number) noexcept { return columns_.data() + size_t{number} * kWindow; }
    double* column(uint32_t slot) noexcept { return column_numbered(plan_.slot_columns()[slot]); }

    // The window's products of the repeated terms, each term read once.
    void read_repeated_terms(uint64_t window, uint64_t end) {
        const auto terms = plan_.slot_terms();
        const auto uses = plan_.slot_uses();
        list_offsets_.clear();
        list_products_.clear();
        for (size_t s = 0; s < terms.size(); ++s) {
            if (uses[s] == TermAccumulationPlan::Use::once) continue;
            const uint32_t term = terms[s];
            const double idf = engine_.idf[term];
            if (uses[s] == TermAccumulationPlan::Use::column) {
                double* products = column(static_cast<uint32_t>(s));
                std::fill(products, products + (end - window), 0.0);
                cursors_[s].read_before(end, [&](uint32_t doc, uint32_t tf) {
                    products[doc - window] = product(term, idf, doc, tf);
                });
                steps_.add(end - window);
            } else {
                list_begin_[s] = list_offsets_.size();
                cursors_[s].read_before(end, [&](uint32_t doc, uint32_t tf) {
                    list_offsets_.push_back(static_cast<uint32_t>(doc - window));
                    list_products_.push_back(product(term, idf, doc, tf));
                });
                list_end_[s] = list_offsets_.size();
                steps_.add(list_end_[s] - list_begin_[s] + 1);
            }
        }
    }

    void add_postings(uint32_t slot, uint64_t window, uint64_t end, double* sums) {
        const uint32_t term = plan_.slot_terms()[slot];
        const double idf = engine_.idf[term];
        uint64_t count = 1;
        cursors_[slot].read_before(end, [&](uint32_t doc, uint32_t tf) {
            sums[doc - window] = sums[doc - window] + product(term, idf, doc, tf);
            ++count;
        });
        steps_.add(count);
    }

    // A run of column tokens in one pass over the window.
    void add_columns(const TermAccumulationPlan::Step& run, uint64_t width, double* sums) noexcept {
        const uint32_t* numbers = plan_.run_columns().data() + run.first;
        std::array<const double*, kColumnsPerPass> columns;
        for (uint32_t k = 0; k < run.count; ++k) columns[k] = column_numbered(numbers[k]);
        kAddColumnRun[run.count - 1](columns.data(), width, sums);
    }

    void add_list(uint32_t slot, double* sums) {
        const uint64_t begin = list_begin_[slot];
        const uint64_t end = list_end_[slot];
        for (uint64_t j = begin; j < end; ++j) sums[list_offsets_[j]] = sums[list_offsets_[j]] + list_products_[j];
        steps_.add(end - begin + 1);
    }

    const Bm25Engine& engine_;
    const TermAccumulationPlan& plan_;
    const double k1_;
    const double delta_;
    const double* length_factor_;
    std::vector<PostingCursor> cursors_;  // per slot, at the first posting not yet read
    std::vector<double> columns_;
    std::vector<uint64_t> list_begin_;
    std::vector<uint64_t> list_end_;
    std::vector<uint32_t> list_offsets_;
    std::vector<double> list_products_;
    parallel::PolledSteps steps_;
};

}  // namespace

void accumulate_term_products(const Bm25Engine& engine, const TermAccumulationPlan& plan, uint64_t first,
                              uint64_t last, double* sums) {
    if (plan.slot_terms().empty() || first >= last) return;
    with_bm25_variant(engine.variant, [&](auto variant) {
        RangeAccumulation<decltype(variant)::value> range(engine, plan, first);
        for (uint64_t window = first; window < last; window += kWindow) {
            const uint64_t end = std::min(last, window + kWindow);
            if (!range.add_window(window, end, sums + (window - first))) return;
        }
    });
}

}  // namespace velkarin
