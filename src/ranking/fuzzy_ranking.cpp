// Fuzzy rankings of a whole corpus, scoring only the documents whose length bound can still enter.
#include "ranking/fuzzy_ranking.hpp"

#include <algorithm>

#include "parallel/interruption.hpp"
#include "parallel/parts.hpp"
#include "ranking/rrf.hpp"
#include "ranking/shared_cutoff.hpp"
#include "ranking/top_k_heap.hpp"
#include "text/fuzzy_bounded_scan.hpp"

namespace velkarin {
namespace {

// Documents a single-thread scan scores between two interruption points.
constexpr size_t kDocumentsPerCheck = 4096;
// Positions per part of the thread pool.
constexpr size_t kRankingPart = size_t{1} << 16;

// The heap of select_top_n with the documents in index order: a full heap takes an entry only when
// its score is strictly above the root's, so a document whose bound is at most the root's score is
// refused before it is scored, and the heap goes through exactly the states of the unpruned walk.
std::vector<DocScore> heap_of_every_document(const PackedTexts& corpus, const FuzzyQuery& query, uint64_t n) {
    TopKHeap heap(n);
    const auto could_enter = [&](double bound) { return !heap.full() || bound > heap.min(); };
    const auto offer = [&](size_t position, double similarity) { heap.offer(similarity, position); };
    const auto document_at = [](size_t position) { return uint64_t{position}; };
    for (size_t first = 0; first < corpus.size(); first += kDocumentsPerCheck) {
        parallel::interruption_point();
        const size_t last = std::min<size_t>(corpus.size(), first + kDocumentsPerCheck);
        scan_fuzzy_similarities(query, corpus, first, last, document_at, could_enter, offer);
    }
    return std::move(heap).take_entries();
}

// The accumulator of a document ranked only by similarity: 0.0, then its one term.
double fused_of_rank(uint64_t rrf_k, uint64_t rank) { return 0.0 + rrf_term(rrf_k, rank); }

// The last rank whose fused score equals that of rank `nth` (1 <= nth <= count): the fused score
// never rises with the rank, so every rank beyond it scores strictly less.
uint64_t last_rank_tied_with(uint64_t rrf_k, uint64_t nth, uint64_t count) {
    const double target = fused_of_rank(rrf_k, nth);
    if (fused_of_rank(rrf_k, count) == target) return count;
    uint64_t tied = nth;     // fused == target
    uint64_t below = count;  // fused < target
    while (below - tied > 1) {
        const uint64_t middle = tied + (below - tied) / 2;
        (fused_of_rank(rrf_k, middle) == target ? tied : below) = middle;
    }
    return tied;
}

}  // namespace

std::vector<DocScore> fuzzy_select_top_n(const PackedTexts& corpus, std::string_view query, uint64_t n) {
    const FuzzyQuery prepared(query);
    if (!uses_top_k_heap(corpus.size(), n)) {
        // Every document collected in index order and sorted: the same as the head of the ranking
        // by similarity and lower index, equal scores keeping index order up to 20 entries.
        return fuzzy_ranking_head(corpus, prepared, std::nullopt, n);
    }
    std::vector<DocScore> selected = heap_of_every_document(corpus, prepared, n);
    sort_ranked_head(selected, n);
    return selected;
}

std::vector<DocScore> fuzzy_ranking_head(const PackedTexts& corpus, const FuzzyQuery& query,
                                         std::optional<std::span<const uint64_t>> documents, uint64_t depth) {
    const size_t count = documents ? documents->size() : static_cast<size_t>(corpus.size());
    const auto document_at = [&](size_t position) { return documents ? (*documents)[position] : uint64_t{position}; };
    if (depth == 0 || count == 0) return {};
    std::vector<std::vector<DocScore>> kept(parallel::part_count(count, kRankingPart));
    // A part's positions ascend, so within it an equal score cannot pass its own root; another part
    // may hold lower positions, so the shared cutoff refuses only bounds strictly below it.
    SharedCutoff shared(0.0);
    parallel::for_parts(count, kRankingPart, parallel::kParallelCandidatesAbove, [&](size_t begin, size_t end) {
        TopKHeap heap(depth, TopKHeap::Ties::lower_index);
        const auto could_enter = [&](double bound) {
            if (heap.full() && !(bound > heap.min())) return false;
            return !(bound < shared.load());
        };
        const auto offer = [&](size_t position, double similarity) {
            heap.offer(similarity, position);
            if (heap.full()) shared.raise(heap.min());
        };
        for (size_t first = begin; first < end; first += kDocumentsPerCheck) {
            parallel::interruption_point();
            scan_fuzzy_similarities(query, corpus, first, std::min(end, first + kDocumentsPerCheck), document_at,
                                    could_enter, offer);
        }
        kept[begin / kRankingPart] = std::move(heap).take_entries();
    });
    return best_of_parts(kept, depth);
}

std::vector<DocScore> fuzzy_rank_fusion_top_n(const PackedTexts& corpus, std::string_view query,
                                              std::span<const uint64_t> documents, uint64_t n, uint64_t rrf_k) {
    const uint64_t count = documents.size();
    if (n == 0 || count == 0) return {};
    // Ranks beyond the last one tied with the n-th score strictly less and cannot be among the n.
    const uint64_t depth = last_rank_tied_with(rrf_k, std::min(n, count), count);
    const FuzzyQuery prepared(query);
    std::vector<DocScore> results = fuzzy_ranking_head(corpus, prepared, documents, depth);
    for (size_t r = 0; r < results.size(); ++r) {
        results[r] = {fused_of_rank(rrf_k, uint64_t{r} + 1), documents[results[r].index]};
    }
    const size_t length = static_cast<size_t>(std::min<uint64_t>(n, results.size()));
    std::partial_sort(results.begin(), results.begin() + static_cast<std::ptrdiff_t>(length), results.end(),
                      ranks_before);
    results.resize(length);
    return results;
}

}  // namespace velkarin
