// Fuzzy re-ranking, rank fusion, phrase boost and explanations.
#include "bm25/bm25_ranking.hpp"

#include <algorithm>
#include <cmath>

#include "bm25/bm25_contenders.hpp"
#include "bm25/bm25_fuzzy_fusion.hpp"
#include "parallel/interruption.hpp"
#include "ranking/fuzzy_ranking.hpp"
#include "text/fuzzy_similarity.hpp"

namespace velkarin {
namespace {

// Documents the phrase boost of a full evaluation visits between two interruption points.
constexpr uint64_t kDocumentsPerCheck = 1024;

}  // namespace

std::vector<DocScore> bm25_fuzzy_rerank(const Bm25Engine& engine, std::string_view query, uint64_t n,
                                        uint64_t bm25_candidates, double fuzzy_weight) {
    std::vector<DocScore> hits = bm25_top_n_masked(engine, query, fusion_pool_size(n, bm25_candidates), std::nullopt);
    if (hits.empty()) return fuzzy_select_top_n(engine.corpus(), query, n);
    double low = hits.front().score;
    double high = hits.front().score;
    for (const DocScore& hit : hits) {
        low = std::min(low, hit.score);
        high = std::max(high, hit.score);
    }
    double range = high - low;
    if (range < 1e-10) range = 1e-10;
    const double bm25_weight = 1.0 - fuzzy_weight;
    const FuzzyQuery prepared(query);
    for (DocScore& hit : hits) {
        const double fuzzy = indel_normalized_sim_str(prepared, engine.corpus()[hit.index]);
        hit.score = bm25_weight * ((hit.score - low) / range) + fuzzy_weight * fuzzy;
    }
    sort_ranked_head(hits, n);
    return hits;
}

std::vector<DocScore> bm25_rrf_top_n(const Bm25Engine& engine, std::string_view query, uint64_t n,
                                     uint64_t bm25_candidates, uint64_t rrf_k, const AllowedMask& mask) {
    const std::vector<DocScore> hits = bm25_top_n_masked(engine, query, fusion_pool_size(n, bm25_candidates), mask);
    if (hits.empty()) {
        return fuzzy_rank_fusion_top_n(engine.corpus(), query, allowed_documents(engine.num_docs(), mask), n, rrf_k);
    }
    return best_fused(bm25_fuzzy_fusion_of_hits(engine, query, hits, rrf_k), n);
}

PhraseQuery::PhraseQuery(const Bm25Engine& engine, std::span<const std::optional<uint32_t>> query_terms)
    : terms_(query_terms), is_query_term_((engine.terms.size() + 63) / 64, 0) {
    const size_t k = query_terms.size();
    slot_of_pair_side_.resize(k);
    for (size_t i = 0; i < k; ++i) {
        steps_.add(1);
        if (!query_terms[i]) continue;
        auto [found, inserted] = slots_.try_emplace(*query_terms[i], static_cast<uint32_t>(pairs_of_slot_.size()));
        if (inserted) {
            pairs_of_slot_.emplace_back();
            slot_terms_.push_back(*query_terms[i]);
            is_query_term_[*query_terms[i] / 64] |= uint64_t{1} << (*query_terms[i] % 64);
        }
        slot_of_pair_side_[i] = found->second;
    }
    for (size_t i = 0; i + 1 < k; ++i) {
        steps_.add(1);
        if (!query_terms[i] || !query_terms[i + 1]) continue;  // a term of no document never comes close
        pairs_of_slot_[*slot_of_pair_side_[i]].push_back(i);
        if (*slot_of_pair_side_[i + 1] != *slot_of_pair_side_[i]) pairs_of_slot_[*slot_of_pair_side_[i + 1]].push_back(i);
    }
    last_seen_.resize(pairs_of_slot_.size());
    close_.resize(k > 0 ? k - 1 : 0);
    present_.resize(slot_terms_.size());
    for (const uint32_t term : slot_terms_) cursor_.emplace_back(engine.postings, term);
}

// Documents usually arrive in ascending order: each term's cursor walks its postings once.
bool PhraseQuery::holds(const Bm25Engine& engine, uint32_t slot, uint64_t doc) {
    PostingCursor& cursor = cursor_[slot];
    if (!cursor.at_end() && cursor.doc() > doc) return engine.tf_norm(doc, slot_terms_[slot]).has_value();
    cursor.seek(doc);
    return !cursor.at_end() && cursor.doc() == doc;
}

// One walk over the document. At each occurrence of a query term, the nearest earlier occurrence of
// the other term of each pair it belongs to is the last one seen; the closest pair of positions
// overall is met this way, so a pair is close exactly when some |p - q| <= window.
double PhraseQuery::proximity(const Bm25Engine& engine, uint64_t doc, uint64_t window) {
    const size_t k = terms_.size();
    if (k == 0) return 0.0;
    if (k == 1) return terms_[0] && engine.tf_norm(doc, *terms_[0]) ? 1.0 : 0.0;
    return proximity_of_held(engine, doc, window, pairs_held(engine, doc));
}

uint64_t PhraseQuery::pairs_held(const Bm25Engine& engine, uint64_t doc) {
    steps_.add(slot_terms_.size() + terms_.size());
    for (uint32_t slot = 0; slot < slot_terms_.size(); ++slot) present_[slot] = holds(engine, slot, doc);
    return count_held_pairs();
}

uint64_t PhraseQuery::pairs_held(std::span<const uint32_t> held_terms) {
    steps_.add(slot_terms_.size() + held_terms.size() + terms_.size());
    std::fill(present_.begin(), present_.end(), 0);
    for (const uint32_t term : held_terms) present_[slots_.at(term)] = 1;
    return count_held_pairs();
}

uint64_t PhraseQuery::count_held_pairs() const noexcept {
    const size_t k = terms_.size();
    uint64_t held = 0;
    for (size_t i = 0; i + 1 < k; ++i) {
        if (terms_[i] && terms_[i + 1] && present_[*slot_of_pair_side_[i]] && present_[*slot_of_pair_side_[i + 1]]) {
            ++held;
        }
    }
    return held;
}

// `held` and the holdings come from pairs_held for the same document.
double PhraseQuery::proximity_of_held(const Bm25Engine& engine, uint64_t doc, uint64_t window, uint64_t held) {
    const size_t k = terms_.size();
    // Only pairs whose two terms the document holds can come close; without one, no walk.
    const uint64_t candidates = held;
    if (candidates == 0) return 0.0;
    steps_.add(slot_terms_.size() + k + engine.doc_length(doc));
    Bm25Engine::TokenReader tokens = engine.tokens_of(doc);
    std::fill(last_seen_.begin(), last_seen_.end(), std::nullopt);
    std::fill(close_.begin(), close_.end(), false);
    const bool few_terms = slot_terms_.size() <= kLinearSearchTerms;
    size_t still_open = candidates;
    for (uint64_t p = 0; !tokens.done() && still_open > 0; ++p) {
        const uint32_t token = tokens.next();
        // Most tokens are no query term: one bit test rejects them.
        if (!((is_query_term_[token / 64] >> (token % 64)) & 1)) continue;
        uint32_t slot = 0;
        if (few_terms) {
            // A handful of compares beats a hash lookup per token.
            while (slot < slot_terms_.size() && slot_terms_[slot] != token) ++slot;
            if (slot == slot_terms_.size()) continue;
        } else {
            const auto found = slots_.find(token);
            if (found == slots_.end()) continue;
            slot = found->second;
        }
        for (const size_t pair : pairs_of_slot_[slot]) {
            if (close_[pair]) continue;
            const uint32_t left = *slot_of_pair_side_[pair];
            const uint32_t right = *slot_of_pair_side_[pair + 1];
            const auto& other = last_seen_[slot == left ? right : left];
            // The same term twice is close as soon as it occurs: |p - p| = 0.
            if (left == right || (other && p - *other <= window)) {
                close_[pair] = true;
                --still_open;
            }
        }
        last_seen_[slot] = p;
    }
    // Every close pair was counted down once.
    const uint64_t close_pairs = candidates - still_open;
    return static_cast<double>(close_pairs) / static_cast<double>(k - 1);
}

namespace {

// The best n boosted documents by the library's ordering, walking only documents that can enter:
// a boosted score never exceeds s x max_factor, where max_factor is gain + 1.0 for a gain of 0 or
// more (gain x proximity <= gain, rounded monotonically) and 1.0 for a negative gain. A document
// equal to the n-th loses the tie by its higher index, since documents arrive in ascending order.
std::vector<DocScore> phrase_top_n_bounded(const Bm25Engine& engine, Bm25Contenders& contenders, PhraseQuery& phrase,
                                           uint64_t n, uint64_t window, double gain) {
    const double max_factor = gain >= 0.0 ? gain + 1.0 : 1.0;
    TopKHeap heap(n, TopKHeap::Ties::lower_index);
    std::vector<uint32_t> held_terms;
    // A NaN at the root yields to every number.
    const auto could_enter = [&](double boosted_bound) {
        return !heap.full() || std::isnan(heap.min()) || boosted_bound > heap.min();
    };
    contenders.walk(
        {}, [&](double bound) { return bound > 0.0 && could_enter(bound * max_factor); },
        [&](uint64_t doc, double score) {
            if (!(score > 0.0) || !could_enter(score * max_factor)) return;
            double proximity = 0.0;
            if (phrase.pair_count() == 0) {
                proximity = phrase.proximity(engine, doc, window);
            } else {
                held_terms.clear();
                contenders.for_each_held_term([&](uint32_t term) { held_terms.push_back(term); });
                const uint64_t held = phrase.pairs_held(held_terms);
                // The proximity is at most held / (k - 1), which bounds the boost for a gain of 0 or more.
                if (gain >= 0.0) {
                    const double most = static_cast<double>(held) / static_cast<double>(phrase.pair_count());
                    if (!could_enter(score * (gain * most + 1.0))) return;
                }
                proximity = phrase.proximity_of_held(engine, doc, window, held);
            }
            heap.offer(score * (gain * proximity + 1.0), doc);
        });
    std::vector<DocScore> selected = std::move(heap).take_entries();
    std::sort(selected.begin(), selected.end(), ranks_before);
    return selected;
}

}  // namespace

std::vector<DocScore> bm25_phrase_top_n(const Bm25Engine& engine, std::string_view query, uint64_t n, uint64_t window,
                                        double phrase_boost) {
    const double gain = phrase_boost - 1.0;
    const std::vector<std::string> tokens = engine.tokenize_query(query);
    const auto terms = query_term_ids(engine, tokens);
    if (n == 0) return {};
    if (!std::isnan(gain)) {
        if (auto contenders = Bm25Contenders::prepare(engine, terms)) {
            PhraseQuery phrase(engine, terms);
            return phrase_top_n_bounded(engine, *contenders, phrase, n, window, gain);
        }
    }
    const std::vector<double> scores = bm25_scores_for_terms(engine, terms);
    std::vector<DocScore> boosted;
    PhraseQuery phrase(engine, terms);
    for (uint64_t d = 0; d < scores.size(); ++d) {
        parallel::interruption_point_every(d, kDocumentsPerCheck);
        if (!(scores[d] > 0.0)) continue;
        const double proximity = phrase.proximity(engine, d, window);
        boosted.push_back({scores[d] * (gain * proximity + 1.0), d});
    }
    sort_ranked_head(boosted, n);
    return boosted;
}

std::vector<ExplainRow> bm25_explain(const Bm25Engine& engine, std::string_view query, uint64_t doc) {
    std::vector<std::string> tokens = engine.tokenize_query(query);
    std::vector<ExplainRow> rows;
    rows.reserve(tokens.size());
    for (std::string& token : tokens) {
        double idf = 0.0;
        double tf_norm = 0.0;
        if (const auto term = engine.term_id(token)) {
            idf = engine.idf[*term];
            tf_norm = engine.tf_norm(doc, *term).value_or(0.0);
        }
        rows.push_back({std::move(token), idf, tf_norm, idf * tf_norm});
    }
    return rows;
}

}  // namespace velkarin
