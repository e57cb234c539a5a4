// The four `gotoh_*` functions: affine-gap distance in units, on inputs of one width only.
#include "metrics/metrics_gotoh.hpp"

#include <array>
#include <string>
#include <type_traits>

#include "binding/metric_frame.hpp"
#include "kernels/gotoh.hpp"

namespace velkarin {
namespace {

using metric::Measure;

constexpr std::array<const char*, 2> kExtras = {"open_penalty", "extend_penalty"};
constexpr const char* kSignature =
    "(s1, s2, *, open_penalty=1.0, extend_penalty=0.5, processor=None, score_cutoff=None)";

double penalty_or(PyObject* obj, const char* name, double fallback) {
    // Only an absent penalty takes the default; None is a wrong type like any other.
    return obj == nullptr ? fallback : py::arg_f64(name, obj);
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
                py::raise(PyExc_ValueError, "Mismatched sequence types");
            }
        });
    });
}

template <Measure measure>
py::Ref gotoh_function(PyObject*, const py::CallArgs& call) {
    static const std::string name = std::string("gotoh") + metric::measure_suffix(measure);
    static const py::ArgSpec spec = metric::metric_arg_spec(name.c_str(), kExtras);
    const py::Args args = call.parse(spec);
    const double open_penalty = penalty_or(args[2], "open_penalty", 1.0);
    const double extend_penalty = penalty_or(args[3], "extend_penalty", 0.5);
    PyObject* processor = metric::processor_of(args[4]);
    const std::optional<double> cutoff = metric::float_cutoff(args[5]);

    // No missing-value test: None and NaN inputs reach the conversion and fail there.
    const metric::Inputs inputs = metric::prepare_inputs(args[0], args[1], processor);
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
    static const std::string name = std::string("gotoh") + metric::measure_suffix(measure);
    static const std::string doc = name + kSignature + "\n--\n\n";
    return py::function_record<&gotoh_function<measure>>(name.c_str(), doc.c_str());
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
