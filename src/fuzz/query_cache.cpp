// The token data of one batch query, computed once and read by every choice's score.
#include "fuzz/query_cache.hpp"

#include <cstring>

#include "fuzz/ratio.hpp"

namespace velkarin::fuzz {

QueryCache::QueryCache(std::string_view query) {
    TokenList tokens = split_tokens(query);
    sort_tokens(tokens);
    token_count_ = tokens.size();
    const std::string joined = join_tokens(tokens);
    sorted_length_ = joined.size();
    sorted_query_ = std::make_unique<char[]>(joined.size() + 1);
    std::memcpy(sorted_query_.get(), joined.data(), joined.size());

    // Re-split the owned sorted text, so the tokens are its slices and not the caller's.
    unique_tokens_ = split_tokens(sorted_query());
    remove_repeats(unique_tokens_);

    for (const char c : sorted_query()) ++byte_histogram_[static_cast<unsigned char>(c)];
    fits_one_word_ = sorted_length_ >= 1 && sorted_length_ <= 64 && is_ascii_text(sorted_query());
    if (fits_one_word_) {
        const std::string_view text = sorted_query();
        for (size_t i = 0; i < text.size(); ++i) match_masks_.insert(static_cast<uint8_t>(text[i]), i);
    }
}

}  // namespace velkarin::fuzz
