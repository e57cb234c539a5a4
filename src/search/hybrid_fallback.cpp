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
#include <optional>
#include <span>

#include "dense/dense_cosine.hpp"
#include "kernels/common.hpp"
#include "parallel/interruption.hpp"
#include "parallel/parts.hpp"
#include "ranking/allowed_mask.hpp"
#include "ranking/fuzzy_ranking.hpp"
#include "ranking/rrf.hpp"
#include "ranking/top_k_heap.hpp"
#include "text/fuzzy_bounded_scan.hpp"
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
// Entries scored on the calling thread between two interruption points.
constexpr uint64_t kEntriesPerCheck = 1024;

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
        for (size_t p = begin; p < end; ++p) {
            const double score = static_cast<double>(scores[p]);
            // The offers ascend in position, and a full heap keeps the lower position of equal
            // scores: it takes only a score that ranks strictly before its root's.
            if (heap.full() && !score_ranks_before(score, heap.min())) continue;
            heap.offer(score, p);
        }
        kept[begin / kWalkPart] = std::move(heap).take_entries();
    });
    return best_of_parts(kept, depth);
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
    explicit Fusion(uint64_t rrf_k) : rrf_k_(rrf_k) {}

    // The accumulator's value: the fuzzy term, then the dense term, added to 0.0 in that order.
    double fused(uint64_t fuzzy_rank, uint64_t dense_rank) const {
        double sum = 0.0;
        sum = sum + rrf_term(rrf_k_, fuzzy_rank);
        sum = sum + rrf_term(rrf_k_, dense_rank);
        return sum;
    }

    // With a missing rank taken as `missing` (the best or the worst it can be).
    double bound(const Listed& entry, uint64_t missing) const {
        return fused(entry.fuzzy_rank ? entry.fuzzy_rank : missing, entry.dense_rank ? entry.dense_rank : missing);
    }

private:
    uint64_t rrf_k_;
};

// The n-th highest of `values` (n >= 1, n <= size).
double nth_highest(std::vector<double> values, uint64_t n) {
    const auto nth = values.begin() + static_cast<std::ptrdiff_t>(n - 1);
    std::nth_element(values.begin(), nth, values.end(), [](double a, double b) { return a > b; });
    return *nth;
}

// Fills the missing ranks of `listed` from the full rankings.
void complete_ranks(std::vector<Listed>& listed, std::span<const double> similarities, std::span<const float> cosines) {
    std::vector<uint64_t> fuzzy_missing;
    std::vector<uint64_t> dense_missing;
    for (const Listed& entry : listed) {
        if (entry.fuzzy_rank == 0) fuzzy_missing.push_back(entry.position);
        if (entry.dense_rank == 0) dense_missing.push_back(entry.position);
    }
    const std::vector<uint64_t> fuzzy_ranks = ranks_in(similarities, std::span<const uint64_t>(fuzzy_missing));
    const std::vector<uint64_t> dense_ranks = ranks_in(cosines, std::span<const uint64_t>(dense_missing));
    size_t next_fuzzy = 0;
    size_t next_dense = 0;
    for (Listed& entry : listed) {
        if (entry.fuzzy_rank == 0) entry.fuzzy_rank = fuzzy_ranks[next_fuzzy++];
        if (entry.dense_rank == 0) entry.dense_rank = dense_ranks[next_dense++];
    }
}

// The similarity of a candidate left unscored: below every similarity, so it ranks after every
// scored candidate. A candidate is left unscored only when its bound is below a floor, so the rank
// of a similarity at or above the floor is exact; one below it is not, since an unscored candidate
// may truly score between it and the floor.
constexpr double kUnscored = -1.0;

