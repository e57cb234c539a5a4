// `sorensen_dice` and `jaccard`: similarities of the n-gram multisets of two inputs.
#include "metrics/metrics_ngram.hpp"

#include <array>
#include <type_traits>

#include "binding/metric_frame.hpp"
#include "kernels/ngrams.hpp"

namespace velkarin {
namespace {

constexpr std::array<py::KeywordParam, 1> kExtras = {{{"n", false, "2"}}};

// The multiset intersection I and the total window count T of both inputs.
struct NgramOverlap {
    uint64_t intersection = 0;
    uint64_t total = 0;
};

template <typename CharT>
NgramOverlap ngram_overlap(std::span<const CharT> s1, std::span<const CharT> s2, uint64_t n) {
    const NgramCounts<CharT> c1 = count_ngrams(s1, n);
    const NgramCounts<CharT> c2 = count_ngrams(s2, n);
    // Both inputs hold at least n elements here (or n is 0), so neither window count wraps.
    const uint64_t total = (s1.size() - n + 1) + (s2.size() - n + 1);
    return {ngram_intersection(c1, c2), total};
}

enum class SetMetric { SorensenDice, Jaccard };

// The argument description of each metric: its parser reads it and its function record renders
// the text signature from it.
template <SetMetric kind>
const py::ArgSpec& set_metric_spec() {
    static constexpr py::ArgSpec spec =
        metric::metric_arg_spec(kind == SetMetric::Jaccard ? "jaccard" : "sorensen_dice", kExtras);
    return spec;
}

template <SetMetric kind>
py::Ref set_metric_function(PyObject*, const py::CallArgs& call) {
    const py::Args args = call.parse(set_metric_spec<kind>());
    const uint64_t n = py::arg_u64(args, "n");
    PyObject* processor = py::processor_arg(args);
    const std::optional<double> cutoff = py::float_cutoff_arg(args);

    // No missing-value test and no widening: a mixed pair is refused before any length test.
    const metric::Inputs inputs = metric::prepare_inputs(args.get("s1"), args.get("s2"), processor);
    const double value = inputs.a.visit([&](auto first) {
        return inputs.b.visit([&](auto second) -> double {
            using A = typename decltype(first)::value_type;
            using B = typename decltype(second)::value_type;
            if constexpr (!std::is_same_v<A, B>) {
                py::raise_value_error("Mismatched sequence types");
            } else {
                if (first.empty() && second.empty()) return 1.0;
                if (first.size() < n || second.size() < n) return 0.0;
                const NgramOverlap overlap = ngram_overlap<A>(first, second, n);
                const double shared = static_cast<double>(overlap.intersection);
                if constexpr (kind == SetMetric::Jaccard) {
                    return shared / static_cast<double>(overlap.total - overlap.intersection);
                } else {
                    return (shared + shared) / static_cast<double>(overlap.total);
                }
            }
        });
    });
    return py::to_python(metric::similarity_floor(value, cutoff));
}

// Filled on first use, after the processor check (see py::method).
auto& set_metric_records() {
    static py::FunctionRecord table[] = {
        py::function_record<&set_metric_function<SetMetric::SorensenDice>>(
            "sorensen_dice", py::documentation(set_metric_spec<SetMetric::SorensenDice>())),
        py::function_record<&set_metric_function<SetMetric::Jaccard>>(
            "jaccard", py::documentation(set_metric_spec<SetMetric::Jaccard>())),
    };
    return table;
}

}  // namespace

void register_set_metric_functions(PyObject* module) {
    for (py::FunctionRecord& record : set_metric_records()) py::add_function(module, record);
}

}  // namespace velkarin
