// Levenshtein edit script: the bit-parallel columns of Myers/Hyyrö, kept for every text element
// and walked back from the last cell.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "edit_scripts/records.hpp"
#include "kernels/common.hpp"
#include "kernels/edit_script_common.hpp"
#include "kernels/levenshtein.hpp"
#include "kernels/match_vectors.hpp"
#include "parallel/polled_runs.hpp"

namespace velkarin {

namespace lev_editops_detail {

__extension__ typedef unsigned __int128 Uint128;

// Middles of s1 shorter than this run on one 128-bit value per vector.
inline constexpr size_t kTwoWordLimit = 128;

enum class Storage { two_word, blocks };

// The column vectors of both forms live in a ColumnStore as VP then VN per column.
inline constexpr size_t kVP = 0;
inline constexpr size_t kVN = 1;

// Match masks of a pattern of fewer than 128 elements as records sorted by element value: no
// 256-word array and no hash map for a pattern of at most 127 distinct values, at any width.
template <typename CharT>
class SortedPairMasks {
public:
    explicit SortedPairMasks(std::span<const CharT> pattern) {
        for (size_t i = 0; i < pattern.size(); ++i) {
            const CharT c = pattern[i];
            auto it = std::lower_bound(entries_.begin(), entries_.end(), c,
                                       [](const Entry& e, CharT value) { return e.value < value; });
            if (it == entries_.end() || it->value != c) {
                it = entries_.insert(it, Entry{c, 0, 0});
            }
            if (i < 64) {
                it->low |= uint64_t{1} << i;
            } else {
                it->high |= uint64_t{1} << (i - 64);
            }
        }
    }

