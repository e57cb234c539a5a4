// The token data of one batch query, computed once and read by every choice's score.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/tokens.hpp"
#include "kernels/match_vectors.hpp"

namespace velkarin::fuzz {

// Immutable once built; many workers may read one cache at the same time. The unique tokens are
// slices of `sorted_query`, which lives on the heap: moving the cache keeps them valid, copying
// would not, so it does not copy.
class QueryCache {
public:
    explicit QueryCache(std::string_view query);
    QueryCache(const QueryCache&) = delete;
    QueryCache& operator=(const QueryCache&) = delete;
    QueryCache(QueryCache&&) noexcept = default;
    QueryCache& operator=(QueryCache&&) noexcept = default;

    // The query's tokens in token order, joined by single spaces.
    std::string_view sorted_query() const noexcept { return {sorted_query_.get(), sorted_length_}; }
    // The same tokens with repeats removed.
    const TokenList& unique_tokens() const noexcept { return unique_tokens_; }
    // The query's token count, repeats included.
    size_t token_count() const noexcept { return token_count_; }
    // Set when `sorted_query` has 1 to 64 bytes, all ASCII; only then are the match masks filled.
    bool fits_one_word() const noexcept { return fits_one_word_; }
    const MatchVectorTable<uint8_t>& match_masks() const noexcept { return match_masks_; }
    const std::array<uint32_t, 256>& byte_histogram() const noexcept { return byte_histogram_; }

private:
    std::unique_ptr<char[]> sorted_query_;
    size_t sorted_length_ = 0;
    TokenList unique_tokens_;
    size_t token_count_ = 0;
    bool fits_one_word_ = false;
    MatchVectorTable<uint8_t> match_masks_;
    std::array<uint32_t, 256> byte_histogram_{};
};

}  // namespace velkarin::fuzz