// The best n of the fusion from the two channels' scores; absent when it would need the rank of a
// similarity below `exact_from` (in the fuzzy head, or as a missing fuzzy rank). `first_dense_head`
// is the dense head at `first_depth`.
std::optional<std::vector<DocScore>> fused_head(std::span<const double> similarities, std::span<const float> cosines,
                                                const Fusion& fusion, uint64_t n, uint64_t first_depth,
                                                const std::vector<DocScore>& first_dense_head, double exact_from) {
    const size_t count = similarities.size();
    std::vector<Listed> listed;
    uint64_t depth = first_depth;
    double nth_lower = 0.0;
    bool head_exact = true;
    while (true) {
        const std::vector<DocScore> fuzzy_head = ranking_head(similarities, depth);
        const std::vector<DocScore> dense_head = depth == first_depth ? first_dense_head : ranking_head(cosines, depth);
        head_exact = fuzzy_head.empty() || !(fuzzy_head.back().score < exact_from);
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
    if (!head_exact) return std::nullopt;
    if (depth < count) {
        // A listed candidate whose best possible score is below the n-th surest cannot be among the n.
        std::erase_if(listed, [&](const Listed& entry) { return fusion.bound(entry, depth + 1) < nth_lower; });
        for (const Listed& entry : listed) {
            if (entry.fuzzy_rank == 0 && similarities[entry.position] < exact_from) return std::nullopt;
        }
        complete_ranks(listed, similarities, cosines);
    }
    std::vector<DocScore> results(listed.size());
    for (size_t i = 0; i < listed.size(); ++i) {
        results[i] = {fusion.fused(listed[i].fuzzy_rank, listed[i].dense_rank), listed[i].position};
    }
    const size_t length = static_cast<size_t>(std::min<uint64_t>(n, results.size()));
    std::partial_sort(results.begin(), results.begin() + static_cast<std::ptrdiff_t>(length), results.end(), ranks_before);
    results.resize(length);
    return results;
}

// The similarities of the candidates whose bound passes `could_enter`, into their slots.
template <class CouldEnter>
void score_candidates(const FuzzyQuery& query, const PackedTexts& corpus, std::span<const uint64_t> candidates,
                      CouldEnter could_enter, std::span<double> similarities) {
    parallel::for_parts(candidates.size(), kScorePart, parallel::kParallelCandidatesAbove, [&](size_t begin, size_t end) {
        scan_fuzzy_similarities(
            query, corpus, begin, end, [&](size_t position) { return candidates[position]; }, could_enter,
            [&](size_t position, double similarity) { similarities[position] = similarity; });
    });
}

// The similarities of the candidates left unscored, into their slots.
void score_unscored(const FuzzyQuery& query, const PackedTexts& corpus, std::span<const uint64_t> candidates,
                    std::span<double> similarities) {
    std::vector<uint64_t> unscored;
    for (size_t p = 0; p < similarities.size(); ++p) {
        if (similarities[p] == kUnscored) unscored.push_back(p);
    }
    std::vector<double> scored(unscored.size());
    parallel::for_parts(unscored.size(), kScorePart, parallel::kParallelCandidatesAbove, [&](size_t begin, size_t end) {
        indel_normalized_sims_str(query, end - begin, [&](size_t i) { return corpus[candidates[unscored[begin + i]]]; },
                                  scored.data() + begin);
    });
    for (size_t i = 0; i < unscored.size(); ++i) similarities[unscored[i]] = scored[i];
}

}  // namespace

std::vector<DocScore> hybrid_fallback_search(const HybridSearchIndex& index, std::string_view query,
                                             const DenseVector* query_embedding, uint64_t n, uint64_t rrf_k,
                                             const AllowedMask& mask) {
    // Candidate positions ascend with the documents, so "equal scores by the lower document" is "by
    // the lower position".
    const std::vector<uint64_t> candidates = allowed_documents(index.num_docs(), mask);
    const size_t count = candidates.size();
    const bool dense = index.embeddings && query_embedding != nullptr;
    if (n == 0 || count == 0) return {};
    if (!dense) return fuzzy_rank_fusion_top_n(index.corpus(), query, candidates, n, rrf_k);

    const float query_norm = embedding_norm(*query_embedding);
    std::vector<float> cosines(count);
    parallel::for_parts(count, kScorePart, parallel::kParallelCandidatesAbove, [&](size_t begin, size_t end) {
        dense_cosine_range(candidates, *index.embeddings, *query_embedding, query_norm, begin, end, cosines.data());
    });

    // The fuzzy ranks the fusion needs are those of its first entries and of the first dense
    // entries: the least similarity among the latter is a floor below which no candidate has to be
    // scored, unless the heads must grow past their first depth.
    const FuzzyQuery fuzzy_query(query);
    const auto& corpus = index.corpus();
    const uint64_t first_depth = std::min<uint64_t>(count, std::max(kFirstDepth, saturating_mul(2, n)));
    const std::vector<DocScore> first_dense_head = ranking_head(std::span<const float>(cosines), first_depth);
    double floor = 0.0;
    if (saturating_mul(first_depth, kDepthGrowth) < count) {
        floor = 1.0;
        for (size_t r = 0; r < first_dense_head.size(); ++r) {
            // A large n makes this head long, and it is scored on the calling thread alone.
            parallel::interruption_point_every(r, kEntriesPerCheck);
            floor = std::min(floor, indel_normalized_sim_str(fuzzy_query, corpus[candidates[first_dense_head[r].index]]));
        }
    }
    std::vector<double> similarities(count, kUnscored);
    score_candidates(fuzzy_query, corpus, candidates, [&](double bound) { return !(bound < floor); }, similarities);

    const Fusion fusion(rrf_k);
    std::optional<std::vector<DocScore>> results =
        fused_head(similarities, std::span<const float>(cosines), fusion, n, first_depth, first_dense_head, floor);
    if (!results) {
        score_unscored(fuzzy_query, corpus, candidates, similarities);
        // Every similarity is now known, so every rank is exact.
        results =
            fused_head(similarities, std::span<const float>(cosines), fusion, n, first_depth, first_dense_head, 0.0);
    }
    for (DocScore& result : *results) result.index = candidates[result.index];
    return std::move(*results);
}

}  // namespace velkarin
