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
    const std::string_view s1 = py::take("s1", py::to_string_view(args.get("s1")));
    const std::string_view s2 = py::take("s2", py::to_string_view(args.get("s2")));
    return {s1, s2};
}

// The argument descriptions: the parsers read them and the function records render the text
// signatures from them.
constexpr py::ArgSpec kEncode{"soundex_encode", nullptr, {"s"}, 1};
constexpr py::ArgSpec kDistance{"soundex_distance", nullptr, {"s1", "s2"}, 2};
constexpr py::ArgSpec kSimilarity{"soundex_similarity", nullptr, {"s1", "s2"}, 2};
constexpr py::ArgSpec kNormalizedSimilarity{"soundex_normalized_similarity", nullptr, {"s1", "s2"}, 2};
constexpr py::ArgSpec kNormalizedDistance{"soundex_normalized_distance", nullptr, {"s1", "s2"}, 2};

py::Ref soundex_encode(PyObject*, const py::CallArgs& call) {
    const py::Args args = call.parse(kEncode);
    return py::to_python(soundex_code(py::take("s", py::to_string_view(args.get("s")))));
}

py::Ref soundex_distance(PyObject*, const py::CallArgs& call) {
    const auto [s1, s2] = string_pair(call, kDistance);
    const SoundexComparison compared = soundex_compare(s1, s2);
    return py::to_python(compared.differences);
}

py::Ref soundex_similarity(PyObject*, const py::CallArgs& call) {
    const auto [s1, s2] = string_pair(call, kSimilarity);
    return py::to_python(soundex_compare(s1, s2).agreements);
}

py::Ref soundex_normalized_similarity(PyObject*, const py::CallArgs& call) {
    const auto [s1, s2] = string_pair(call, kNormalizedSimilarity);
    return py::to_python(soundex_match_fraction(s1, s2).fraction);
}

py::Ref soundex_normalized_distance(PyObject*, const py::CallArgs& call) {
    const auto [s1, s2] = string_pair(call, kNormalizedDistance);
    return py::to_python(1.0 - soundex_match_fraction(s1, s2).fraction);
}

// Filled on first use, after the processor check (see py::method).
auto& soundex_records() {
    static py::FunctionRecord table[] = {
        py::function_record<&soundex_encode>(kEncode.function, py::documentation(kEncode)),
        py::function_record<&soundex_distance>(kDistance.function, py::documentation(kDistance)),
        py::function_record<&soundex_similarity>(kSimilarity.function, py::documentation(kSimilarity)),
        py::function_record<&soundex_normalized_similarity>(kNormalizedSimilarity.function,
                                                            py::documentation(kNormalizedSimilarity)),
        py::function_record<&soundex_normalized_distance>(kNormalizedDistance.function,
                                                          py::documentation(kNormalizedDistance)),
    };
    return table;
}

}  // namespace

void register_soundex_functions(PyObject* module) {
    for (py::FunctionRecord& record : soundex_records()) py::add_function(module, record);
}

}  // namespace velkarin
