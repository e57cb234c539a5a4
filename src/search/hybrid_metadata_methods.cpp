// Bindings of the metadata methods: per-document JSON metadata, filter masks, and the search that
// filters by metadata and orders its results by metadata attributes.
#include "search/hybrid_metadata_methods.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "binding/argument_lists.hpp"
#include "binding/convert.hpp"
#include "binding/errors.hpp"
#include "binding/text_score_list.hpp"
#include "filters/filter_ast.hpp"
#include "filters/filter_eval.hpp"
#include "filters/metadata.hpp"
#include "filters/metadata_sort.hpp"
#include "json/json_reader.hpp"
#include "search/hybrid_search_index.hpp"

namespace velkarin {
namespace {

// Raises a ValueError when no metadata has been set; otherwise it hands back the index's shared
// metadata by reference, so the caller must not outlive the index's hold on it.
const DocumentMetadata& require_metadata(const HybridSearchIndex& index) {
    if (!index.metadata) py::raise_value_error("No metadata set. Call set_metadata_json first.");
    return *index.metadata;
}

// A reader error from the filter parser becomes a ValueError whose message carries the reader's
// text; any other exception from parsing passes through unchanged.
FilterAst read_filter(std::string_view text) {
    try {
        return parse_filter_ast(text);
    } catch (const json::ReadError& error) {
        py::raise_value_error(std::string("Failed to parse filter JSON: ") + error.what());
    }
}

// (attribute_path, reverse) pairs: a non-`str` sequence of 2-tuples of a `str` and a bool.
std::vector<SortKey> sort_keys_arg(const char* name, PyObject* obj) {
    // A `str` is itself a sequence of one-character strings, so it is rejected before the sequence
    // check would accept it.
    if (PyUnicode_Check(obj)) {
        PyErr_SetString(PyExc_TypeError, "Can't extract `str` to `Vec`");
        py::raise_argument_error(name);
    }
    if (!PySequence_Check(obj)) {
        py::set_type_mismatch(obj, "Sequence");
        py::raise_argument_error(name);
    }
    // The sequence is walked by iterator, not by index; a null iterator leaves Python's error set
    // for the argument error to report.
    py::Ref iterator = py::Ref::steal(PyObject_GetIter(obj));
    if (!iterator) py::raise_argument_error(name);
    std::vector<SortKey> keys;
    while (py::Ref item = py::Ref::steal(PyIter_Next(iterator.get()))) {
        if (!PyTuple_Check(item.get())) {
            py::set_type_mismatch(item.get(), "PyTuple");
            py::raise_argument_error(name);
        }
        const Py_ssize_t length = PyTuple_Size(item.get());
        // A tuple of the wrong length raises a plain ValueError naming both lengths, rather than
        // an argument error for `name`.
        if (length != 2) {
            py::raise_value_error("expected tuple of length 2, but got tuple of length " + std::to_string(length));
        }
        SortKey key;
        // PyTuple_GetItem returns borrowed items, which stay alive because `item` holds the tuple
        // while both are read.
        key.attribute_path = std::string(py::text_arg(name, PyTuple_GetItem(item.get(), 0)));
        key.reverse = py::flag_arg(name, PyTuple_GetItem(item.get(), 1));
        keys.push_back(std::move(key));
    }
    // PyIter_Next returns null both at the end and on failure, so the loop above ends either way
    // and only a pending error tells them apart.
    if (PyErr_Occurred()) py::raise_argument_error(name);
    return keys;
}

// Each nonzero byte becomes True: {0, 2, 1} gives [False, True, True]. PyList_SetItem steals the
// reference, so `release` passes ownership to the list.
py::Ref mask_to_list(const std::vector<uint8_t>& mask) {
    py::Ref list = py::checked(PyList_New(static_cast<Py_ssize_t>(mask.size())));
    for (size_t i = 0; i < mask.size(); ++i) {
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), py::to_python(mask[i] != 0).release());
    }
    return list;
}

// The argument descriptions of the metadata methods: the parsers read them and the method table
// renders the text signatures from them.
constexpr py::ArgSpec kSetMetadataJson{"set_metadata_json", "HybridSearchIndex", {"json_strings"}, 1};
constexpr py::ArgSpec kEvaluateFilterMask{"evaluate_filter_mask", "HybridSearchIndex", {"filter_json"}, 1};
// The search's parameters are the shared hybrid query parameters plus `filter_json` and
// `sort_keys`, both defaulting to None.
constexpr py::ArgSpec kSearchFilteredSorted{"search_filtered_sorted", "HybridSearchIndex",
                                            hybrid_query_params({{"filter_json", "None"}, {"sort_keys", "None"}}), 1};

py::Ref set_metadata_json(PyObject* self, const py::CallArgs& call) {
    const py::Args args = call.parse(kSetMetadataJson);
    auto index = HybridSearchIndexClass::borrow_mut(self);
    const std::vector<std::string> texts = py::text_list_arg("json_strings", args.get("json_strings"));
    // Three strings for a four-document corpus raise "metadata length (3) must match corpus length
    // (4)".
    if (texts.size() != index->num_docs()) {
        py::raise_value_error("metadata length (" + std::to_string(texts.size()) + ") must match corpus length (" +
                              std::to_string(index->num_docs()) + ")");
    }
    // The views point into `texts`, which lives until after parsing is done.
    const std::vector<std::string_view> views(texts.begin(), texts.end());
    std::shared_ptr<const DocumentMetadata> parsed;
    try {
        parsed = std::make_shared<const DocumentMetadata>(parse_document_metadata(views));
    } catch (const json::ReadError& error) {
        py::raise_value_error(std::string("Failed to parse metadata JSON: ") + error.what());
    }
    // Swapped in whole, only once every text has read.
    index->metadata = std::move(parsed);
    return py::none();
}

