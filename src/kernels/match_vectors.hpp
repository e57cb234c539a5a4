// Pattern match masks of the bit-parallel kernels: for every element value, the pattern positions
// that hold it, one 64-bit word per block of 64 positions.
#pragma once

#include <absl/container/flat_hash_map.h>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <utility>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "kernels/vector_lanes.hpp"

namespace velkarin {

// Text in one script keeps its letters in one run of 256 code points (a Unicode block), so the
// tables hold the run of the pattern's first value of 256 or more densely too: a load instead of a
// hash lookup for nearly every element of such text. Wider values outside that run go to the map.
template <typename CharT>
struct ValuePage {
    // 0 while the pattern holds no value of 256 or more: no value of 256 or more then falls inside.
    CharT base = 0;

    // The page of the pattern's first wide value, and how many wide values lie outside it.
    static std::pair<ValuePage, size_t> of(std::span<const CharT> pattern) noexcept {
        ValuePage page;
        size_t outside = 0;
        for (const CharT c : pattern) {
            if (c < 256) {
                continue;
            }
            if (page.base == 0) {
                page.base = static_cast<CharT>(c & ~CharT{255});
            } else if (!page.holds(c)) {
                ++outside;
            }
        }
        return {page, outside};
    }

    // Only asked about values of 256 and above.
    bool holds(CharT value) const noexcept { return static_cast<CharT>(value - base) < 256; }
    size_t offset(CharT value) const noexcept { return static_cast<size_t>(static_cast<CharT>(value - base)); }
};

// One-word table for a pattern of at most 64 elements. Values below 256 have a word each, so do the
// values of the pattern's page; other wide values live in a map that stays empty (and unallocated)
// unless the pattern holds one.
template <typename CharT>
class MatchVectorTable {
public:
    MatchVectorTable() = default;

    explicit MatchVectorTable(std::span<const CharT> pattern) {
        const auto [page, outside] = ValuePage<CharT>::of(pattern);
        page_ = page;
        has_wide_ = page.base != 0;
        if (has_wide_) {
            page_words_.fill(0);
        }
        // One allocation instead of a rehash at every doubling.
        if (outside != 0) {
            wide_.reserve(outside);
        }
        for (size_t i = 0; i < pattern.size(); ++i) {
            const CharT value = pattern[i];
            const uint64_t bit = uint64_t{1} << (i % 64);
            if (value < 256) {
                low_[static_cast<size_t>(value)] |= bit;
            } else if (page_.holds(value)) {
                page_words_[page_.offset(value)] |= bit;
            } else {
                wide_[value] |= bit;
            }
        }
    }

    uint64_t get(CharT value) const noexcept {
        if (value < 256) {
            return low_[static_cast<size_t>(value)];
        }
        return get_wide(value);
    }

    // Only for values of 256 and above; callers that know the pattern has none skip the call.
    uint64_t get_wide(CharT value) const noexcept {
        if (page_.holds(value)) {
            return page_words_[page_.offset(value)];
        }
        if (wide_.empty()) {
            return 0;
        }
        const auto it = wide_.find(value);
        return it == wide_.end() ? 0 : it->second;
    }

    bool has_wide() const noexcept { return has_wide_; }

    const std::array<uint64_t, 256>& low() const noexcept { return low_; }

private:
    std::array<uint64_t, 256> low_{};
    ValuePage<CharT> page_;
    bool has_wide_ = false;
    // Cleared only when the pattern has a page: ASCII-only wide input pays nothing for it.
    std::array<uint64_t, 256> page_words_;
    absl::flat_hash_map<CharT, uint64_t> wide_;
};

// Bytes need no map: the dense table covers every value.
template <>
class MatchVectorTable<uint8_t> {
public:
    MatchVectorTable() = default;

    explicit MatchVectorTable(std::span<const uint8_t> pattern) {
        for (size_t i = 0; i < pattern.size(); ++i) {
            insert(pattern[i], i);
        }
    }

    void insert(uint8_t value, size_t pos) noexcept { low_[value] |= uint64_t{1} << (pos % 64); }

    uint64_t get(uint8_t value) const noexcept { return low_[value]; }

    static constexpr bool has_wide() noexcept { return false; }

