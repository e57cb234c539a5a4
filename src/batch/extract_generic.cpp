// The generic path of the extract functions: Python-level iteration, the fuzz_* scores with their
// missing-value test and processor, or the caller's scorer object.
#include <memory>
#include <string>

#include "batch/choice_score.hpp"
#include "batch/extract.hpp"
#include "binding/convert.hpp"
#include "binding/metric_frame.hpp"
#include "binding/seq_conversion.hpp"
#include "fuzz/fuzz_functions.hpp"
#include "metrics/default_process.hpp"
#include "parallel/interruption.hpp"
#include "text/seq_text.hpp"

namespace velkarin {
namespace {

// Choices scored between two interruption points.
constexpr uint64_t kChoicesPerCheck = 256;

// The keyword arguments of a scorer object: "processor" and "score_cutoff" only when given.
py::Ref scorer_keywords(const ExtractRequest& request) {
    if (!request.processor && !request.cutoff) return {};
    py::Ref keywords = py::checked(PyDict_New());
    if (request.processor) py::check_status(PyDict_SetItemString(keywords.get(), "processor", request.processor));
    if (request.cutoff) {
        const py::Ref cutoff = py::to_python(*request.cutoff);
        py::check_status(PyDict_SetItemString(keywords.get(), "score_cutoff", cutoff.get()));
    }
    return keywords;
}

// The query as `default_process` leaves it, prepared for scoring at the first choice that needs
// it. That processor gives the same text for the same input and runs none of the caller's code, so
// one processing stands for the call per choice that fuzz_impl makes. Its tables take several
// kilobytes: on the heap, as on the native path.
class QueryProcessedOnce {
public:
    QueryProcessedOnce() = default;
    // The prepared query may view text_ in place, inside the string object itself when it is short:
    // a moved copy would leave that view on the old object.
    QueryProcessedOnce(QueryProcessedOnce&&) = delete;
    QueryProcessedOnce& operator=(QueryProcessedOnce&&) = delete;

    const PreparedQuery& get(PyObject* query, ScorerKind kind) {
        if (!prepared_) {
            text_ = default_process_utf8(query);
            prepared_ = std::make_unique<const PreparedQuery>(seq_data_of_utf8(text_), kind);
        }
        return *prepared_;
    }

private:
    std::string text_;
    std::unique_ptr<const PreparedQuery> prepared_;
};

// fuzz_impl with the query processed and prepared once and each choice processed natively: the
// same missing test, the texts `default_process` would return, without a `str` per choice, scored
// as the native path scores a choice. A score below the cutoff may differ from fuzz_impl's (the
// rejections skip it, fuzz_impl reads it as 0), but the caller drops it either way. An empty side
// takes the fuzz function's own score: the native path gives two empty texts its own values.
double score_with_processed_query(QueryProcessedOnce& query, const ExtractRequest& request, PyObject* item) {
    if (metric::any_missing(request.query, item)) return 0.0;
    const PreparedQuery& prepared = query.get(request.query, request.kind);
    const std::string processed = default_process_utf8(item);
    const SeqData choice = seq_data_of_utf8(processed);
    if (prepared.seq.size() == 0 || choice.size() == 0) {
        return fuzz_score_of(request.kind)(prepared.seq, choice, request.cutoff, nullptr);
    }
    return score_choice(prepared, request.kind, choice, request.cutoff).value_or(0.0);
}

double call_scorer_object(const ExtractRequest& request, PyObject* item, PyObject* keywords) {
    const py::Ref args = py::checked(PyTuple_Pack(2, request.query, item));
    const py::Ref result = py::checked(PyObject_Call(request.scorer_obj, args.get(), keywords));
    const double score = PyFloat_AsDouble(result.get());
    if (score == -1.0 && PyErr_Occurred()) py::throw_error_already_set();
    return score;
}

}  // namespace

std::vector<ExtractMatch> extract_generic(const ExtractRequest& request) {
    const py::Ref iterator = py::checked(PyObject_GetIter(request.choices));
    const bool custom = request.kind == ScorerKind::custom;
    const py::Ref keywords = custom && request.scorer_obj ? scorer_keywords(request) : py::Ref();
    const fuzz::ScoreFunction score_of = custom ? nullptr : fuzz_score_of(request.kind);

    QueryProcessedOnce processed_query;
    std::vector<ExtractMatch> matches;
    for (uint64_t index = 0;; ++index) {
        // A native scorer with no processor, or a processor of C code, runs no bytecode that would
        // answer a signal: the caller may stop between choices.
        parallel::interruption_point_every(index, kChoicesPerCheck);
        py::Ref item = py::Ref::steal(PyIter_Next(iterator.get()));
        if (!item) break;
        double score = 0.0;
        if (!custom && request.library_processor) {
            score = score_with_processed_query(processed_query, request, item.get());
        } else if (!custom) {
            score = fuzz_impl(score_of, request.query, item.get(), request.processor, request.cutoff);
        } else if (request.scorer_obj) {
            score = call_scorer_object(request, item.get(), keywords.get());
        }
        // A NaN score or cutoff fails the test.
        if (request.cutoff && !(score >= *request.cutoff)) continue;
        matches.push_back({std::move(item), score, index});
    }
    if (PyErr_Occurred()) py::throw_error_already_set();
    // Positions rise with iteration, so ties by the lower index keep the iteration order: a stable sort.
    rank_and_cut(matches, request.limit);
    return matches;
}

}  // namespace velkarin
