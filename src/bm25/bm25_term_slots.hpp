// The query's distinct terms by term id, for the top-n walk to find them among a document's own
// tokens.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "bm25/bm25_engine.hpp"
#include "bm25/bm25_walk_terms.hpp"

namespace velkarin::bm25_walk {

class TermSlots {
public:
    void add(uint32_t term, uint32_t slot) {
        slot_of_term_.emplace(term, slot);
        const uint32_t bit = term % kFilterBits;
        filter_[bit / 64] |= uint64_t{1} << (bit % 64);
        tf_of_slot_.push_back(0);
    }

    // Fills `held` with the query terms `doc` holds and their products, read from the document's
    // tokens.
    void collect_held(const Bm25Engine& engine, uint64_t doc, std::span<const QueryTerm> terms,
                      std::vector<HeldTerm>& held) {
        held.clear();
        for (Bm25Engine::TokenReader tokens = engine.tokens_of(doc); !tokens.done();) {
            const uint32_t term = tokens.next();
            if (!may_be_query_term(term)) continue;
            const auto found = slot_of_term_.find(term);
            if (found == slot_of_term_.end()) continue;
            if (tf_of_slot_[found->second]++ == 0) held.push_back({found->second, 0.0});
        }
        for (HeldTerm& h : held) h.product = terms[h.slot].product(engine, doc, std::exchange(tf_of_slot_[h.slot], 0));
    }

private:
    // Bits keyed by a term id's low bits turn most other terms away before the map is asked.
    static constexpr uint32_t kFilterBits = 4096;
    bool may_be_query_term(uint32_t term) const noexcept {
        const uint32_t bit = term % kFilterBits;
        return (filter_[bit / 64] >> (bit % 64)) & 1;
    }

    absl::flat_hash_map<uint32_t, uint32_t> slot_of_term_;
    std::array<uint64_t, kFilterBits / 64> filter_{};
    std::vector<uint32_t> tf_of_slot_;  // while a document's tokens are read, 0 elsewhere
};

}  // namespace velkarin::bm25_walk