    const std::array<uint64_t, 256>& low() const noexcept { return low_; }

private:
    std::array<uint64_t, 256> low_{};
};

#if defined(__AVX2__)
// Four-byte elements are code points or widened bytes, never this value: it pads the last vector of
// a pattern, so that a mask needs no clearing of the positions past its end.
inline constexpr uint32_t kNoElement = 0xFFFFFFFF;

// Vector `index` of a pattern, read straight into a register: a copy into a padded buffer and a
// vector load of it would stall on the copy's narrower stores. A vector the pattern only partly
// fills is read under a lane mask, which never reads past its end; lanes past the end hold zero,
// or kNoElement for four-byte elements.
template <typename CharT>
__m256i load_pattern_lanes(std::span<const CharT> pattern, size_t index) noexcept {
    constexpr size_t per_vector = 32 / sizeof(CharT);
    const size_t start = index * per_vector;
    if (start >= pattern.size()) {
        return sizeof(CharT) == 4 ? _mm256_set1_epi32(static_cast<int>(kNoElement)) : _mm256_setzero_si256();
    }
    const CharT* from = pattern.data() + start;
    const size_t count = std::min(pattern.size() - start, per_vector);
    if (sizeof(CharT) > 1 && count == per_vector) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
    }
    if constexpr (sizeof(CharT) == 8) {
        const __m256i live = _mm256_cmpgt_epi64(_mm256_set1_epi64x(static_cast<long long>(count)),
                                                _mm256_setr_epi64x(0, 1, 2, 3));
        return _mm256_maskload_epi64(reinterpret_cast<const long long*>(from), live);
    } else if constexpr (sizeof(CharT) == 4) {
        const __m256i padding = _mm256_andnot_si256(live_u32_lanes(count), _mm256_set1_epi32(static_cast<int>(kNoElement)));
        return _mm256_or_si256(load_u32_lanes(from, count), padding);
    } else {
        // At most 16 bytes: the whole 4-byte groups under a lane mask, then the last one to
        // three bytes gathered into their group.
        const size_t whole = count / 4;
        const __m128i group_index = _mm_setr_epi32(0, 1, 2, 3);
        const __m128i live = _mm_cmpgt_epi32(_mm_set1_epi32(static_cast<int>(whole)), group_index);
        __m128i bytes = _mm_maskload_epi32(reinterpret_cast<const int*>(from), live);
        uint32_t tail = 0;
        for (size_t i = whole * 4; i < count; ++i) {
            tail |= static_cast<uint32_t>(from[i]) << (8 * (i - whole * 4));
        }
        const __m128i at_tail = _mm_cmpeq_epi32(_mm_set1_epi32(static_cast<int>(whole)), group_index);
        bytes = _mm_blendv_epi8(bytes, _mm_set1_epi32(static_cast<int>(tail)), at_tail);
        return _mm256_castsi128_si256(bytes);
    }
}
#endif

// A pattern of at most 16 elements held in vector registers: the mask of a value comes from
// comparing it with every position at once. For a short pair this beats clearing and filling the
// 256-word table (which costs more than the whole scan), and for wide values it replaces a hash
// lookup per text element by a few vector instructions.
template <typename CharT>
class ShortMatchVectors {
public:
    static constexpr size_t kMaxLength = 16;

    explicit ShortMatchVectors(std::span<const CharT> pattern) noexcept
        : valid_((uint64_t{1} << pattern.size()) - 1) {
#if defined(__AVX2__)
        for (size_t i = 0; i < kVectors; ++i) {
            vectors_[i] = load_pattern_lanes(pattern, i);
        }
#else
        std::memcpy(elements_, pattern.data(), pattern.size() * sizeof(CharT));
#endif
    }

    uint64_t get(CharT value) const noexcept {
        uint64_t mask = 0;
#if defined(__AVX2__)
        if constexpr (sizeof(CharT) == 1) {
            const __m128i equal = _mm_cmpeq_epi8(_mm256_castsi256_si128(vectors_[0]),
                                                 _mm_set1_epi8(static_cast<char>(value)));
            mask = static_cast<uint32_t>(_mm_movemask_epi8(equal));
        } else if constexpr (sizeof(CharT) == 4) {
            // Padding lanes hold kNoElement and match nothing, so no mask is applied. The second
            // vector is only compared for a pattern that reaches it.
            const __m256i probe = _mm256_set1_epi32(static_cast<int>(value));
            mask = lane_mask(_mm256_cmpeq_epi32(vectors_[0], probe));
            if (valid_ >> 8 != 0) {
                mask |= lane_mask(_mm256_cmpeq_epi32(vectors_[1], probe)) << 8;
            }
            return mask;
        } else {
            const __m256i probe = _mm256_set1_epi64x(static_cast<long long>(value));
            for (size_t i = 0; i < kVectors && (valid_ >> (4 * i)) != 0; ++i) {
                const __m256d equal = _mm256_castsi256_pd(_mm256_cmpeq_epi64(vectors_[i], probe));
                mask |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_pd(equal))) << (4 * i);
            }
        }
