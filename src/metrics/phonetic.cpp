// Soundex functions of the module: `soundex_encode` and the four comparisons by code.
#include "metrics/phonetic.hpp"

#include <string_view>
#include <utility>

#include "binding/module.hpp"
#include "metrics/phonetic_core.hpp"

namespace velkarin {
namespace {

// Both arguments are converted before either code is built, so a bad `s2` raises even when `s1`
// is fine. There is no missing-value rule: None is a wrong type like any other.
std::pair<std::string_view, std::string_view> string_pair(const py::CallArgs& call, const py::ArgSpec& spec) {
    const py::Args args = call.parse(spec);
    const std::string_view s1 = py::take("s1", py::to_string_view(args[0]));
    const std::string_view s2 = py::take("s2", py::to_string_view(args[1]));
    return {s1, s2};
}

py::Ref soundex_encode(PyObject*, const py::CallArgs& call) {
    static const py::ArgSpec spec{"soundex_encode", nullptr, {"s"}, 1};
    const py::Args args = call.parse(spec);
    return py::to_python(soundex_code(py::take("s", py::to_string_view(args[0]))));
}

py::Ref soundex_distance(PyObject*, const py::CallArgs& call) {
    static const py::ArgSpec spec{"soundex_distance", nullptr, {"s1", "s2"}, 2};
    const auto [s1, s2] = string_pair(call, spec);
    const SoundexComparison compared = soundex_compare(s1, s2);
    return py::to_python(compared.differences);
}

py::Ref soundex_similarity(PyObject*, const py::CallArgs& call) {
    static const py::ArgSpec spec{"soundex_similarity", nullptr, {"s1", "s2"}, 2};
    const auto [s1, s2] = string_pair(call, spec);
    return py::to_python(soundex_compare(s1, s2).agreements);
}

py::Ref soundex_normalized_similarity(PyObject*, const py::CallArgs& call) {
    static const py::ArgSpec spec{"soundex_normalized_similarity", nullptr, {"s1", "s2"}, 2};
    const auto [s1, s2] = string_pair(call, spec);
    return py::to_python(soundex_match_fraction(s1, s2).fraction);
}

py::Ref soundex_normalized_distance(PyObject*, const py::CallArgs& call) {
    static const py::ArgSpec spec{"soundex_normalized_distance", nullptr, {"s1", "s2"}, 2};
    const auto [s1, s2] = string_pair(call, spec);
    return py::to_python(1.0 - soundex_match_fraction(s1, s2).fraction);
}

// Filled on first use, after the processor check (see py::method).
auto& soundex_records() {
    static py::FunctionRecord table[] = {
        py::function_record<&soundex_encode>("soundex_encode", "soundex_encode(s)\n--\n\n"),
        py::function_record<&soundex_distance>("soundex_distance", "soundex_distance(s1, s2)\n--\n\n"),
        py::function_record<&soundex_similarity>("soundex_similarity", "soundex_similarity(s1, s2)\n--\n\n"),
        py::function_record<&soundex_normalized_similarity>("soundex_normalized_similarity",
                                                            "soundex_normalized_similarity(s1, s2)\n--\n\n"),
        py::function_record<&soundex_normalized_distance>("soundex_normalized_distance",
                                                          "soundex_normalized_distance(s1, s2)\n--\n\n"),
    };
    return table;
}

}  // namespace

void register_soundex_functions(PyObject* module) {
    for (py::FunctionRecord& record : soundex_records()) py::add_function(module, record);
}

}  // namespace velkarin
