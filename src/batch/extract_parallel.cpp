// A list of more than kSequentialListLimit choices on the native path: scored on the thread pool,
// the interpreter lock released, each part keeping its best in a heap and all parts sharing one
// rising cutoff.
#include <algorithm>
#include <array>
#include <limits>
#include <span>

#include "batch/choice_score.hpp"
#include "batch/extract_choice_views.hpp"
#include "batch/extract.hpp"
#include "binding/released_lock.hpp"
#include "parallel/parts.hpp"
#include "ranking/shared_cutoff.hpp"
#include "ranking/top_k_heap.hpp"

namespace velkarin {
namespace {

// Positions per part; the parts are fixed by the list alone, never by the number of workers.
constexpr size_t kPartSize = 128;

// Kept choices go to the part's heap, and a full heap's minimum raises the shared cutoff: k choices
// at or above it exist, so nothing below it can be among the k best.
void keep(double score, size_t index, double t, TopKHeap& heap, SharedCutoff& cutoff) {
    if (!(score >= t)) return;
    heap.offer(score, index);
    if (heap.full()) cutoff.raise(heap.min());
}

// Byte choices waiting to be scored together, in position order.
class ByteGroup {
public:
    bool full() const { return count_ == kByteGroupSize; }

    void add(std::span<const uint8_t> text, size_t index) {
        texts_[count_] = text;
        indices_[count_] = index;
        ++count_;
    }

    // Scores the waiting choices against the shared cutoff as it stands and empties the group. The
    // cutoff rises a few dozen times in a long list: its reach is found again only then.
    void flush(const PreparedQuery& query, TopKHeap& heap, SharedCutoff& cutoff) {
        if (count_ == 0) return;
        const double t = cutoff.load();
        if (!reach_cutoff_ || *reach_cutoff_ != t) {
            reach_ = lengths_within_reach(ScorerKind::ratio, query.bytes.size(), t);
            reach_cutoff_ = t;
        }
        std::array<GroupScore, kByteGroupSize> scores;
        const size_t scored = score_byte_ratio_group(query, std::span(texts_.data(), count_), reach_, scores);
        for (size_t k = 0; k < scored; ++k) keep(scores[k].score, indices_[scores[k].position], t, heap, cutoff);
        count_ = 0;
    }

private:
    std::array<std::span<const uint8_t>, kByteGroupSize> texts_;
    std::array<size_t, kByteGroupSize> indices_{};
    size_t count_ = 0;
    std::optional<double> reach_cutoff_;
    LengthRange reach_;
};

// One part: every position with text is scored against the shared cutoff as it stands. Byte
// choices of the ratio kinds are scored in groups on vector lanes; a group is scored before any
// other choice, so the heap sees the positions in order.
void score_part(const ChoiceViews& choices, size_t begin, size_t end, const PreparedQuery& query, ScorerKind kind,
                TopKHeap& heap, SharedCutoff& cutoff) {
    const bool grouped = scores_byte_groups(query, kind);
    ByteGroup group;
    for (size_t i = begin; i < end; ++i) {
        const ChoiceView& view = choices.views[i];
        if (view.form() == ChoiceView::Form::none) continue;
        if (grouped && view.form() == ChoiceView::Form::bytes) {
            group.add(view.bytes(), i);
            if (group.full()) group.flush(query, heap, cutoff);
            continue;
        }
        group.flush(query, heap, cutoff);
        const double t = cutoff.load();
        const std::optional<double> score = view.form() == ChoiceView::Form::bytes
                                                ? score_byte_choice(query, kind, view.bytes(), t)
                                                : score_choice(query, kind, choices.decoded[view.decoded_index()], t);
        if (score) keep(*score, i, t, heap, cutoff);
    }
    group.flush(query, heap, cutoff);
}

}  // namespace

std::vector<ExtractMatch> extract_parallel(PyObject* list, const PreparedQuery& query, ScorerKind kind,
                                           std::optional<uint64_t> limit, double effective_cutoff) {
    // A cutoff given to the call refuses choices before they are read; one the parts raise, before
    // they are scored.
    const std::optional<double> read_cutoff =
        effective_cutoff > 0.0 && fuzz::has_length_bound(kind) ? std::optional<double>(effective_cutoff) : std::nullopt;
    ChoiceViews choices = read_choice_views(list, lengths_within_reach(kind, query.seq.size(), read_cutoff));
    const size_t size = choices.views.size();
    const size_t parts = parallel::part_count(size, kPartSize);
    const uint64_t k = limit.value_or(std::numeric_limits<uint64_t>::max());
    std::vector<TopKHeap> heaps;
    heaps.reserve(parts);
    for (size_t p = 0; p < parts; ++p) heaps.emplace_back(k, TopKHeap::Ties::lower_index);
    SharedCutoff cutoff(effective_cutoff);

    {
        // Only a list of more than kSequentialListLimit items comes here, and each of its parts goes
        // to the pool. A part's exception (a heap that grows past its first room allocates) reaches
        // the caller once no part runs, and with the lock back.
        const py::ReleasedLock released;
        parallel::for_parts(size, kPartSize, 0, [&](size_t begin, size_t end) {
            score_part(choices, begin, end, query, kind, heaps[begin / kPartSize], cutoff);
        });
    }

    std::vector<ScoredIndex> best;
    for (const TopKHeap& heap : heaps) best.insert(best.end(), heap.entries().begin(), heap.entries().end());
    // Which parts held which entries depends on the split, so equal scores are ordered by index
    // rather than by their order of collection. Only the k best are sorted and take a reference.
    const auto head = best.begin() + static_cast<std::ptrdiff_t>(std::min<uint64_t>(k, best.size()));
    if (head == best.end()) {
        std::sort(best.begin(), best.end(), ranks_before);
    } else {
        std::partial_sort(best.begin(), head, best.end(), ranks_before);
    }
    best.erase(head, best.end());
    std::vector<ExtractMatch> matches;
    matches.reserve(best.size());
    for (const ScoredIndex& entry : best) {
        matches.push_back({py::Ref::borrow(choices.held[entry.index].get()), entry.score, entry.index});
    }
    release_choices(choices);
    return matches;
}

}  // namespace velkarin
