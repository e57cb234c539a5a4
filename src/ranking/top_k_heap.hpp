// The one ordering of scores for every ranked result of the library, and the bounded heap that
// keeps the best k (score, index) entries of a long walk.
//
// Ordering: higher scores first, NaN after every number, equal scores by the lower index.
// `ranks_before` is a strict weak order (all NaNs are equivalent to each other), so it is safe
// for std::sort. Short lists are sorted with `sort_ranked`, which keeps the given order of equal
// scores up to 20 entries (callers rely on it: document order, heap-array order, candidate order)
// and breaks ties by the lower index beyond that.
//
// TopKHeap: capacity k fixed at creation; the first reservation is min(k, 100) entries and storage
// grows with the entries, never beyond k. While fewer than k entries are held, offer() appends and
// sifts up (an entry rises only past a strictly greater parent). Once full, an entry replaces the
// root only when its score ranks strictly before the root's; it then sifts down towards the child
// that ranks after the other (the right one on a tie) as long as that child ranks after it.
// Entries are read out in array order, not sorted. With k = 0 nothing is ever held.
// Under this ordering a NaN is the lowest score: it never displaces a number and is the first to go.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace velkarin {

// True when score a ranks strictly before score b: a is greater, or b is NaN and a is not.
inline bool score_ranks_before(double a, double b) noexcept {
    if (std::isnan(b)) return !std::isnan(a);
    return a > b;  // false whenever a is NaN
}

struct ScoredIndex {
    double score;
    uint64_t index;
};

// The full ordering of ranked entries: by score, then by the lower index.
inline bool ranks_before(const ScoredIndex& a, const ScoredIndex& b) noexcept {
    if (score_ranks_before(a.score, b.score)) return true;
    if (score_ranks_before(b.score, a.score)) return false;
    return a.index < b.index;
}

// Lists of at most this many entries keep the order of equal scores as given.
inline constexpr size_t kStableSortLimit = 20;

// Sorts best first. Up to 20 entries: an insertion sort in which an entry moves forward only past
// entries with a score ranking after its own, so equal scores keep their order. Longer lists:
// by score, equal scores by the lower `index_of`. `score_of(entry)` gives the f64 score and
// `index_of(entry)` the tie-breaking index.
template <class T, class ScoreOf, class IndexOf>
void sort_ranked(std::span<T> entries, ScoreOf score_of, IndexOf index_of) {
    if (entries.size() < 2) return;
    if (entries.size() <= kStableSortLimit) {
        for (size_t i = 1; i < entries.size(); ++i) {
            T moving = std::move(entries[i]);
            const double score = score_of(moving);
            size_t j = i;
            while (j > 0 && score_ranks_before(score, score_of(entries[j - 1]))) {
                entries[j] = std::move(entries[j - 1]);
                --j;
            }
            entries[j] = std::move(moving);
        }
        return;
    }
    std::sort(entries.begin(), entries.end(), [&](const T& a, const T& b) {
        return ranks_before(ScoredIndex{score_of(a), static_cast<uint64_t>(index_of(a))},
                            ScoredIndex{score_of(b), static_cast<uint64_t>(index_of(b))});
    });
}

// Lists of at least this many entries are sorted by integer keys instead of comparisons.
inline constexpr size_t kKeySortMinimum = 64;

// The place of a score in the ordering as an unsigned key, lower keys first: equal scores (0.0
// and -0.0 too) share a key, every NaN takes the largest. Negative magnitudes are subtracted
// rather than complemented, so scores widened from f32 keep their low 29 key bits all equal and
// those digits cost no pass.
inline uint64_t rank_key(double score) noexcept {
    constexpr uint64_t kSign = uint64_t{1} << 63;
    if (std::isnan(score)) return ~uint64_t{0};
    if (score == 0.0) return ~kSign;
    const uint64_t bits = std::bit_cast<uint64_t>(score);
    const uint64_t magnitude = bits & ~kSign;
    const uint64_t ascending = (bits & kSign) ? kSign - magnitude : kSign + magnitude;
    return ~ascending;
}

