// Ordering search results by metadata attributes, key after key, keeping the fused order of
// results that no key tells apart.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "filters/metadata.hpp"

namespace velkarin {

struct SortKey {
    std::string attribute_path;
    bool reverse = false;
};

// Under each key: values before nulls and missing attributes (whatever `reverse` says); numbers as
// f64, strings by their lowercased bytes, false before true, each flipped by `reverse`; anything
// else (nulls against missing attributes, values of different kinds, arrays, objects) is left to
// the next key.
//
// Returns the positions of `documents` (each result's own document index) in their new order.
// The comparison is not a strict weak order when kinds mix under a key, so the sorts are our own
// stable insertion and merge sorts, which end and keep every result once whatever it answers.
std::vector<size_t> metadata_sort_order(const DocumentMetadata& metadata, std::span<const uint64_t> documents,
                                        std::span<const SortKey> keys);

// The full Unicode lowercase mapping of a UTF-8 text, independent of any locale.
std::string lowercase_full(std::string_view text);

}  // namespace velkarin
