// The steps every metric function shares: arguments, cutoffs, missing inputs, processor,
// conversion, and the four measures derived from one distance.
#include "binding/metric_frame.hpp"

#include <cmath>
#include <vector>

namespace velkarin::metric {

Inputs prepare_inputs(PyObject* s1, PyObject* s2, PyObject* processor) {
    auto [first, second] = apply_processor_pair(s1, s2, processor);
    SeqData a = extract_seq_data(first.get());
    SeqData b = extract_seq_data(second.get());
    return Inputs{std::move(first), std::move(second), std::move(a), std::move(b)};
}

std::optional<uint64_t> distance_bound(Measure measure, std::optional<uint64_t> int_c, std::optional<double> float_c,
                                       uint64_t maximum) {
    switch (measure) {
        case Measure::Distance:
            return int_c;
        case Measure::Similarity:
            // similarity >= c exactly when distance <= maximum - c; a cutoff above the maximum
            // rejects every pair, which the similarity floor does afterwards.
            if (!int_c) return std::nullopt;
            return *int_c <= maximum ? maximum - *int_c : 0;
        case Measure::NormalizedDistance:
            if (!float_c || std::isnan(*float_c)) return std::nullopt;
            return saturating_add(saturating_bound(*float_c * static_cast<double>(maximum)), 1);
        case Measure::NormalizedSimilarity:
            if (!float_c || std::isnan(*float_c)) return std::nullopt;
            return saturating_add(saturating_bound((1.0 - *float_c) * static_cast<double>(maximum)), 1);
    }
    return std::nullopt;
}

py::Ref missing_result(Measure measure) {
    switch (measure) {
        case Measure::Distance:
        case Measure::Similarity:
            return py::to_python(uint64_t{0});
        case Measure::NormalizedDistance:
            return py::to_python(1.0);
        case Measure::NormalizedSimilarity:
            return py::to_python(0.0);
    }
    return py::none();
}

}  // namespace velkarin::metric
