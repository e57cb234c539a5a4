// Reading the metadata texts of all documents into one arena.
#include "filters/metadata.hpp"

#include "json/json_reader.hpp"

namespace velkarin {

DocumentMetadata parse_document_metadata(std::span<const std::string_view> texts) {
    DocumentMetadata metadata;
    metadata.arena.sorted_objects = true;
    metadata.roots.reserve(texts.size());
    json::Reader reader({}, metadata.arena);
    for (std::string_view text : texts) {
        reader.reset(text);
        metadata.roots.push_back(reader.read_document());
    }
    metadata.arena.nodes.shrink_to_fit();
    metadata.arena.bytes.shrink_to_fit();
    return metadata;
}

}  // namespace velkarin
