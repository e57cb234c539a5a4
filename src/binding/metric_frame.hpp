// The steps every metric function shares: arguments, cutoffs, missing inputs, processor,
// conversion, widening, and the four measures derived from one distance.
#pragma once

#include <Python.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "binding/args.hpp"
#include "binding/class.hpp"
#include "binding/convert.hpp"
#include "binding/module.hpp"
#include "binding/optional_args.hpp"
#include "binding/seq_conversion.hpp"
#include "kernels/common.hpp"

namespace velkarin::metric {

enum class Measure { Distance, Similarity, NormalizedDistance, NormalizedSimilarity };

// Parameters: s1, s2, then after `*` the metric's extras, `processor=None`, and `score_cutoff=None`
// unless `with_cutoff` is false.
consteval py::ArgSpec metric_arg_spec(const char* function, std::span<const py::KeywordParam> extras,
                                      bool with_cutoff = true) {
    py::ArgSpec spec{function, nullptr, {"s1", "s2"}, 2, {}};
    for (const py::KeywordParam& extra : extras) spec.keyword_only.push_back(extra);
    spec.keyword_only.push_back({"processor", false, "None"});
    if (with_cutoff) spec.keyword_only.push_back({"score_cutoff", false, "None"});
    return spec;
}

// The slots of the parameters every metric has, found by name once per function.
struct FrameSlots {
    size_t s1;
    size_t s2;
    size_t processor;
    size_t score_cutoff;
    explicit FrameSlots(const py::ArgSpec& spec)
        : s1(spec.slot_of("s1")),
          s2(spec.slot_of("s2")),
          processor(spec.slot_of("processor")),
          score_cutoff(spec.slot_of("score_cutoff")) {}
};

// The missing test on the raw inputs: `s2` is only looked at when `s1` is not missing.
inline bool any_missing(PyObject* s1, PyObject* s2) { return is_missing_value(s1) || is_missing_value(s2); }

// The processed inputs, kept alive for the `U8` views, and their element sequences.
struct Inputs {
    py::Ref s1;
    py::Ref s2;
    SeqData a;
    SeqData b;
};

// Applies the processor and converts both inputs, `s1` first.
Inputs prepare_inputs(PyObject* s1, PyObject* s2, PyObject* processor);

// --- cutoff rules: IEEE comparisons, so a NaN cutoff lets every value pass ----------------------

inline uint64_t distance_cap(uint64_t d, std::optional<uint64_t> c) { return c && d > *c ? *c + 1 : d; }
inline double float_distance_cap(double d, std::optional<double> c) { return c && d > *c ? *c + 1.0 : d; }
inline double normalized_distance_cap(double x, std::optional<double> c) { return c && x > *c ? 1.0 : x; }
inline uint64_t similarity_floor(uint64_t s, std::optional<uint64_t> c) { return c && s < *c ? 0 : s; }
inline double similarity_floor(double s, std::optional<double> c) { return c && s < *c ? 0.0 : s; }

// --- derived measures ---------------------------------------------------------------------------

inline uint64_t similarity_from_distance(uint64_t d, uint64_t maximum) { return d <= maximum ? maximum - d : 0; }
inline double normalized_distance(uint64_t d, uint64_t maximum) {
    return maximum == 0 ? 0.0 : static_cast<double>(d) / static_cast<double>(maximum);
}
inline double normalized_similarity(uint64_t d, uint64_t maximum) {
    return maximum == 0 ? 1.0 : 1.0 - static_cast<double>(d) / static_cast<double>(maximum);
}

// A distance bound for a kernel that may stop early once the distance exceeds it. It is one above
// the float formula's floor so that a pair exactly at the cutoff is never lost to rounding; the
// comparison on the exact distance afterwards decides. No bound for a NaN cutoff.
std::optional<uint64_t> distance_bound(Measure measure, std::optional<uint64_t> int_cutoff,
                                       std::optional<double> float_cutoff, uint64_t maximum);

constexpr bool is_integer_measure(Measure measure) {
    return measure == Measure::Distance || measure == Measure::Similarity;
}

constexpr const char* measure_suffix(Measure measure) {
    switch (measure) {
        case Measure::Distance: return "_distance";
        case Measure::Similarity: return "_similarity";
        case Measure::NormalizedDistance: return "_normalized_distance";
        case Measure::NormalizedSimilarity: return "_normalized_similarity";
    }
    return "";
}

// The fixed result for a missing input: 0, 0, 1.0 and 0.0.
py::Ref missing_result(Measure measure);

// The measure of a distance d against the maximum M, with the measure's cutoff rule. Inline, so that
// the plain call's absent cutoffs fold away: an optional handed through the stack to a function
// costs a store-forwarding stall, as much as a short kernel.
template <Measure measure>
inline py::Ref measure_result(uint64_t d, uint64_t maximum, std::optional<uint64_t> int_cutoff,
                              std::optional<double> float_cutoff) {
    if constexpr (measure == Measure::Distance) {
        return py::to_python(distance_cap(d, int_cutoff));
    } else if constexpr (measure == Measure::Similarity) {
        return py::to_python(similarity_floor(similarity_from_distance(d, maximum), int_cutoff));
    } else if constexpr (measure == Measure::NormalizedDistance) {
        return py::to_python(normalized_distance_cap(std::min(normalized_distance(d, maximum), 1.0), float_cutoff));
    } else {
        return py::to_python(similarity_floor(normalized_similarity(d, maximum), float_cutoff));
    }
}

// The common body of the four measures of a metric whose kernel yields a distance. `Metric` gives:
//   static constexpr const char* name;                         e.g. "levenshtein"
//   static constexpr std::array<py::KeywordParam, N> extras;   keyword-only parameters between `s2`
//                                                              and `processor`, with their default
//                                                              texts; the text signatures and the
//                                                              parser come from them
//   using Extra; static Extra read_extra(const py::Args&);     reads them by name (`args.get`); an
//                                                              absent one is nullptr, and the plain
//                                                              call passes `py::Args{}`, where all are
//   template <class CharT> static uint64_t distance(std::span<const CharT>, std::span<const CharT>,
//                                                   const Extra&, std::optional<uint64_t> bound);
//   static uint64_t maximum(uint64_t n, uint64_t m, const Extra&);
//   static constexpr bool bounded;                             whether `distance` uses the bound
// and optionally `static void check_sizes(uint64_t n, uint64_t m, const Extra&)`, run on the lengths
// of the converted inputs. `add_measure_functions<Metric>(module)` then adds the four functions.
// The call with two positional arguments and no keyword, which most callers make: no parsing, the
// extras at their defaults, no processor, no cutoff. `pair` holds both inputs already read.
template <class Metric, Measure measure>
py::Ref direct_measure(const DirectPair& pair) {
    if (pair.any_missing()) return missing_result(measure);
    const auto extra = Metric::read_extra(py::Args{});
    if constexpr (requires { Metric::check_sizes(pair.size1(), pair.size2(), extra); }) {
        Metric::check_sizes(pair.size1(), pair.size2(), extra);
    }
    const uint64_t maximum = Metric::maximum(pair.size1(), pair.size2(), extra);
    const uint64_t d = pair.visit([&](auto first, auto second) {
        return Metric::distance(first, second, extra, std::nullopt);
    });
    return measure_result<measure>(d, maximum, std::nullopt, std::nullopt);
}

// The Python name of one measure of a metric ("levenshtein" and "_distance"), joined while compiling
// so that the description holding it is a constant too.
template <class Metric, Measure measure>
inline constexpr auto kMeasureName = [] {
    constexpr std::string_view prefix = Metric::name;
    constexpr std::string_view suffix = measure_suffix(measure);
    std::array<char, prefix.size() + suffix.size() + 1> text{};
    std::ranges::copy(suffix, std::ranges::copy(prefix, text.begin()).out);
    return text;
}();

// The argument description of one measure of a metric: its parser reads it and its function record
// renders the text signature from it.
template <class Metric, Measure measure>
const py::ArgSpec& measure_spec() {
    static constexpr py::ArgSpec spec = metric_arg_spec(kMeasureName<Metric, measure>.data(), Metric::extras);
    return spec;
}

// Whether the call has exactly two positional arguments and no keyword.
inline bool is_plain_pair_call(const py::CallArgs& call) { return call.nargs == 2 && call.kwnames == nullptr; }

// Always inlined into its one caller: the plain call is a few dozen nanoseconds.
template <class Metric, Measure measure>
[[gnu::always_inline]] inline py::Ref measure_function(PyObject*, const py::CallArgs& call) {
    if (is_plain_pair_call(call)) {
        DirectPair pair;
        if (pair.read(call.args[0], call.args[1])) return direct_measure<Metric, measure>(pair);
    }
    const py::ArgSpec& spec = measure_spec<Metric, measure>();
    static const FrameSlots slots(spec);
    const py::Args args = call.parse(spec);

    const auto extra = Metric::read_extra(args);
    PyObject* processor = py::processor_arg(args, slots.processor);
    std::optional<uint64_t> int_c;
    std::optional<double> float_c;
    if constexpr (is_integer_measure(measure)) int_c = py::int_cutoff_of(args[slots.score_cutoff]);
    else float_c = py::float_cutoff_of(args[slots.score_cutoff]);

    if (any_missing(args[slots.s1], args[slots.s2])) return missing_result(measure);
    const Inputs inputs = prepare_inputs(args[slots.s1], args[slots.s2], processor);
    if constexpr (requires { Metric::check_sizes(inputs.a.size(), inputs.b.size(), extra); }) {
        Metric::check_sizes(inputs.a.size(), inputs.b.size(), extra);
    }

    const uint64_t maximum = Metric::maximum(inputs.a.size(), inputs.b.size(), extra);
    std::optional<uint64_t> bound;
    if constexpr (Metric::bounded) bound = distance_bound(measure, int_c, float_c, maximum);
    const uint64_t d = visit_widened(inputs.a, inputs.b, [&](auto first, auto second) {
        return Metric::distance(first, second, extra, bound);
    });
    return measure_result<measure>(d, maximum, int_c, float_c);
}

// The body of one measure, as a class so that a metric with measures of its own (Jaro) can hand
// its own bodies to `add_measure_functions`.
template <class Metric, Measure measure>
struct DistanceMeasure {
    static py::Ref call(PyObject* self, const py::CallArgs& args) {
        return measure_function<Metric, measure>(self, args);
    }
};

// One function record: the name is the metric's and the measure's, the documentation text is
// rendered from the measure's argument description.
template <class Metric, template <class, Measure> class Body, Measure measure>
py::FunctionRecord& measure_record() {
    const py::ArgSpec& spec = measure_spec<Metric, measure>();
    static py::FunctionRecord record =
        py::function_record<&Body<Metric, measure>::call>(spec.function, py::documentation(spec));
    return record;
}

// Adds the four measures in the order distance, similarity, normalized distance, normalized similarity.
template <class Metric, template <class, Measure> class Body = DistanceMeasure>
void add_measure_functions(PyObject* module) {
    py::add_function(module, measure_record<Metric, Body, Measure::Distance>());
    py::add_function(module, measure_record<Metric, Body, Measure::Similarity>());
    py::add_function(module, measure_record<Metric, Body, Measure::NormalizedDistance>());
    py::add_function(module, measure_record<Metric, Body, Measure::NormalizedSimilarity>());
}

}  // namespace velkarin::metric
