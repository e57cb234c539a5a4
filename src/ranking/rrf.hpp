// Reciprocal rank fusion: the entry at rank r (1 for the best) of a ranking adds 1 / (rrf_k + r)
// to its document's accumulator. rrf_k + r saturates at 2^64 - 1 instead of wrapping to 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "kernels/common.hpp"

namespace velkarin {

inline double rrf_term(uint64_t rrf_k, uint64_t rank) noexcept {
    return 1.0 / static_cast<double>(saturating_add(rrf_k, rank));
}

// `ranking` is best first; `document_of(entry)` gives the entry's document, an index into `acc`.
// Terms are added in list order; a document listed twice receives two terms.
template <class Entry, class DocumentOf>
void accumulate_rrf(std::span<const Entry> ranking, uint64_t rrf_k, std::span<double> acc, DocumentOf document_of) {
    for (size_t p = 0; p < ranking.size(); ++p) {
        double& slot = acc[static_cast<size_t>(document_of(ranking[p]))];
        slot = slot + rrf_term(rrf_k, uint64_t{p} + 1);
    }
}

}  // namespace velkarin
