// The Python class `HybridSearchIndex`, and the pieces of its search methods that the metadata
// methods reuse.
#pragma once

#include <Python.h>

#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "binding/class.hpp"
#include "search/hybrid_index.hpp"

namespace velkarin {

namespace py {

template <>
struct ClassSpec<HybridSearchIndex> {
    static constexpr const char* name = "HybridSearchIndex";
    static const char* text_signature();
    static const char* const docstring;
    static void add_slots(std::vector<PyType_Slot>& slots);
    static PyMethodDef* methods();
    static PyGetSetDef* properties();
};

}  // namespace py

using HybridSearchIndexClass = py::PyClass<HybridSearchIndex>;

// The five leading parameters of every search method: query, query_embedding, n, rrf_k,
// bm25_candidates. `query` views the text inside the argument object.
struct HybridQueryArgs {
    std::string_view query;
    std::optional<DenseVector> query_embedding;
    // No room could be had for the query embedding (its declared length could not be held, or its
    // read ran out of memory): MemoryError, raised by `run_hybrid_search` once the method's other
    // arguments are converted, so that their errors come first.
    bool query_embedding_refused = false;
    uint64_t n;
    uint64_t rrf_k;
    uint64_t bm25_candidates;
};

// The five leading parameters of every search method, with their defaults, followed by `own`.
consteval py::PositionalParams hybrid_query_params(std::initializer_list<py::Param> own) {
    py::PositionalParams params = {
        "query", {"query_embedding", "None"}, {"n", "5"}, {"rrf_k", "60"}, {"bm25_candidates", "100"}};
    for (const py::Param& param : own) params.push_back(param);
    return params;
}

// Converts the five leading parameters in parameter order; the first argument error raises.
HybridQueryArgs convert_hybrid_query_args(const py::Args& args);

// `hybrid_search_core` for `n` results, with a query embedding of the wrong length raised as
// ValueError "query_embedding has {} dims, expected {}", and one refused its room as MemoryError.
std::vector<DocScore> run_hybrid_search(const HybridSearchIndex& index, const HybridQueryArgs& query, uint64_t n,
                                        const AllowedMask& mask);

void register_hybrid_search_index(PyObject* module);

}  // namespace velkarin
