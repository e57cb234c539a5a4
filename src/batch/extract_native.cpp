// The native path of the extract functions on the calling thread: byte scorers, no Python code
// while scoring, the container read in place.
#include "batch/extract.hpp"

#include <algorithm>

#include "batch/batch_elements.hpp"
#include "batch/choice_score.hpp"
#include "parallel/interruption.hpp"
#include "ranking/top_k_heap.hpp"

namespace velkarin {
namespace {

// Choices scored between two interruption points: a long choice with the slowest scorers takes
// tens of microseconds.
constexpr uint64_t kChoicesPerCheck = 256;

// Calls visit(item, index) for every choice of a list, tuple, dict (its values) or other iterable.
// A tuple or a native iterator of many long choices runs for seconds without the interpreter's own
// checks: the caller may stop between choices. Each check comes before the next item is fetched,
// so a signal handler that changes the container leaves no borrowed item behind.
template <class Visit>
void for_each_choice(PyObject* choices, Visit&& visit) {
    if (PyList_Check(choices)) {
        for (Py_ssize_t i = 0; i < PyList_Size(choices); ++i) {
            parallel::interruption_point_every(static_cast<uint64_t>(i), kChoicesPerCheck);
            visit(PyList_GetItem(choices, i), static_cast<uint64_t>(i));
        }
        return;
    }
    if (PyTuple_Check(choices)) {
        for (Py_ssize_t i = 0; i < PyTuple_Size(choices); ++i) {
            parallel::interruption_point_every(static_cast<uint64_t>(i), kChoicesPerCheck);
            visit(PyTuple_GetItem(choices, i), static_cast<uint64_t>(i));
        }
        return;
    }
    if (PyDict_Check(choices)) {
        Py_ssize_t position = 0;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        for (uint64_t index = 0;; ++index) {
            parallel::interruption_point_every(index, kChoicesPerCheck);
            if (!PyDict_Next(choices, &position, &key, &value)) break;
            visit(value, index);
        }
        return;
    }
    const py::Ref iterator = py::checked(PyObject_GetIter(choices));
    for (uint64_t index = 0;; ++index) {
        parallel::interruption_point_every(index, kChoicesPerCheck);
        const py::Ref item = py::Ref::steal(PyIter_Next(iterator.get()));
        if (!item) break;
        visit(item.get(), index);
    }
    if (PyErr_Occurred()) py::throw_error_already_set();
}

struct NativeScorer {
    const PreparedQuery& query;
    ScorerKind kind;

    // Nothing for a choice that is no text or is rejected before scoring. A choice whose length
    // alone keeps it below the cutoff is rejected before its text is converted (a long `str` would
    // be copied).
    std::optional<double> operator()(PyObject* item, std::optional<double> cutoff) const {
        if (cutoff && fuzz::has_length_bound(kind)) {
            const std::optional<uint64_t> m = text_element_count(item);
            if (!m || below_by_lengths(kind, query.seq.size(), *m, cutoff)) return std::nullopt;
        }
        const std::optional<SeqData> choice = text_elements(item);
        if (!choice) return std::nullopt;
        return score_choice(query, kind, *choice, cutoff);
    }
};

bool kept(double score, std::optional<double> cutoff) { return !cutoff || score >= *cutoff; }

// The first of the highest scores; the running cutoff rises to each new best.
std::vector<ExtractMatch> single_best(PyObject* choices, const NativeScorer& score, double cutoff) {
    std::vector<ExtractMatch> result;
    double best = -1.0;
    for_each_choice(choices, [&](PyObject* item, uint64_t index) {
        const std::optional<double> s = score(item, cutoff);
        if (!s || !(*s >= cutoff) || !(*s > best)) return;
        best = *s;
        cutoff = *s;
        result.clear();
        result.push_back({py::Ref::borrow(item), *s, index});
    });
    return result;
}

// A long tuple with a small limit: only the k best are held, and their minimum tightens the cutoff.
std::vector<ExtractMatch> heap_mode(PyObject* tuple, const NativeScorer& score, uint64_t k, double cutoff) {
    TopKHeap heap(k, TopKHeap::Ties::lower_index);
    for_each_choice(tuple, [&](PyObject* item, uint64_t index) {
        const std::optional<double> s = score(item, cutoff);
        if (!s || !(*s >= cutoff)) return;
        heap.offer(*s, index);
        if (heap.full() && heap.min() > cutoff) cutoff = heap.min();
    });
    std::vector<ExtractMatch> result;
    result.reserve(heap.size());
    // A tuple's items cannot change, so the kept positions still hold the scored objects.
    for (const ScoredIndex& entry : heap.entries()) {
        result.push_back({py::Ref::borrow(PyTuple_GetItem(tuple, static_cast<Py_ssize_t>(entry.index))), entry.score,
                          entry.index});
    }
    sort_by_rank(result);
    return result;
}

// Every kept choice, with a reference of its own: building the results allocates, which may run
// Python code that changes the container.
std::vector<ExtractMatch> collect(PyObject* choices, const NativeScorer& score, std::optional<double> cutoff,
                                  std::optional<uint64_t> limit) {
    std::vector<ExtractMatch> result;
    if (PyList_Check(choices)) result.reserve(static_cast<size_t>(PyList_Size(choices)));
    if (PyTuple_Check(choices)) result.reserve(static_cast<size_t>(std::min<Py_ssize_t>(PyTuple_Size(choices), 256)));
    for_each_choice(choices, [&](PyObject* item, uint64_t index) {
        const std::optional<double> s = score(item, cutoff);
        if (s && kept(*s, cutoff)) result.push_back({py::Ref::borrow(item), *s, index});
    });
    rank_and_cut(result, limit);
    return result;
}

}  // namespace

void rank_and_cut(std::vector<ExtractMatch>& matches, std::optional<uint64_t> limit) {
    const auto score_of = [](const ExtractMatch& m) { return m.score; };
    const auto index_of = [](const ExtractMatch& m) { return m.index; };
    // A limit needs only the head: every choice kept without a cutoff, sorted whole, cost more
    // than scoring them.
    if (limit) {
        sort_ranked_head(matches, *limit, score_of, index_of);
    } else {
        sort_ranked(std::span<ExtractMatch>(matches), score_of, index_of);
    }
}

std::vector<ExtractMatch> extract_native(const ExtractRequest& request, const PreparedQuery& query) {
    PyObject* choices = request.choices;
    const double effective = effective_cutoff(request.cutoff);
    if (PyList_Check(choices) && PyList_Size(choices) > kSequentialListLimit) {
        return extract_parallel(choices, query, request.kind, request.limit, effective);
    }
    const NativeScorer score{query, request.kind};
    const bool indexed = PyList_Check(choices) || PyTuple_Check(choices);
    const bool dict = PyDict_Check(choices);
    if (request.limit == uint64_t{1} && (indexed || dict)) return single_best(choices, score, effective);
    if (PyTuple_Check(choices) && request.limit) {
        const auto size = static_cast<uint64_t>(PyTuple_Size(choices));
        if (size >= 257 && *request.limit < size) return heap_mode(choices, score, *request.limit, effective);
    }
    // Lists and tuples score against the effective cutoff; dicts and other iterables take the
    // cutoff as given (none: every choice is kept; NaN: none is).
    const std::optional<double> in_force = indexed ? std::optional<double>(effective) : request.cutoff;
    return collect(choices, score, in_force, request.limit);
}

}  // namespace velkarin
