// Per-document JSON metadata of a hybrid index: every document's value in one shared arena.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "json/json_value.hpp"

namespace velkarin {

struct DocumentMetadata {
    json::Arena arena;            // objects sorted by key, the last of repeated keys kept
    std::vector<uint64_t> roots;  // the node of document i's value

    size_t size() const { return roots.size(); }
    json::Value document(size_t i) const { return json::Value(&arena, roots[i]); }
};

// Parses one text per document, in order. The first text that does not read throws
// json::ReadError with the reader's message; nothing is kept then.
DocumentMetadata parse_document_metadata(std::span<const std::string_view> texts);

}  // namespace velkarin
