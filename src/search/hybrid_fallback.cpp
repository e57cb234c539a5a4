// The hybrid search when BM25 finds nothing: every allowed document through the fuzzy and dense
// channels, fused by reciprocal rank, with only as much of each ranking worked out as the best n need.
//
// A document's fused score (0 + 1/(k + fuzzy rank)) + 1/(k + dense rank) never rises when either
// rank grows (each term and each rounded addition is monotone), so with the first `depth` entries
// of both rankings known: a document in neither head scores at most fused(depth + 1, depth + 1); a
// document in one head scores between fused(its rank, count) and fused(its rank, depth + 1). Once n
// listed documents are sure to score above every unlisted one, only the listed documents that can
// still reach the n-th best need their missing rank, counted exactly in one pass over the channel.
#include "search/hybrid_fallback.hpp"

#include <algorithm>
#include <span>

#include "dense/dense_cosine.hpp"
#include "kernels/common.hpp"
#include "parallel/parts.hpp"
#include "ranking/rrf.hpp"
#include "ranking/top_k_heap.hpp"
#include "text/fuzzy_similarity.hpp"

namespace velkarin {
namespace {

// The first depth of the rankings tried; grown fourfold until the head decides the best n.
constexpr uint64_t kFirstDepth = 128;
constexpr uint64_t kDepthGrowth = 4;
// Scores are walked in parts of this many candidates on the thread pool.
constexpr size_t kWalkPart = size_t{1} << 16;
// Candidates are scored in parts of this many (whole passes of the dense lanes).
constexpr size_t kScorePart = 1024;
static_assert(kScorePart % kDenseRowsPerPass == 0);

// Allowed documents in index order; here a document past the mask's end is not allowed. Candidate
// positions therefore ascend with documents, and "equal scores by the lower document" is "by the
// lower position".
std::vector<uint64_t> allowed_documents(uint64_t num_docs, const AllowedMask& mask) {
    const uint64_t covered = mask ? std::min<uint64_t>(num_docs, mask->size()) : num_docs;
    std::vector<uint64_t> documents;
    documents.reserve(static_cast<size_t>(covered));
    for (uint64_t d = 0; d < covered; ++d) {
        if (!mask || (*mask)[d]) documents.push_back(d);
    }
    return documents;
}

// Up to `depth` entries (score, position) of the ranking, best first: each part keeps the best of its
// own candidates by the full order, and the best among those are the best overall.
template <class Score>
std::vector<DocScore> ranking_head(std::span<const Score> scores, uint64_t depth) {
    const size_t count = scores.size();
    if (depth >= count) {
        std::vector<DocScore> all(count);
        for (size_t p = 0; p < count; ++p) all[p] = {static_cast<double>(scores[p]), p};
        std::sort(all.begin(), all.end(), ranks_before);
        return all;
    }
    std::vector<std::vector<DocScore>> kept(parallel::part_count(count, kWalkPart));
    parallel::for_parts(count, kWalkPart, parallel::kParallelCandidatesAbove, [&](size_t begin, size_t end) {
        TopKHeap heap(depth, TopKHeap::Ties::lower_index);
        for (size_t p = begin; p < end; ++p) heap.offer(static_cast<double>(scores[p]), p);
        kept[begin / kWalkPart] = std::move(heap).take_entries();
    });
    std::vector<DocScore> head;
    for (const std::vector<DocScore>& part : kept) head.insert(head.end(), part.begin(), part.end());
    const size_t length = static_cast<size_t>(std::min<uint64_t>(depth, head.size()));
    std::partial_sort(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(length), head.end(), ranks_before);
    head.resize(length);
    return head;
}

__extension__ typedef unsigned __int128 RankOrder;

// A candidate's place in the ranking as one number, lower first: its rank key, then its position.
template <class Score>
RankOrder rank_order(std::span<const Score> scores, uint64_t position) {
    return (RankOrder{rank_key(static_cast<double>(scores[position]))} << 64) | position;
}

// The 1-based rank in the full ranking of the candidate at each of `positions`: one more than the
// number of candidates ranking before it.
template <class Score>
std::vector<uint64_t> ranks_in(std::span<const Score> scores, std::span<const uint64_t> positions) {
    std::vector<RankOrder> targets(positions.size());
    for (size_t i = 0; i < positions.size(); ++i) targets[i] = rank_order(scores, positions[i]);
    std::sort(targets.begin(), targets.end());
    // A candidate ranking before target j also ranks before every later target: each part counts
    // the candidates whose first later target is j, and the running sum over j gives the ranks.
    const size_t count = scores.size();
    std::vector<std::vector<uint64_t>> firsts(parallel::part_count(count, kWalkPart),
                                              std::vector<uint64_t>(targets.size() + 1, 0));
    parallel::for_parts(count, kWalkPart, parallel::kParallelCandidatesAbove, [&](size_t begin, size_t end) {
        std::vector<uint64_t>& first = firsts[begin / kWalkPart];
        for (size_t p = begin; p < end; ++p) {
            // The first target above the candidate, by a search without branches on the data.
            const RankOrder candidate = rank_order(scores, p);
            const RankOrder* base = targets.data();
            size_t length = targets.size();
            while (length > 1) {
                const size_t half = length / 2;
                base = candidate < base[half] ? base : base + half;
                length -= half;
            }
            ++first[static_cast<size_t>(base - targets.data()) + (length == 1 && !(candidate < *base))];
        }
    });
    // before[j]: the candidates ranking before target j.
    std::vector<uint64_t> before(targets.size(), 0);
    uint64_t running = 0;
    for (size_t j = 0; j < targets.size(); ++j) {
        for (const std::vector<uint64_t>& first : firsts) running += first[j];
        before[j] = running;
    }
    std::vector<uint64_t> ranks(positions.size());
    for (size_t i = 0; i < positions.size(); ++i) {
        const RankOrder target = rank_order(scores, positions[i]);
        ranks[i] = before[static_cast<size_t>(std::lower_bound(targets.begin(), targets.end(), target) - targets.begin())] + 1;
    }
    return ranks;
}

// A candidate of a ranking head: its ranks where known (0 where the candidate is not in that head).
struct Listed {
    uint64_t position;
    uint64_t fuzzy_rank;
    uint64_t dense_rank;
};

// The candidates of both heads in position order, each once.
std::vector<Listed> listed_candidates(const std::vector<DocScore>& fuzzy_head, const std::vector<DocScore>& dense_head) {
    std::vector<Listed> listed;
    listed.reserve(fuzzy_head.size() + dense_head.size());
    for (size_t r = 0; r < fuzzy_head.size(); ++r) listed.push_back({fuzzy_head[r].index, r + 1, 0});
    for (size_t r = 0; r < dense_head.size(); ++r) listed.push_back({dense_head[r].index, 0, r + 1});
    std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) { return a.position < b.position; });
    size_t kept = 0;
    for (size_t i = 0; i < listed.size(); ++i) {
        if (kept > 0 && listed[kept - 1].position == listed[i].position) {
            listed[kept - 1].fuzzy_rank = std::max(listed[kept - 1].fuzzy_rank, listed[i].fuzzy_rank);
            listed[kept - 1].dense_rank = std::max(listed[kept - 1].dense_rank, listed[i].dense_rank);
        } else {
            listed[kept++] = listed[i];
        }
    }
    listed.resize(kept);
    return listed;
}