    Uint128 get(CharT c) const {
        auto it = std::lower_bound(entries_.begin(), entries_.end(), c,
                                   [](const Entry& e, CharT value) { return e.value < value; });
        if (it == entries_.end() || it->value != c) {
            return 0;
        }
        return (static_cast<Uint128>(it->high) << 64) | it->low;
    }

private:
    struct Entry {
        CharT value;
        uint64_t low;
        uint64_t high;
    };
    std::vector<Entry> entries_;
};

// Column j + 1 of D for every j, on one 128-bit word. Bits above the pattern may hold anything:
// they only ever carry upward and are never tested.
template <typename CharT>
void forward_two_word(std::span<const CharT> a, std::span<const CharT> b, edit_script::ColumnStore& columns) {
    const SortedPairMasks<CharT> masks(a);
    Uint128 vp = (static_cast<Uint128>(1) << a.size()) - 1;
    Uint128 vn = 0;
    // Hyyrö's step: D0 = (((X & VP) + VP) ^ VP) | X with X = PM | VN; HP = VN | ~(D0 | VP);
    // HN = VP & D0; VP' = (HN << 1) | ~(D0 | (HP << 1 | 1)); VN' = (HP << 1 | 1) & D0.
    const size_t run = parallel::elements_per_run(2);
    for (size_t begin = 0, end; begin < b.size(); begin = end) {
        end = parallel::polled_run_end(begin, b.size(), run);
        for (size_t j = begin; j < end; ++j) {
            const Uint128 pm = masks.get(b[j]);
            const Uint128 x = pm | vn;
            const Uint128 d0 = (((x & vp) + vp) ^ vp) | x;
            Uint128 hp = vn | ~(d0 | vp);
            Uint128 hn = vp & d0;
            hp = (hp << 1) | 1;
            hn = hn << 1;
            vp = hn | ~(d0 | hp);
            vn = hp & d0;

            uint64_t* vp_out = columns.vector(j, kVP);
            uint64_t* vn_out = columns.vector(j, kVN);
            vp_out[0] = static_cast<uint64_t>(vp);
            vp_out[1] = static_cast<uint64_t>(vp >> 64);
            vn_out[0] = static_cast<uint64_t>(vn);
            vn_out[1] = static_cast<uint64_t>(vn >> 64);
        }
    }
}

// The same columns over ceil(L1 / 64) words. Each word needs only its own previous VP and VN
// plus three carries from the word below, so the new column is written straight into its slot
// while the previous slot serves as the old state.
template <typename CharT>
void forward_blocks(std::span<const CharT> a, std::span<const CharT> b, edit_script::ColumnStore& columns) {
    const size_t words = edit_script::words_for_bits(a.size());
    const size_t tail = a.size() % 64;
    const uint64_t last_mask = tail == 0 ? ~uint64_t{0} : (uint64_t{1} << tail) - 1;
    const BlockMatchVectorTable<CharT> table(a);

    std::vector<uint64_t> initial_vp(words, ~uint64_t{0});
    initial_vp[words - 1] = last_mask;
    const std::vector<uint64_t> initial_vn(words, 0);
    const uint64_t* old_vp = initial_vp.data();
    const uint64_t* old_vn = initial_vn.data();

    BlockRowReader<CharT> reader(table);
    const size_t run = parallel::elements_per_run(words);
    for (size_t begin = 0, end; begin < b.size(); begin = end) {
        end = parallel::polled_run_end(begin, b.size(), run);
        for (size_t j = begin; j < end; ++j) {
            const uint64_t* pm = reader.row(b[j]);
            uint64_t* new_vp = columns.vector(j, kVP);
            uint64_t* new_vn = columns.vector(j, kVN);
            uint64_t add_carry = 0;
            uint64_t hp_carry = 1;
            uint64_t hn_carry = 0;
            uint64_t hp = 0;
            uint64_t hn = 0;
            for (size_t k = 0; k < words; ++k) {
                new_vp[k] = old_vp[k];
                new_vn[k] = old_vn[k];
                myers_word_step(pm[k], new_vp[k], new_vn[k], add_carry, hp_carry, hn_carry, hp, hn);
            }
            new_vp[words - 1] &= last_mask;
            new_vn[words - 1] &= last_mask;
            old_vp = new_vp;
            old_vn = new_vn;
        }
    }
}

inline uint64_t count_low_bits(const uint64_t* vec, size_t bits) {
    uint64_t total = 0;
    for (size_t k = 0; k < bits / 64; ++k) {
        total += static_cast<uint64_t>(std::popcount(vec[k]));
    }
    if (bits % 64 != 0) {
        total += static_cast<uint64_t>(std::popcount(vec[bits / 64] & ((uint64_t{1} << (bits % 64)) - 1)));
    }
    return total;
}

template <typename CharT>
std::vector<Editop> script_of_middles(const StrippedPair<CharT>& middle, Storage storage) {
    const std::span<const CharT> a = middle.s1;
    const std::span<const CharT> b = middle.s2;
    const uint64_t prefix = middle.prefix;
    if (a.empty() || b.empty()) {
        return edit_script::empty_middle_script(prefix, a.size(), b.size());
    }

    const size_t words = storage == Storage::two_word ? 2 : edit_script::words_for_bits(a.size());
    edit_script::ColumnStore columns(b.size(), 2, words);
    if (storage == Storage::two_word) {
        forward_two_word(a, b, columns);
    } else {
        forward_blocks(a, b, columns);
    }

    // D[L1][L2] = D[0][L2] + the vertical steps of the last column: exactly the record count.
    const uint64_t plus = count_low_bits(columns.vector(b.size() - 1, kVP), a.size());
    const uint64_t minus = count_low_bits(columns.vector(b.size() - 1, kVN), a.size());
    std::vector<Editop> ops;
    ops.reserve(b.size() + plus - minus);

    uint64_t q = a.size();
    uint64_t s = b.size();
    while (q > 0 && s > 0) {
        if (edit_script::ColumnStore::bit(columns.vector(s - 1, kVP), q - 1)) {
            // D[Q][S] = D[Q-1][S] + 1
            ops.push_back(Editop{"delete", prefix + q - 1, prefix + s});
            --q;
        } else if (s >= 2 && edit_script::ColumnStore::bit(columns.vector(s - 2, kVN), q - 1)) {
            // D[Q-1][S-1] = D[Q][S-1] + 1; column 0 never steps down, hence s >= 2.
            ops.push_back(Editop{"insert", prefix + q, prefix + s - 1});
            --s;
        } else {
            if (a[q - 1] != b[s - 1]) {
                ops.push_back(Editop{"replace", prefix + q - 1, prefix + s - 1});
            }
            --q;
            --s;
        }
    }
    edit_script::append_leftovers(ops, prefix, q, s);
    std::reverse(ops.begin(), ops.end());
    return ops;
}

}  // namespace lev_editops_detail

template <typename CharT>
std::vector<Editop> lev_editops(std::span<const CharT> s1, std::span<const CharT> s2) {
    using namespace lev_editops_detail;
    const auto middle = strip_common_affixes(s1, s2);
    const Storage storage = middle.s1.size() < kTwoWordLimit ? Storage::two_word : Storage::blocks;
    return script_of_middles(middle, storage);
}

}  // namespace velkarin
