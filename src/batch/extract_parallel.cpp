// A list of more than 31 choices on the native path: scored on the thread pool, the interpreter
// lock released, each part keeping its best in a heap and all parts sharing one rising cutoff.
#include <algorithm>
#include <atomic>
#include <limits>
#include <new>

#include "batch/batch_elements.hpp"
#include "batch/choice_score.hpp"
#include "batch/extract.hpp"
#include "binding/released_lock.hpp"
#include "parallel/for_ranges.hpp"
#include "ranking/shared_cutoff.hpp"
#include "ranking/top_k_heap.hpp"

namespace velkarin {
namespace {

// Positions per part; the parts are fixed by the list alone, never by the number of workers.
constexpr size_t kPartSize = 64;

struct ChoiceViews {
    // The elements of each position that holds text, nothing elsewhere.
    std::vector<std::optional<SeqData>> elements;
    // A reference to each object whose elements are viewed: its bytes stay valid, and the result
    // is the very object that was scored, whatever other threads do to the list meanwhile.
    std::vector<py::Ref> held;
};

// Every item is held before any is converted: a conversion can run the collector (the encoding
// error of a lone surrogate allocates), whose finalizers may shrink the list under a loop that
// still reads it by position.
ChoiceViews read_choices(PyObject* list) {
    const auto size = static_cast<size_t>(PyList_Size(list));
    ChoiceViews views{std::vector<std::optional<SeqData>>(size), std::vector<py::Ref>(size)};
    for (size_t i = 0; i < size; ++i) {
        views.held[i] = py::Ref::borrow(PyList_GetItem(list, static_cast<Py_ssize_t>(i)));
    }
    for (size_t i = 0; i < size; ++i) {
        parallel::interruption_point_every(i, kPartSize * 64);
        views.elements[i] = text_elements(views.held[i].get());
        if (!views.elements[i]) views.held[i] = py::Ref();
    }
    return views;
}

// One part: every position with text is scored against the shared cutoff as it stands, kept
// choices go to the part's heap, and a full heap's minimum raises the shared cutoff: k choices at
// or above it exist, so nothing below it can be among the k best.
void score_part(const std::vector<std::optional<SeqData>>& elements, size_t begin, size_t end,
                const PreparedQuery& query, ScorerKind kind, TopKHeap& heap, SharedCutoff& cutoff) {
    for (size_t i = begin; i < end; ++i) {
        if (!elements[i]) continue;
        const double t = cutoff.load();
        const std::optional<double> score = score_choice(query, kind, *elements[i], t);
        if (!score || !(*score >= t)) continue;
        heap.offer(*score, i);
        if (heap.full()) cutoff.raise(heap.min());
    }
}

}  // namespace

std::vector<ExtractMatch> extract_parallel(PyObject* list, const PreparedQuery& query, ScorerKind kind,
                                           std::optional<uint64_t> limit, double effective_cutoff) {
    const ChoiceViews views = read_choices(list);
    const size_t size = views.elements.size();
    const size_t parts = (size + kPartSize - 1) / kPartSize;
    const uint64_t k = limit.value_or(std::numeric_limits<uint64_t>::max());
    std::vector<TopKHeap> heaps;
    heaps.reserve(parts);
    for (size_t p = 0; p < parts; ++p) heaps.emplace_back(k, TopKHeap::Ties::lower_index);
    SharedCutoff cutoff(effective_cutoff);
    std::atomic<bool> out_of_memory{false};

    {
        const py::ReleasedLock released;
        parallel::for_ranges(parts, 1, [&](size_t first, size_t last) {
            for (size_t p = first; p != last; ++p) {
                // A heap that grows past its first room may fail to allocate; nothing escapes a part.
                try {
                    score_part(views.elements, p * kPartSize, std::min(size, (p + 1) * kPartSize), query, kind,
                               heaps[p], cutoff);
                } catch (...) {
                    out_of_memory.store(true);
                }
            }
        });
    }
    if (out_of_memory.load()) throw std::bad_alloc();

    std::vector<ExtractMatch> matches;
    for (const TopKHeap& heap : heaps) {
        for (const ScoredIndex& entry : heap.entries()) {
            matches.push_back({py::Ref::borrow(views.held[entry.index].get()), entry.score, entry.index});
        }
    }
    // Which parts held which entries depends on the split, so equal scores are ordered by index
    // rather than by their order of collection.
    sort_by_rank(matches);
    if (matches.size() > k) matches.resize(static_cast<size_t>(k));
    return matches;
}

}  // namespace velkarin
