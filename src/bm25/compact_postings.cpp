// Postings lists in a few bytes a posting.
#include "bm25/compact_postings.hpp"

#include <algorithm>

#include "bm25/leb128.hpp"

namespace velkarin {

// A term's blocks start at postings 0, 128, 256 and so on; with 300 postings, their last documents
// are those of postings 127, 255 and 299.
void CompactPostings::append_term(std::span<const uint32_t> docs, std::span<const uint32_t> frequencies) {
    uint32_t previous = 0;
    for (size_t i = 0; i < docs.size(); ++i) {
        if (i % kPerBlock == 0) {
            block_offset_.push_back(bytes_.size());
            block_last_doc_.push_back(docs[std::min<size_t>(i + kPerBlock, docs.size()) - 1]);
        }
        // The gap runs on across block starts, since decode_block and the cursor begin a block
        // from the previous block's last document.
        write_leb128(bytes_, docs[i] - previous);
        write_leb128(bytes_, frequencies[i]);
        previous = docs[i];
    }
    // Both arrays begin with 0, so each term's range runs from its entry to the next entry.
    first_posting_.push_back(first_posting_.back() + docs.size());
    first_block_.push_back(block_last_doc_.size());
}

void CompactPostings::shrink_to_fit() {
    first_posting_.shrink_to_fit();
    first_block_.shrink_to_fit();
    block_offset_.shrink_to_fit();
    block_last_doc_.shrink_to_fit();
    bytes_.shrink_to_fit();
}

}  // namespace velkarin
