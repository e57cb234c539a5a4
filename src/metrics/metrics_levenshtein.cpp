// The four measures of the weighted Levenshtein distance and the reading of `weights`.
#include "metrics/metrics_levenshtein.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "binding/errors.hpp"
#include "binding/metric_frame.hpp"
#include "kernels/levenshtein.hpp"

namespace velkarin {
namespace {

[[noreturn, gnu::cold]] void raise_weights_length(Py_ssize_t length) {
    py::raise_value_error("expected tuple of length 3, but got tuple of length " + std::to_string(length));
}

// `obj` is what `get_unless_none` returned: nullptr, for `weights` left out or None, is unit weights.
LevenshteinWeights read_weights(PyObject* obj) {
    if (obj == nullptr) return {};
    if (!PyTuple_Check(obj)) {
        py::set_type_mismatch(obj, "tuple");
        py::raise_argument_error("weights");
    }
    const Py_ssize_t length = PyTuple_Size(obj);
    if (length != 3) {
        raise_weights_length(length);
    }
    // Borrowed items of a tuple we hold: the tuple keeps them alive while their __index__ runs.
    LevenshteinWeights weights;
    weights.insertion = py::arg_u64("weights", PyTuple_GetItem(obj, 0));
    weights.deletion = py::arg_u64("weights", PyTuple_GetItem(obj, 1));
    weights.substitution = py::arg_u64("weights", PyTuple_GetItem(obj, 2));
    return weights;
}

struct Levenshtein {
    static constexpr const char* name = "levenshtein";
    static constexpr std::array<py::KeywordParam, 1> extras = {{{"weights", false, "None"}}};
    static constexpr bool bounded = false;

    using Extra = LevenshteinWeights;
    static Extra read_extra(const py::Args& args) { return read_weights(args.get_unless_none("weights")); }

    template <class CharT>
    static uint64_t distance(std::span<const CharT> s1, std::span<const CharT> s2, const Extra& weights,
                             std::optional<uint64_t>) {
        return lev_dist(s1, s2, weights);
    }

    // The cheaper of two fixed alignments: delete all and insert all, or substitute along the
    // shorter input and insert or delete the rest. Saturating, like the kernel's sums, so huge
    // weights keep d <= M instead of wrapping into a small maximum.
    static uint64_t maximum(uint64_t n, uint64_t m, const Extra& w) {
        if (w.is_unit()) {
            return std::max(n, m);  // what the two alignments below give for unit weights
        }
        const uint64_t delete_insert =
            saturating_add(saturating_mul(w.deletion, n), saturating_mul(w.insertion, m));
        uint64_t substitute = 0;
        if (n < m) {
            substitute = saturating_add(saturating_mul(w.substitution, n),
                                                saturating_mul(w.insertion, m - n));
        } else {
            substitute = saturating_add(saturating_mul(w.substitution, m),
                                                saturating_mul(w.deletion, n - m));
        }
        return std::min(delete_insert, substitute);
    }
};

}  // namespace

void register_levenshtein_measures(PyObject* module) {
    metric::add_measure_functions<Levenshtein>(module);
}

}  // namespace velkarin