#else
        for (size_t i = 0; i < kMaxLength; ++i) {
            mask |= static_cast<uint64_t>(elements_[i] == value) << i;
        }
#endif
        // Padding positions hold 0 and would match the value 0.
        return mask & valid_;
    }

private:
    static constexpr size_t kVectors = (kMaxLength * sizeof(CharT) + 31) / 32;
#if defined(__AVX2__)
    static uint64_t lane_mask(__m256i equal) noexcept {
        return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(equal)));
    }

    __m256i vectors_[kVectors];
#else
    // Zero padding up to whole vectors, so the comparison loop never leaves the array.
    CharT elements_[kVectors * 32 / sizeof(CharT)] = {};
#endif
    uint64_t valid_;
};

// Whether a pattern of `pattern_length` elements is matched by ShortMatchVectors. For bytes, past 64
// text elements the dense table's one load per element wins back its clearing; for wide values the
// alternative is a hash lookup per element, which never wins.
template <typename CharT>
constexpr bool use_short_match_vectors(size_t pattern_length, size_t text_length) noexcept {
    if (pattern_length > ShortMatchVectors<CharT>::kMaxLength) {
        return false;
    }
    return sizeof(CharT) > 1 || text_length <= 64;
}

// One-word table for a single comparison of a pattern of at most 64 elements with one text: only
// the entries that the pattern or the text will read are written (zeroed, then the pattern's bits
// set), instead of clearing 256 words (512 with the page of wide values) for a handful of elements.
// Values below 256 and those of the pattern's page are held; a pattern with wide values outside its
// page is not `usable` and leaves the comparison to MatchVectorTable and its map.
template <typename CharT>
class PairMatchVectors {
public:
    // Writing fewer entries than a full clear would.
    static bool suits(std::span<const CharT> pattern, std::span<const CharT> text) noexcept {
        return pattern.size() <= 64 && pattern.size() + text.size() <= 256;
    }

    PairMatchVectors(std::span<const CharT> pattern, std::span<const CharT> text) noexcept {
        if constexpr (sizeof(CharT) > 1) {
            for (const CharT value : pattern) {
                if (value < 256) {
                    continue;
                }
                if (page_.base == 0) {
                    page_.base = static_cast<CharT>(value & ~CharT{255});
                } else if (!page_.holds(value)) {
                    usable_ = false;
                    return;
                }
            }
        }
        for (const CharT c : text) {
            if (uint64_t* word = entry(c)) {
                *word = 0;
            }
        }
        for (const CharT value : pattern) {
            *entry(value) = 0;
        }
        for (size_t i = 0; i < pattern.size(); ++i) {
            *entry(pattern[i]) |= uint64_t{1} << i;
        }
    }

    bool usable() const noexcept { return usable_; }

    uint64_t get(CharT value) const noexcept {
        if (value < 256) {
            return low_[static_cast<size_t>(value)];
        }
        if constexpr (sizeof(CharT) > 1) {
            if (page_.holds(value)) {
                return page_words_[page_.offset(value)];
            }
        }
        return 0;
    }

private:
    // The word of `value`, or nullptr for a wide value outside the page (which no pattern element
    // holds, once the constructor has accepted the pattern).
    uint64_t* entry(CharT value) noexcept {
        if (value < 256) {
            return &low_[static_cast<size_t>(value)];
        }
        if constexpr (sizeof(CharT) > 1) {
            if (page_.holds(value)) {
                return &page_words_[page_.offset(value)];
            }
        }
        return nullptr;
    }

    // Not cleared: every entry is written above before `get` can read it. With no page (base 0),
    // no value of 256 or more falls in it, so `page_words_` is never touched.
    std::array<uint64_t, 256> low_;
    std::array<uint64_t, 256> page_words_;
    ValuePage<CharT> page_;
    bool usable_ = true;
};