class Fusion {
public:
    Fusion(uint64_t rrf_k, bool dense) : rrf_k_(rrf_k), dense_(dense) {}

    // The accumulator's value: the fuzzy term, then the dense term, added to 0.0 in that order.
    double fused(uint64_t fuzzy_rank, uint64_t dense_rank) const {
        double sum = 0.0;
        sum = sum + rrf_term(rrf_k_, fuzzy_rank);
        if (dense_) sum = sum + rrf_term(rrf_k_, dense_rank);
        return sum;
    }

    // With a missing rank taken as `missing` (the best or the worst it can be).
    double bound(const Listed& entry, uint64_t missing) const {
        return fused(entry.fuzzy_rank ? entry.fuzzy_rank : missing, entry.dense_rank ? entry.dense_rank : missing);
    }

private:
    uint64_t rrf_k_;
    bool dense_;
};

// The n-th highest of `values` (n >= 1, n <= size).
double nth_highest(std::vector<double> values, uint64_t n) {
    const auto nth = values.begin() + static_cast<std::ptrdiff_t>(n - 1);
    std::nth_element(values.begin(), nth, values.end(), [](double a, double b) { return a > b; });
    return *nth;
}

// Fills the missing ranks of `listed` from the full rankings.
void complete_ranks(std::vector<Listed>& listed, std::span<const double> similarities, std::span<const float> cosines,
                    bool dense) {
    std::vector<uint64_t> fuzzy_missing;
    std::vector<uint64_t> dense_missing;
    for (const Listed& entry : listed) {
        if (entry.fuzzy_rank == 0) fuzzy_missing.push_back(entry.position);
        if (dense && entry.dense_rank == 0) dense_missing.push_back(entry.position);
    }
    const std::vector<uint64_t> fuzzy_ranks = ranks_in(similarities, std::span<const uint64_t>(fuzzy_missing));
    const std::vector<uint64_t> dense_ranks =
        dense ? ranks_in(cosines, std::span<const uint64_t>(dense_missing)) : std::vector<uint64_t>{};
    size_t next_fuzzy = 0;
    size_t next_dense = 0;
    for (Listed& entry : listed) {
        if (entry.fuzzy_rank == 0) entry.fuzzy_rank = fuzzy_ranks[next_fuzzy++];
        if (dense && entry.dense_rank == 0) entry.dense_rank = dense_ranks[next_dense++];
    }
}

}  // namespace