// The order `ranks_before` gives, by a stable least-significant-digit radix sort: byte passes
// over the index, then over the key, each skipped when every entry shares that byte (the index
// passes all at once when the indices already ascend). `buffer` is working memory, reused.
inline void sort_ranked_by_keys(std::span<ScoredIndex> entries, std::vector<ScoredIndex>& buffer) {
    const size_t count = entries.size();
    if (count < 2) return;
    constexpr size_t kDigits = 16;  // eight index bytes, then eight key bytes
    std::array<std::array<size_t, 256>, kDigits> histograms{};
    bool indices_ascend = true;
    for (size_t i = 0; i < count; ++i) {
        const uint64_t index = entries[i].index;
        const uint64_t key = rank_key(entries[i].score);
        if (i > 0 && entries[i - 1].index >= index) indices_ascend = false;
        for (size_t byte = 0; byte < 8; ++byte) {
            ++histograms[byte][(index >> (8 * byte)) & 0xFF];
            ++histograms[8 + byte][(key >> (8 * byte)) & 0xFF];
        }
    }
    buffer.resize(count);
    ScoredIndex* from = entries.data();
    ScoredIndex* to = buffer.data();
    for (size_t digit = indices_ascend ? 8 : 0; digit < kDigits; ++digit) {
        std::array<size_t, 256>& histogram = histograms[digit];
        const size_t shift = 8 * (digit % 8);
        const bool on_key = digit >= 8;
        auto byte_of = [&](const ScoredIndex& e) {
            return static_cast<size_t>(((on_key ? rank_key(e.score) : e.index) >> shift) & 0xFF);
        };
        if (histogram[byte_of(from[0])] == count) continue;
        size_t offset = 0;
        for (size_t& bucket : histogram) {
            const size_t size = bucket;
            bucket = offset;
            offset += size;
        }
        for (size_t i = 0; i < count; ++i) to[histogram[byte_of(from[i])]++] = from[i];
        std::swap(from, to);
    }
    if (from != entries.data()) std::copy_n(from, count, entries.data());
}

// As `sort_ranked` above, with working memory for long lists.
inline void sort_ranked(std::span<ScoredIndex> entries, std::vector<ScoredIndex>& buffer) {
    if (entries.size() >= kKeySortMinimum) {
        sort_ranked_by_keys(entries, buffer);
        return;
    }
    sort_ranked(entries, [](const ScoredIndex& e) { return e.score; }, [](const ScoredIndex& e) { return e.index; });
}

// The best n of a ranking: the first min(n, size) entries exactly as sort_ranked would place
// them, the rest dropped. Beyond 20 entries the order is total (ties by index), so a partial sort
// gives the same head; `sort_all` is the sort_ranked form the caller uses for a whole list.
template <class T, class Less, class SortAll>
void keep_ranked_head(std::vector<T>& entries, uint64_t n, Less ranks_first, SortAll sort_all) {
    if (entries.size() > kStableSortLimit && n < entries.size()) {
        const auto head = entries.begin() + static_cast<std::ptrdiff_t>(n);
        std::partial_sort(entries.begin(), head, entries.end(), ranks_first);
        entries.erase(head, entries.end());
        return;
    }
    sort_all(std::span<T>(entries));
    if (entries.size() > n) entries.resize(static_cast<size_t>(n));
}

template <class T, class ScoreOf, class IndexOf>
void sort_ranked_head(std::vector<T>& entries, uint64_t n, ScoreOf score_of, IndexOf index_of) {
    keep_ranked_head(
        entries, n,
        [&](const T& a, const T& b) {
            return ranks_before(ScoredIndex{score_of(a), static_cast<uint64_t>(index_of(a))},
                                ScoredIndex{score_of(b), static_cast<uint64_t>(index_of(b))});
        },
        [&](std::span<T> all) { sort_ranked(all, score_of, index_of); });
}

inline void sort_ranked_head(std::vector<ScoredIndex>& entries, uint64_t n) {
    sort_ranked_head(entries, n, [](const ScoredIndex& e) { return e.score; }, [](const ScoredIndex& e) { return e.index; });
}

