// cdist: every query against every choice, natively, the interpreter lock released while scoring.
#include "batch/cdist.hpp"

#include <new>
#include <optional>
#include <span>
#include <vector>

#include "batch/batch_elements.hpp"
#include "batch/choice_score.hpp"
#include "batch/prepared_query.hpp"
#include "binding/args.hpp"
#include "binding/convert.hpp"
#include "binding/optional_args.hpp"
#include "binding/released_lock.hpp"
#include "parallel/parts.hpp"

namespace velkarin {
namespace {

// Matrices of more cells than this are scored on the thread pool.
constexpr size_t kParallelCellsAbove = 999;

// Elements read and converted between two interruption points.
constexpr size_t kElementsPerCheck = 4096;

// The most cells of a part on the pool: long rows are split so that a part stays short enough to
// answer a signal soon even with the slowest scorers, short ones are joined so that a part
// outweighs its scheduling. A part fills only its own cells, so any cut gives the same matrix, and
// the equal parts of `for_balanced_parts` keep every worker busy.
constexpr size_t kMostCellsPerPart = 2048;

struct Element {
    py::Ref object;  // the element, or what the processor made of it: the owner of the viewed text
    std::optional<SeqData> text;
};

std::vector<py::Ref> collect_items(PyObject* iterable) {
    const py::Ref iterator = py::checked(PyObject_GetIter(iterable));
    std::vector<py::Ref> items;
    while (py::Ref item = py::Ref::steal(PyIter_Next(iterator.get()))) {
        parallel::interruption_point_every(items.size(), kElementsPerCheck);
        items.push_back(std::move(item));
    }
    if (PyErr_Occurred()) py::throw_error_already_set();
    return items;
}

// An ordinary exception of the processor makes the element missing; KeyboardInterrupt,
// SystemExit and the rest of what is not an Exception propagate.
Element element_text(PyObject* processor, py::Ref item) {
    if (processor) {
        py::Ref processed = py::Ref::steal(PyObject_CallFunctionObjArgs(processor, item.get(), nullptr));
        if (!processed) {
            if (!PyErr_ExceptionMatches(PyExc_Exception)) py::throw_error_already_set();
            PyErr_Clear();
            return {};
        }
        item = std::move(processed);
    }
    std::optional<SeqData> text = text_elements(item.get());
    return {std::move(item), std::move(text)};
}

double score_cell(const std::optional<PreparedQuery>& query, ScorerKind kind, const std::optional<SeqData>& choice,
                  std::optional<double> cutoff) {
    if (!query || !choice || kind == ScorerKind::custom) return 0.0;
    const std::optional<double> score = score_choice(*query, kind, *choice, cutoff);
    if (!score) return 0.0;
    // Below the cutoff, and with a NaN cutoff, the cell is 0.0.
    return cutoff && !(*score >= *cutoff) ? 0.0 : *score;
}

// The cells [begin, end) of the row-major matrix.
void score_cells(std::span<const std::optional<PreparedQuery>> queries, ScorerKind kind,
                 std::span<const Element> choices, std::optional<double> cutoff, size_t begin, size_t end,
                 double* scores) {
    if (begin == end) return;  // also the case of no choices, where nc is 0
    const size_t nc = choices.size();
    size_t row = begin / nc;
    size_t column = begin % nc;
    for (size_t cell = begin; cell < end; ++cell) {
        scores[cell] = score_cell(queries[row], kind, choices[column].text, cutoff);
        if (++column == nc) {
            column = 0;
            ++row;
        }
    }
}

constexpr py::ArgSpec kCdist{"cdist",
                             nullptr,
                             {"queries", "choices", "scorer_name", "_scorer_obj", {"processor", "None"},
                              {"score_cutoff", "None"}},
                             4,
                             {}};

py::Ref cdist_function(PyObject*, const py::CallArgs& call) {
    const py::Args args = call.parse(kCdist);
    const std::string_view name = scorer_name_argument(args.get("scorer_name"));
    PyObject* processor = py::processor_arg(args);
    const std::optional<double> cutoff = py::float_cutoff_arg(args);
    const ScorerKind kind = scorer_kind_from_name(name);

    std::vector<py::Ref> query_items = collect_items(args.get("queries"));
    std::vector<py::Ref> choice_items = collect_items(args.get("choices"));
    std::vector<Element> queries;
    queries.reserve(query_items.size());
    for (py::Ref& item : query_items) {
        parallel::interruption_point_every(queries.size(), kElementsPerCheck);
        queries.push_back(element_text(processor, std::move(item)));
    }
    std::vector<Element> choices;
    choices.reserve(choice_items.size());
    for (py::Ref& item : choice_items) {
        parallel::interruption_point_every(choices.size(), kElementsPerCheck);
        choices.push_back(element_text(processor, std::move(item)));
    }

    const size_t nq = queries.size();
    const size_t nc = choices.size();
    std::vector<std::optional<PreparedQuery>> prepared(nq);
    for (size_t i = 0; i < nq; ++i) {
        if (queries[i].text) prepared[i].emplace(*queries[i].text, kind);
    }
    size_t cells = 0;
    if (__builtin_mul_overflow(nq, nc, &cells)) throw std::bad_alloc();
    std::vector<double> scores(cells, 0.0);
    const std::span<const Element> choice_span(choices);

    {
        // A part's exception (the token scorers allocate) reaches the caller once no part runs,
        // and with the lock back.
        const py::ReleasedLock released;
        parallel::for_balanced_parts(cells, kMostCellsPerPart, kParallelCellsAbove, [&](size_t begin, size_t end) {
            score_cells(prepared, kind, choice_span, cutoff, begin, end, scores.data());
        });
    }

    py::Ref flat = py::float_list(scores);
    const py::Ref rows = py::to_python(uint64_t{nq});
    const py::Ref columns = py::to_python(uint64_t{nc});
    return py::checked(PyTuple_Pack(3, flat.get(), rows.get(), columns.get()));
}

}  // namespace

py::FunctionRecord& cdist_record() {
    static py::FunctionRecord record = py::function_record<&cdist_function>(
        "cdist", py::documentation(kCdist,
        "Compute a full N\xC3\x97M score matrix between two lists of strings. The scores come row-major, one row "
        "per query and one column per choice. The rows are computed in parallel, so large matrices scale with the "
        "number of processor cores."));
    return record;
}

}  // namespace velkarin
