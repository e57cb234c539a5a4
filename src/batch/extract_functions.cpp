// extract, extract_one and extract_iter: arguments, the choice of path, and the result tuples.
#include "batch/extract_functions.hpp"

#include <memory>

#include "batch/batch_elements.hpp"
#include "binding/args.hpp"
#include "binding/convert.hpp"

namespace velkarin {

namespace {

// The prepared query's tables take several kilobytes: on the heap, since the native path too runs
// Python code (the choices' iterator) that can re-enter extract level after level, and the C stack
// must not pay for them at every level.
std::vector<ExtractMatch> extract_prepared(const ExtractRequest& request, SeqData bytes) {
    const auto query = std::make_unique<const PreparedQuery>(std::move(bytes), request.kind);
    return extract_native(request, *query);
}

}  // namespace

std::vector<ExtractMatch> extract_impl(const ExtractRequest& request) {
    // The query is classified by its type, never by iterating it.
    if (!request.processor && !request.scorer_obj && request.kind != ScorerKind::custom) {
        if (std::optional<SeqData> bytes = byte_elements(request.query)) return extract_prepared(request, std::move(*bytes));
    }
    return extract_generic(request);
}

namespace {

PyObject* optional_object(PyObject* obj) { return obj == nullptr || obj == Py_None ? nullptr : obj; }

py::Ref match_tuple(const ExtractMatch& match) {
    py::Ref score = py::to_python(match.score);
    py::Ref index = py::to_python(match.index);
    return py::checked(PyTuple_Pack(3, match.choice.get(), score.get(), index.get()));
}

enum class Shape { list_with_limit, one, list_all };

template <Shape shape>
py::Ref extract_function(PyObject*, const py::CallArgs& call) {
    static const py::ArgSpec spec = [] {
        py::ArgSpec s{shape == Shape::one ? "extract_one" : shape == Shape::list_all ? "extract_iter" : "extract"};
        s.positional = {"query", "choices", "scorer_name", "scorer_obj", "processor"};
        if constexpr (shape == Shape::list_with_limit) s.positional.push_back("limit");
        s.positional.push_back("score_cutoff");
        s.required_positional = 4;
        return s;
    }();
    const py::Args args = call.parse(spec);
    const std::string_view name = scorer_name_argument(args[2]);
    ExtractRequest request{args[0], args[1], scorer_kind_from_name(name), optional_object(args[3]),
                           optional_object(args[4]), std::nullopt, std::nullopt};
    size_t cutoff_slot = 5;
    if constexpr (shape == Shape::list_with_limit) {
        cutoff_slot = 6;
        if (!args.has(5)) request.limit = 5;
        else if (args[5] != Py_None) request.limit = py::arg_u64("limit", args[5]);
    } else if constexpr (shape == Shape::one) {
        request.limit = 1;
    }
    if (args.has(cutoff_slot) && args[cutoff_slot] != Py_None) {
        request.cutoff = py::arg_f64("score_cutoff", args[cutoff_slot]);
    }

    const std::vector<ExtractMatch> matches = extract_impl(request);
    if constexpr (shape == Shape::one) {
        if (matches.empty()) return py::none();
        return match_tuple(matches.front());
    } else {
        py::Ref list = py::checked(PyList_New(static_cast<Py_ssize_t>(matches.size())));
        for (size_t i = 0; i < matches.size(); ++i) {
            PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), match_tuple(matches[i]).release());
        }
        return list;
    }
}

}  // namespace

py::FunctionRecord extract_record = py::function_record<&extract_function<Shape::list_with_limit>>(
    "extract",
    "extract(query, choices, scorer_name, scorer_obj, processor=None, limit=..., score_cutoff=None)\n--\n\n");
py::FunctionRecord extract_one_record = py::function_record<&extract_function<Shape::one>>(
    "extract_one", "extract_one(query, choices, scorer_name, scorer_obj, processor=None, score_cutoff=None)\n--\n\n");
py::FunctionRecord extract_iter_record = py::function_record<&extract_function<Shape::list_all>>(
    "extract_iter", "extract_iter(query, choices, scorer_name, scorer_obj, processor=None, score_cutoff=None)\n--\n\n");

}  // namespace velkarin