std::vector<DocScore> hybrid_fallback_search(const HybridSearchIndex& index, std::string_view query,
                                             const DenseVector* query_embedding, uint64_t n, uint64_t rrf_k,
                                             const AllowedMask& mask) {
    const std::vector<uint64_t> candidates = allowed_documents(index.num_docs(), mask);
    const size_t count = candidates.size();
    const bool dense = index.embeddings && query_embedding != nullptr;
    if (n == 0 || count == 0) return {};

    // Both channels in one walk over the candidates.
    const FuzzyQuery fuzzy_query(query);
    const auto& corpus = index.corpus();
    std::vector<double> similarities(count);
    std::vector<float> cosines(dense ? count : 0);
    const float query_norm = dense ? embedding_norm(*query_embedding) : 1.0f;
    parallel::for_parts(count, kScorePart, parallel::kParallelCandidatesAbove, [&](size_t begin, size_t end) {
        indel_normalized_sims_str(fuzzy_query, end - begin, [&](size_t i) { return corpus[candidates[begin + i]]; },
                                  similarities.data() + begin);
        if (dense) dense_cosine_range(candidates, *index.embeddings, *query_embedding, query_norm, begin, end, cosines.data());
    });

    const Fusion fusion(rrf_k, dense);
    std::vector<Listed> listed;
    uint64_t depth = std::min<uint64_t>(count, std::max(kFirstDepth, saturating_mul(2, n)));
    double nth_lower = 0.0;
    while (true) {
        const std::vector<DocScore> fuzzy_head = ranking_head(std::span<const double>(similarities), depth);
        const std::vector<DocScore> dense_head =
            dense ? ranking_head(std::span<const float>(cosines), depth) : std::vector<DocScore>{};
        listed = listed_candidates(fuzzy_head, dense_head);
        if (depth == count) break;  // every rank is known
        if (listed.size() >= n) {
            std::vector<double> lower(listed.size());
            for (size_t i = 0; i < listed.size(); ++i) lower[i] = fusion.bound(listed[i], count);
            nth_lower = nth_highest(std::move(lower), n);
            // Unlisted candidates score strictly below n listed ones: the n best are listed.
            if (fusion.fused(depth + 1, depth + 1) < nth_lower) break;
        }
        depth = std::min<uint64_t>(count, saturating_mul(depth, kDepthGrowth));
    }
    if (depth < count) {
        // A listed candidate whose best possible score is below the n-th surest cannot be among the n.
        std::erase_if(listed, [&](const Listed& entry) { return fusion.bound(entry, depth + 1) < nth_lower; });
        complete_ranks(listed, similarities, cosines, dense);
    }

    std::vector<DocScore> results(listed.size());
    for (size_t i = 0; i < listed.size(); ++i) {
        results[i] = {fusion.fused(listed[i].fuzzy_rank, listed[i].dense_rank), listed[i].position};
    }
    const size_t length = static_cast<size_t>(std::min<uint64_t>(n, results.size()));
    std::partial_sort(results.begin(), results.begin() + static_cast<std::ptrdiff_t>(length), results.end(), ranks_before);
    results.resize(length);
    for (DocScore& result : results) result.index = candidates[result.index];
    return results;
}

}  // namespace velkarin