// As above, a whole list of 64 entries or more sorted by keys with `buffer` as working memory.
inline void sort_ranked_head(std::vector<ScoredIndex>& entries, uint64_t n, std::vector<ScoredIndex>& buffer) {
    keep_ranked_head(entries, n, ranks_before, [&](std::span<ScoredIndex> all) { sort_ranked(all, buffer); });
}

class TopKHeap {
public:
    static constexpr size_t kFirstReservation = 100;

    // Which of equal scores a full heap keeps. `arrival`: the rules above, by score alone.
    // `lower_index`: the full ordering (score, then the lower index), so the entries kept are the
    // k best by that ordering whatever the order of the offers; parallel parts that each keep a
    // heap then agree with one sequential walk.
    enum class Ties { arrival, lower_index };

    explicit TopKHeap(uint64_t capacity, Ties ties = Ties::arrival) : capacity_(capacity), ties_(ties) {
        entries_.reserve(static_cast<size_t>(std::min<uint64_t>(capacity, kFirstReservation)));
    }

    size_t size() const noexcept { return entries_.size(); }
    bool full() const noexcept { return capacity_ > 0 && entries_.size() == capacity_; }
    // The root's score: the lowest held. Only meaningful when not empty.
    double min() const noexcept { return entries_.front().score; }

    // Returns true when the entry was kept.
    bool offer(double score, uint64_t index) {
        if (entries_.size() < capacity_) {
            // Storage doubles as usual but never beyond the capacity.
            if (entries_.size() == entries_.capacity()) {
                const uint64_t wanted = std::max<uint64_t>(1, uint64_t{entries_.capacity()} * 2);
                entries_.reserve(static_cast<size_t>(std::min(wanted, capacity_)));
            }
            entries_.push_back({score, index});
            sift_up(entries_.size() - 1);
            return true;
        }
        if (entries_.empty() || !before({score, index}, entries_.front())) return false;
        sift_down({score, index});
        return true;
    }

    // The held entries in array order.
    std::span<const ScoredIndex> entries() const noexcept { return entries_; }
    std::vector<ScoredIndex> take_entries() && noexcept { return std::move(entries_); }

private:
    void sift_up(size_t slot) {
        const ScoredIndex moving = entries_[slot];
        while (slot > 0) {
            const size_t parent = (slot - 1) / 2;
            if (!before(entries_[parent], moving)) break;
            entries_[slot] = entries_[parent];
            slot = parent;
        }
        entries_[slot] = moving;
    }

    void sift_down(const ScoredIndex moving) {
        const size_t count = entries_.size();
        size_t slot = 0;
        while (true) {
            const size_t left = 2 * slot + 1;
            if (left >= count) break;
            size_t child = left;
            const size_t right = left + 1;
            // The smaller child; the right one when both are equal.
            if (right < count && !before(entries_[right], entries_[left])) child = right;
            if (!before(moving, entries_[child])) break;
            entries_[slot] = entries_[child];
            slot = child;
        }
        entries_[slot] = moving;
    }

    bool before(const ScoredIndex& a, const ScoredIndex& b) const noexcept {
        return ties_ == Ties::lower_index ? ranks_before(a, b) : score_ranks_before(a.score, b.score);
    }

    uint64_t capacity_;
    Ties ties_;
    std::vector<ScoredIndex> entries_;
};

// The first `depth` entries by the full ordering (score, then the lower index), best first, of the
// entries that parts of one walk kept, each part the best `depth` of its own (a TopKHeap with
// lower-index ties): whatever one part dropped, `depth` entries of that part rank before it.
inline std::vector<ScoredIndex> best_of_parts(const std::vector<std::vector<ScoredIndex>>& kept, uint64_t depth) {
    std::vector<ScoredIndex> head;
    for (const std::vector<ScoredIndex>& part : kept) head.insert(head.end(), part.begin(), part.end());
    const size_t length = static_cast<size_t>(std::min<uint64_t>(depth, head.size()));
    std::partial_sort(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(length), head.end(), ranks_before);
    head.resize(length);
    return head;
}

}  // namespace velkarin
