// One query against many choices: the paths of extract, extract_one and extract_iter.
#pragma once

#include <Python.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "batch/prepared_query.hpp"
#include "batch/scorer_kind.hpp"
#include "binding/ref.hpp"
#include "ranking/top_k_heap.hpp"

namespace velkarin {

// One result: the choice object, its score and its position in the container.
struct ExtractMatch {
    py::Ref choice;
    double score;
    uint64_t index;
};

// Best first, NaN last, equal scores by the lower index: for results whose collection order says
// nothing (a heap's array, parts of a split list).
inline void sort_by_rank(std::vector<ExtractMatch>& matches) {
    std::sort(matches.begin(), matches.end(), [](const ExtractMatch& a, const ExtractMatch& b) {
        return ranks_before({a.score, a.index}, {b.score, b.index});
    });
}

struct ExtractRequest {
    PyObject* query;
    PyObject* choices;
    ScorerKind kind;
    PyObject* scorer_obj;  // nullptr: none
    PyObject* processor;   // nullptr: none
    std::optional<uint64_t> limit;
    std::optional<double> cutoff;
    // Set when the processor is this library's own `default_process`.
    bool library_processor = false;
};

// The best matches, highest score first, at most `limit` of them.
std::vector<ExtractMatch> extract_impl(const ExtractRequest& request);

// Lists of more than this many items are scored on the thread pool without the interpreter lock.
inline constexpr Py_ssize_t kSequentialListLimit = 31;

// The native path: a built-in kind, no processor, no scorer object, a byte-string query.
std::vector<ExtractMatch> extract_native(const ExtractRequest& request, const PreparedQuery& query);

// A list of more than kSequentialListLimit items on the native path.
std::vector<ExtractMatch> extract_parallel(PyObject* list, const PreparedQuery& query, ScorerKind kind,
                                           std::optional<uint64_t> limit, double effective_cutoff);

// Every other call: the fuzz_* scores (or the scorer object) through Python-level iteration.
std::vector<ExtractMatch> extract_generic(const ExtractRequest& request);

// A given cutoff, NaN and negative values raised to 0; 0 without one.
inline double effective_cutoff(std::optional<double> cutoff) { return cutoff && *cutoff > 0.0 ? *cutoff : 0.0; }

// Sorts best first with ties by the lower index and keeps the first `limit`.
void rank_and_cut(std::vector<ExtractMatch>& matches, std::optional<uint64_t> limit);

}  // namespace velkarin
