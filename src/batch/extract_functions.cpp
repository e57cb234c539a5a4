// extract, extract_one and extract_iter: arguments, the choice of path, and the result tuples.
#include "batch/extract_functions.hpp"

#include <memory>

#include "batch/batch_elements.hpp"
#include "binding/args.hpp"
#include "binding/convert.hpp"
#include "binding/optional_args.hpp"
#include "metrics/default_process.hpp"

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

py::Ref match_tuple(const ExtractMatch& match) {
    py::Ref score = py::to_python(match.score);
    py::Ref index = py::to_python(match.index);
    return py::checked(PyTuple_Pack(3, match.choice.get(), score.get(), index.get()));
}

enum class Shape { list_with_limit, one, list_all };

// The number of matches `extract` lists when `limit` is left out (its signature shows "...").
constexpr uint64_t kDefaultLimit = 5;

// The argument description of each shape: the parser reads it and the function record renders the
// text signature from it.
template <Shape shape>
const py::ArgSpec& extract_spec() {
    static constexpr py::ArgSpec spec = []() consteval {
        py::ArgSpec s{shape == Shape::one ? "extract_one" : shape == Shape::list_all ? "extract_iter" : "extract"};
        s.positional = {"query", "choices", "scorer_name", "scorer_obj", {"processor", "None"}};
        if constexpr (shape == Shape::list_with_limit) s.positional.push_back({"limit", "..."});
        s.positional.push_back({"score_cutoff", "None"});
        s.required_positional = 4;
        return s;
    }();
    return spec;
}

template <Shape shape>
py::Ref extract_function(PyObject*, const py::CallArgs& call) {
    const py::Args args = call.parse(extract_spec<shape>());
    const std::string_view name = scorer_name_argument(args.get("scorer_name"));
    ExtractRequest request{args.get("query"), args.get("choices"), scorer_kind_from_name(name),
                           args.get_unless_none("scorer_obj"), py::processor_arg(args),
                           std::nullopt, std::nullopt};
    if constexpr (shape == Shape::list_with_limit) {
        // Left out, the default; None, no limit.
        request.limit = args.given("limit") ? py::arg_u64_unless_none(args, "limit") : kDefaultLimit;
    } else if constexpr (shape == Shape::one) {
        request.limit = 1;
    }
    request.cutoff = py::float_cutoff_arg(args);
    request.library_processor = is_default_process(request.processor);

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

py::FunctionRecord& extract_record() {
    static py::FunctionRecord record = py::function_record<&extract_function<Shape::list_with_limit>>(
        "extract", py::documentation(extract_spec<Shape::list_with_limit>()));
    return record;
}

py::FunctionRecord& extract_one_record() {
    static py::FunctionRecord record = py::function_record<&extract_function<Shape::one>>(
        "extract_one", py::documentation(extract_spec<Shape::one>()));
    return record;
}

py::FunctionRecord& extract_iter_record() {
    static py::FunctionRecord record = py::function_record<&extract_function<Shape::list_all>>(
        "extract_iter", py::documentation(extract_spec<Shape::list_all>()));
    return record;
}

}  // namespace velkarin