template <typename CharT, typename F>
[[gnu::noinline]] decltype(auto) with_table_match_vectors(std::span<const CharT> pattern, std::span<const CharT> text,
                                                          F&& f);

// Calls `f(mask_of)` with the cheapest one-word table for a pattern of 1 to 64 elements matched
// against one text, `mask_of(c)` giving the pattern positions that hold c. Only the registers of a
// short pattern are inlined: the tables' kilobytes of stack and their code stay out of the caller.
template <typename CharT, typename F>
[[gnu::always_inline]] inline decltype(auto) with_word_match_vectors(std::span<const CharT> pattern,
                                                                     std::span<const CharT> text, F&& f) {
    if (use_short_match_vectors<CharT>(pattern.size(), text.size())) {
        const ShortMatchVectors<CharT> vectors(pattern);
        return f([&](CharT c) { return vectors.get(c); });
    }
    return with_table_match_vectors<CharT>(pattern, text, std::forward<F>(f));
}

template <typename CharT, typename F>
[[gnu::noinline]] decltype(auto) with_table_match_vectors(std::span<const CharT> pattern, std::span<const CharT> text,
                                                          F&& f) {
    if (PairMatchVectors<CharT>::suits(pattern, text)) {
        const PairMatchVectors<CharT> table(pattern, text);
        if (table.usable()) {
            return f([&](CharT c) { return table.get(c); });
        }
    }
    const MatchVectorTable<CharT> table(pattern);
    if constexpr (sizeof(CharT) > 1) {
        if (!table.has_wide()) {
            const auto& low = table.low();
            return f([&](CharT c) { return c < 256 ? low[static_cast<size_t>(c)] : uint64_t{0}; });
        }
    }
    return f([&](CharT c) { return table.get(c); });
}

// Multi-word table for a pattern of any length (used above 64 elements). Values below 256 and the
// values of the pattern's page have a contiguous row of `blocks` words each: 512 rows, a few words
// per pattern element. Any other wide value keeps only the blocks it occurs in, as (block, word)
// entries sorted by block: a row for each of n distinct values would cost n^2/64 words, the entries
// never more words than the pattern has elements.
template <typename CharT>
struct BlockMatchVectorTable {
    size_t blocks = 0;
    // 256 rows of `blocks` words, value by value, so one value's row is contiguous.
    std::vector<uint64_t> dense_rows;
    // The same for the 256 values of the pattern's page, when it holds a value of 256 or more.
    ValuePage<CharT> page;
    std::vector<uint64_t> page_rows;
    // Other wide values: their index k, whose entries are [entry_start[k], entry_start[k + 1]).
    absl::flat_hash_map<CharT, size_t> sparse_index;
    std::vector<size_t> entry_start;
    std::vector<size_t> entry_block;
    std::vector<uint64_t> entry_word;
    // What an absent wide value reads.
    std::vector<uint64_t> zero_row;

    // A value's row: contiguous `words`, or, when `words` is null, the entries [first, last).
    struct Row {
        const uint64_t* words;
        size_t first;
        size_t last;
    };

    BlockMatchVectorTable() = default;

    explicit BlockMatchVectorTable(std::span<const CharT> pattern)
        : blocks((pattern.size() + 63) / 64), dense_rows(256 * blocks, 0) {
        size_t outside = 0;
        if constexpr (sizeof(CharT) > 1) {
            const auto [first_page, count] = ValuePage<CharT>::of(pattern);
            page = first_page;
            outside = count;
            if (page.base != 0) {
                page_rows.assign(256 * blocks, 0);
            }
            zero_row.assign(blocks, 0);
        }
        // The index of the sparse value at each of its occurrences, so the entries are filled
        // without hashing again.
        std::vector<size_t> occurrence_index;
        std::vector<size_t> entry_count;
        std::vector<size_t> last_block;
        if (outside != 0) {
            // `outside` counts occurrences, not values: a long run of one wide value must not
            // reserve a slot per element.
            sparse_index.reserve(std::min<size_t>(outside, 1024));
            occurrence_index.reserve(outside);
        }
        for (size_t i = 0; i < pattern.size(); ++i) {
            const CharT value = pattern[i];
            const uint64_t bit = uint64_t{1} << (i % 64);
            if (value < 256) {
                dense_rows[static_cast<size_t>(value) * blocks + i / 64] |= bit;
            } else if constexpr (sizeof(CharT) > 1) {
                if (page.holds(value)) {
                    page_rows[page.offset(value) * blocks + i / 64] |= bit;
                    continue;
                }
                const auto [it, inserted] = sparse_index.try_emplace(value, entry_count.size());
                if (inserted) {
                    entry_count.push_back(0);
                    last_block.push_back(~size_t{0});
                }
                const size_t k = it->second;
                occurrence_index.push_back(k);
                if (last_block[k] != i / 64) {
                    last_block[k] = i / 64;
                    ++entry_count[k];
                }
            }
        }
        if constexpr (sizeof(CharT) > 1) {
            if (!occurrence_index.empty()) {
                fill_entries(pattern, occurrence_index, entry_count, last_block);
            }
        }
    }

