// The four `gotoh_*` functions: affine-gap distance in units, on inputs of one width only.
#include "metrics/metrics_gotoh.hpp"

#include <array>
#include <type_traits>

#include "binding/metric_frame.hpp"
#include "kernels/gotoh.hpp"

namespace velkarin {
namespace {

using metric::Measure;

// Only an absent penalty takes its default; None is a wrong type like any other.
constexpr std::array<py::KeywordParam, 2> kExtras = {{{"open_penalty", false, "1.0"}, {"extend_penalty", false, "0.5"}}};

// The prefix of the four function names.
struct Gotoh {
    static constexpr const char* name = "gotoh";
};

// The argument description of one measure: its parser reads it and its function record renders
// the text signature from it.
template <Measure measure>
const py::ArgSpec& gotoh_spec() {
    static constexpr py::ArgSpec spec = metric::metric_arg_spec(metric::kMeasureName<Gotoh, measure>.data(), kExtras);
    return spec;
}

// Gotoh compares elements of one width only: a mixed pair is refused rather than widened, even
// when both sides are empty.
GotohResult gotoh_of(const SeqData& a, const SeqData& b, uint64_t open, uint64_t extend) {
    return a.visit([&](auto first) {
        return b.visit([&](auto second) -> GotohResult {
            using A = typename decltype(first)::value_type;
            using B = typename decltype(second)::value_type;
            if constexpr (std::is_same_v<A, B>) {
                return gotoh_distance_kernel<A>(first, second, open, extend);
            } else {
                py::raise_value_error("Mismatched sequence types");
            }
        });
    });
}

template <Measure measure>
py::Ref gotoh_function(PyObject*, const py::CallArgs& call) {
    const py::Args args = call.parse(gotoh_spec<measure>());
    const double open_penalty = py::arg_f64(args, "open_penalty");
    const double extend_penalty = py::arg_f64(args, "extend_penalty");
    PyObject* processor = py::processor_arg(args);
    const std::optional<double> cutoff = py::float_cutoff_arg(args);

    // No missing-value test: None and NaN inputs reach the conversion and fail there.
    const metric::Inputs inputs = metric::prepare_inputs(args.get("s1"), args.get("s2"), processor);
    const GotohResult result = gotoh_of(inputs.a, inputs.b, gotoh_penalty_hundredths(open_penalty),
                                        gotoh_penalty_hundredths(extend_penalty));
    const double d = static_cast<double>(result.distance);
    const double maximum = static_cast<double>(result.maximum);

    double value = 0.0;
    if constexpr (measure == Measure::Distance) {
        value = metric::float_distance_cap(d / 100.0, cutoff);
    } else if constexpr (measure == Measure::Similarity) {
        value = metric::similarity_floor((maximum - d) / 100.0, cutoff);
    } else if constexpr (measure == Measure::NormalizedDistance) {
        value = metric::normalized_distance_cap(result.maximum == 0 ? 0.0 : d / maximum, cutoff);
    } else {
        value = metric::similarity_floor(result.maximum == 0 ? 1.0 : 1.0 - d / maximum, cutoff);
    }
    return py::to_python(value);
}

template <Measure measure>
py::FunctionRecord gotoh_record() {
    const py::ArgSpec& spec = gotoh_spec<measure>();
    return py::function_record<&gotoh_function<measure>>(spec.function, py::documentation(spec));
}

}  // namespace

void register_gotoh_functions(PyObject* module) {
    static py::FunctionRecord records[] = {
        gotoh_record<Measure::Distance>(),
        gotoh_record<Measure::Similarity>(),
        gotoh_record<Measure::NormalizedDistance>(),
        gotoh_record<Measure::NormalizedSimilarity>(),
    };
    for (py::FunctionRecord& record : records) py::add_function(module, record);
}

}  // namespace velkarin
