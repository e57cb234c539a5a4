// Jaro and Jaro-Winkler as module functions: float similarities with no maximum to divide by.
#include "metrics/metrics_jaro.hpp"

#include <array>
#include <optional>
#include <span>
#include <string>

#include "binding/metric_frame.hpp"
#include "kernels/jaro.hpp"

namespace velkarin {
namespace {

using metric::Measure;

struct Jaro {
    static constexpr const char* name = "jaro";
    static constexpr std::array<py::KeywordParam, 0> extras{};
    struct Extra {};
    static Extra read_extra(const py::Args&) { return {}; }
    template <class CharT>
    static double similarity(std::span<const CharT> s1, std::span<const CharT> s2, const Extra&) {
        return jaro_sim(s1, s2);
    }
};

struct JaroWinkler {
    static constexpr const char* name = "jaro_winkler";
    static constexpr std::array<py::KeywordParam, 1> extras{{{"prefix_weight", false, "0.1"}}};
    static constexpr double kDefaultPrefixWeight = py::decimal_value(extras[0].default_text);
    // No range check: negative weights lower the result and large ones are capped by the kernel.
    using Extra = double;
    static Extra read_extra(const py::Args& args) {
        // None is a value here, not an absent argument: it fails the float conversion.
        PyObject* given = args.get("prefix_weight");
        return given != nullptr ? py::arg_f64("prefix_weight", given) : kDefaultPrefixWeight;
    }
    template <class CharT>
    static double similarity(std::span<const CharT> s1, std::span<const CharT> s2, const Extra& prefix_weight) {
        return jaro_winkler_sim(s1, s2, prefix_weight);
    }
};

template <class Metric>
double kernel_similarity(PyObject* s1, PyObject* s2, const typename Metric::Extra& extra, PyObject* processor) {
    const metric::Inputs inputs = metric::prepare_inputs(s1, s2, processor);
    return visit_widened(inputs.a, inputs.b,
                         [&](auto first, auto second) { return Metric::similarity(first, second, extra); });
}

template <class Metric>
double similarity_from_objects(PyObject* s1, PyObject* s2, const typename Metric::Extra& extra, PyObject* processor,
                               std::optional<double> score_cutoff) {
    if (metric::any_missing(s1, s2)) return 0.0;
    return metric::similarity_floor(kernel_similarity<Metric>(s1, s2, extra, processor), score_cutoff);
}

// The plain and the normalized forms carry the same values; the distances differ only in what a
// missing input gives.
// The call with two positional arguments and no keyword, on inputs already read.
template <class Metric, Measure measure>
py::Ref direct_measure(const DirectPair& pair) {
    constexpr bool is_similarity = measure == Measure::Similarity || measure == Measure::NormalizedSimilarity;
    if (pair.any_missing()) return py::to_python(is_similarity || measure == Measure::Distance ? 0.0 : 1.0);
    const auto extra = Metric::read_extra(py::Args{});
    const double j = pair.visit([&](auto first, auto second) { return Metric::similarity(first, second, extra); });
    return py::to_python(is_similarity ? j : 1.0 - j);
}

// Always inlined into its one caller: the plain call is a few dozen nanoseconds.
template <class Metric, Measure measure>
[[gnu::always_inline]] inline py::Ref measure_function(PyObject*, const py::CallArgs& call) {
    if (metric::is_plain_pair_call(call)) {
        DirectPair pair;
        if (pair.read(call.args[0], call.args[1])) return direct_measure<Metric, measure>(pair);
    }
    const py::ArgSpec& spec = metric::measure_spec<Metric, measure>();
    static const metric::FrameSlots slots(spec);
    const py::Args args = call.parse(spec);

    const auto extra = Metric::read_extra(args);
    PyObject* processor = py::processor_arg(args, slots.processor);
    const std::optional<double> cutoff = py::float_cutoff_of(args[slots.score_cutoff]);
    PyObject* s1 = args[slots.s1];
    PyObject* s2 = args[slots.s2];

    if constexpr (measure == Measure::Similarity || measure == Measure::NormalizedSimilarity) {
        return py::to_python(similarity_from_objects<Metric>(s1, s2, extra, processor, cutoff));
    } else {
        if (metric::any_missing(s1, s2)) return py::to_python(measure == Measure::Distance ? 0.0 : 1.0);
        const double j = kernel_similarity<Metric>(s1, s2, extra, processor);
        return py::to_python(metric::normalized_distance_cap(1.0 - j, cutoff));
    }
}

template <class Metric, Measure measure>
struct JaroMeasure {
    static py::Ref call(PyObject* self, const py::CallArgs& args) {
        return measure_function<Metric, measure>(self, args);
    }
};

}  // namespace

void register_jaro_functions(PyObject* module) {
    metric::add_measure_functions<Jaro, JaroMeasure>(module);
    metric::add_measure_functions<JaroWinkler, JaroMeasure>(module);
}

}  // namespace velkarin
