// Which documents a ranking may return.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace velkarin {

// Optional per-document booleans; documents at or beyond its end are not covered.
using AllowedMask = std::optional<std::vector<uint8_t>>;

// The documents a ranking of the whole corpus considers, in index order: every one without a mask;
// with one, those it covers and holds true (here a document past the mask's end is not allowed).
inline std::vector<uint64_t> allowed_documents(uint64_t num_docs, const AllowedMask& mask) {
    const uint64_t covered = mask ? std::min<uint64_t>(num_docs, mask->size()) : num_docs;
    std::vector<uint64_t> documents;
    documents.reserve(static_cast<size_t>(covered));
    for (uint64_t d = 0; d < covered; ++d) {
        if (!mask || (*mask)[d]) documents.push_back(d);
    }
    return documents;
}

}  // namespace velkarin