// Metadata is required before the filter is read, so with no metadata set even a malformed filter
// reports the missing metadata.
py::Ref evaluate_filter_mask(PyObject* self, const py::CallArgs& call) {
    const py::Args args = call.parse(kEvaluateFilterMask);
    auto index = HybridSearchIndexClass::borrow(self);
    const std::string_view text = py::text_arg("filter_json", args.get("filter_json"));
    const DocumentMetadata& metadata = require_metadata(*index);
    const FilterAst filter = read_filter(text);
    return mask_to_list(build_filter_mask(filter, metadata));
}

py::Ref search_filtered_sorted(PyObject* self, const py::CallArgs& call) {
    const py::Args args = call.parse(kSearchFilteredSorted);
    auto index = HybridSearchIndexClass::borrow(self);
    const HybridQueryArgs query = convert_hybrid_query_args(args);
    std::optional<std::string_view> filter_text;
    // An explicit None counts as not given, the same as omitting the argument.
    if (PyObject* given = args.get_unless_none("filter_json")) filter_text = py::text_arg("filter_json", given);
    std::vector<SortKey> keys;
    if (PyObject* given = args.get_unless_none("sort_keys")) keys = sort_keys_arg("sort_keys", given);

    // A filter without metadata to test it against is an error, not a filter that lets all pass.
    AllowedMask mask;
    // Without `filter_json` the mask stays default-constructed, and metadata is not required.
    if (filter_text) {
        const DocumentMetadata& metadata = require_metadata(*index);
        mask = build_filter_mask(read_filter(*filter_text), metadata);
    }

    // The attribute order rearranges the best 10 n of the fused ranking.
    const uint64_t pool = query.n > std::numeric_limits<uint64_t>::max() / 10 ? std::numeric_limits<uint64_t>::max()
                                                                              : query.n * 10;
    // With n = 5 the search fetches up to 50 fused results, which may then be reordered and are
    // cut back to 5 below.
    std::vector<DocScore> results = run_hybrid_search(*index, query, pool, mask);
    // Sort keys are ignored when no metadata is set, and fewer than two results need no
    // reordering.
    if (!keys.empty() && index->metadata && results.size() >= 2) {
        std::vector<uint64_t> documents(results.size());
        for (size_t i = 0; i < results.size(); ++i) documents[i] = results[i].index;
        // `order` holds positions into `results`, so each entry keeps its fused score after the
        // reorder.
        const std::vector<size_t> order = metadata_sort_order(*index->metadata, documents, keys);
        std::vector<DocScore> sorted;
        sorted.reserve(results.size());
        for (size_t position : order) sorted.push_back(results[position]);
        results = std::move(sorted);
    }
    // The cut applies whether or not the results were reordered, since the pool asked for up to 10
    // n.
    if (results.size() > query.n) results.resize(static_cast<size_t>(query.n));
    // Each result is returned with its document's text from the corpus and its score.
    return py::text_score_list(index->corpus(), results);
}

}  // namespace

// The docstring is rendered from the argument description, which also yields the text signature.
PyMethodDef set_metadata_json_method() {
    return py::method<&set_metadata_json>(
        "set_metadata_json",
        py::documentation(kSetMetadataJson,
        "Set per-document metadata from JSON strings, for fast filter evaluation in native code.\n"
        "\n"
        "Parameters\n"
        "----------\n"
        "json_strings : list[str]\n"
        "    JSON-serialized metadata dicts, one per document."));
}

PyMethodDef evaluate_filter_mask_method() {
    return py::method<&evaluate_filter_mask>(
        "evaluate_filter_mask",
        py::documentation(kEvaluateFilterMask,
        "Evaluate a JSON filter expression against stored metadata and return a boolean mask.\n"
        "\n"
        "Parameters\n"
        "----------\n"
        "filter_json : str\n"
        "    JSON-serialized filter expression (see Python-side serialization).\n"
        "\n"
        "Returns\n"
        "-------\n"
        "list[bool]\n"
        "    Boolean mask, True for documents that pass the filter."));
}

PyMethodDef search_filtered_sorted_method() {
    return py::method<&search_filtered_sorted>(
        "search_filtered_sorted",
        py::documentation(kSearchFilteredSorted,
        "Filter, search and sort in a single native call.\n"
        "\n"
        "Parameters\n"
        "----------\n"
        "query : str\n"
        "    Text query.\n"
        "query_embedding : list[float] | None\n"
        "    Dense embedding for the query.\n"
        "n : int\n"
        "    Number of results to return.\n"
        "rrf_k : int\n"
        "    RRF smoothing constant.\n"
        "bm25_candidates : int\n"
        "    Number of BM25 candidates to pre-filter.\n"
        "filter_json : str | None\n"
        "    JSON-serialized filter expression.\n"
        "sort_keys : list[(str, bool)] | None\n"
        "    List of (attribute_path, reverse) pairs for sorting."));
}

}  // namespace velkarin