    bool has_sparse() const noexcept { return !entry_word.empty(); }

    const uint64_t* dense_row(CharT value) const noexcept {
        return dense_rows.data() + static_cast<size_t>(value) * blocks;
    }

    // Only for values of 256 and above.
    Row find_wide(CharT value) const noexcept {
        if (page.holds(value)) {
            return {page_rows.data() + page.offset(value) * blocks, 0, 0};
        }
        if (sparse_index.empty()) {
            return {zero_row.data(), 0, 0};
        }
        const auto it = sparse_index.find(value);
        if (it == sparse_index.end()) {
            return {zero_row.data(), 0, 0};
        }
        return {nullptr, entry_start[it->second], entry_start[it->second + 1]};
    }

private:
    // The sparse values' entries, value by value in the order of their first occurrence.
    // `entry_count` and `last_block` are reused as the cursors of the fill.
    void fill_entries(std::span<const CharT> pattern, const std::vector<size_t>& occurrence_index,
                      std::vector<size_t>& entry_count, std::vector<size_t>& last_block) {
        entry_start.resize(entry_count.size() + 1);
        entry_start[0] = 0;
        for (size_t k = 0; k < entry_count.size(); ++k) {
            entry_start[k + 1] = entry_start[k] + entry_count[k];
        }
        entry_block.resize(entry_start.back());
        entry_word.assign(entry_start.back(), 0);
        // entry_count now counts the entries written so far; a value's occurrences come in
        // increasing order, so a new block always opens the next entry.
        std::fill(entry_count.begin(), entry_count.end(), 0);
        std::fill(last_block.begin(), last_block.end(), ~size_t{0});
        size_t occurrence = 0;
        for (size_t i = 0; i < pattern.size(); ++i) {
            const CharT value = pattern[i];
            if (value < 256 || page.holds(value)) {
                continue;
            }
            const size_t k = occurrence_index[occurrence++];
            if (last_block[k] != i / 64) {
                last_block[k] = i / 64;
                entry_block[entry_start[k] + entry_count[k]++] = i / 64;
            }
            entry_word[entry_start[k] + entry_count[k] - 1] |= uint64_t{1} << (i % 64);
        }
    }
};

// Reads the rows of a BlockMatchVectorTable one text element at a time. A sparse row is spread
// into a scratch row of zeros and taken out again before the next one, so a read costs the value's
// entries, never the pattern's length.
template <typename CharT>
class BlockRowReader {
public:
    explicit BlockRowReader(const BlockMatchVectorTable<CharT>& table) : table_(table) {
        if (table.has_sparse()) {
            scratch_.assign(table.blocks, 0);
        }
    }

    // The `blocks` words of `value`, valid until the next call.
    const uint64_t* row(CharT value) noexcept {
        if (value < 256) {
            return table_.dense_row(value);
        }
        if constexpr (sizeof(CharT) > 1) {
            const auto found = table_.find_wide(value);
            if (found.words != nullptr) {
                return found.words;
            }
            for (size_t k = spread_.first; k < spread_.last; ++k) {
                scratch_[table_.entry_block[k]] = 0;
            }
            for (size_t k = found.first; k < found.last; ++k) {
                scratch_[table_.entry_block[k]] = table_.entry_word[k];
            }
            spread_ = found;
            return scratch_.data();
        }
        return nullptr;
    }

private:
    const BlockMatchVectorTable<CharT>& table_;
    std::vector<uint64_t> scratch_;
    typename BlockMatchVectorTable<CharT>::Row spread_{nullptr, 0, 0};
};

}  // namespace velkarin
