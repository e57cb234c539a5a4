// The eleven fuzz_* module functions and the frame their scores share with the batch functions.
#include "fuzz/fuzz_functions.hpp"

#include <cstddef>
#include <string>
#include <string_view>

#include "binding/metric_frame.hpp"
#include "fuzz/partial_ratio.hpp"
#include "fuzz/scorers.hpp"
#include "kernels/indel.hpp"
#include "result_classes/result_classes.hpp"

namespace velkarin {
namespace {

constexpr std::string_view kAlignmentName = "fuzz_partial_ratio_alignment";

// The argument descriptions: the parsers read them and the function records render the text
// signatures from them.
template <size_t index>
constexpr py::ArgSpec kScoreSpec = metric::metric_arg_spec(fuzz::kScorers[index].name.data(), {});

constexpr py::ArgSpec kAlignmentSpec = metric::metric_arg_spec(kAlignmentName.data(), {});

// The scores that read elements only, which a plain call can compute on inputs read in place.
enum class Elementwise { no, ratio, qratio, partial_ratio };

constexpr Elementwise elementwise_of(fuzz::ScorerKind kind) noexcept {
    switch (kind) {
        case fuzz::ScorerKind::ratio: return Elementwise::ratio;
        case fuzz::ScorerKind::qratio: return Elementwise::qratio;
        case fuzz::ScorerKind::partial_ratio: return Elementwise::partial_ratio;
        default: return Elementwise::no;
    }
}

struct FuzzArgs {
    PyObject* s1;
    PyObject* s2;
    PyObject* processor;
    std::optional<double> cutoff;
};

// Arguments are matched and the cutoff converted before anything looks at the inputs, so a bad
// cutoff raises even beside a missing input.
FuzzArgs parse_fuzz_args(const py::ArgSpec& spec, const metric::FrameSlots& slots, const py::CallArgs& call) {
    const py::Args args = call.parse(spec);
    PyObject* processor = py::processor_arg(args, slots.processor);
    const std::optional<double> cutoff = py::float_cutoff_of(args[slots.score_cutoff]);
    return {args[slots.s1], args[slots.s2], processor, cutoff};
}

// The plain call of two short strings or bytes read in place (`DirectPair`): no parsing, no
// processor, no cutoff, no conversion.
template <size_t index>
std::optional<double> direct_score(const py::CallArgs& call) {
    constexpr Elementwise kind = elementwise_of(fuzz::kScorers[index].kind);
    if constexpr (kind == Elementwise::no) {
        return std::nullopt;
    } else {
        if (!metric::is_plain_pair_call(call)) return std::nullopt;
        DirectPair pair;
        if (!pair.read(call.args[0], call.args[1])) return std::nullopt;
        if (pair.any_missing()) return 0.0;
        return pair.visit([](auto first, auto second) -> double {
            if constexpr (kind == Elementwise::partial_ratio) {
                return fuzz::partial_ratio_directed(first, second);
            } else {
                if (kind == Elementwise::qratio && (first.empty() || second.empty())) return 0.0;
                return 100.0 * indel_normalized_sim(first, second);
            }
        });
    }
}

template <size_t index>
py::Ref score_function(PyObject*, const py::CallArgs& call) {
    if (const std::optional<double> direct = direct_score<index>(call)) return py::to_python(*direct);
    const py::ArgSpec& spec = kScoreSpec<index>;
    static const metric::FrameSlots slots(spec);
    const FuzzArgs args = parse_fuzz_args(spec, slots, call);
    return py::to_python(fuzz_impl(fuzz::kScorers[index].score, args.s1, args.s2, args.processor, args.cutoff));
}

py::Ref partial_ratio_alignment_function(PyObject*, const py::CallArgs& call) {
    const py::ArgSpec& spec = kAlignmentSpec;
    static const metric::FrameSlots slots(spec);
    const FuzzArgs args = parse_fuzz_args(spec, slots, call);
    if (metric::any_missing(args.s1, args.s2)) return py::none();
    const metric::Inputs inputs = metric::prepare_inputs(args.s1, args.s2, args.processor);
    const ScoreAlignment alignment = fuzz::partial_ratio_alignment(inputs.a, inputs.b);
    if (args.cutoff && alignment.score < *args.cutoff) return py::none();
    return py::PyClass<ScoreAlignment>::create(alignment);
}

// Made on first use, while the module is made.
template <size_t index>
py::FunctionRecord& score_record() {
    static py::FunctionRecord record = py::function_record<&score_function<index>>(
        fuzz::kScorers[index].name.data(), py::documentation(kScoreSpec<index>));
    return record;
}

py::FunctionRecord& alignment_record() {
    static py::FunctionRecord record = py::function_record<&partial_ratio_alignment_function>(
        kAlignmentName.data(), py::documentation(kAlignmentSpec));
    return record;
}

}  // namespace

double fuzz_impl(fuzz::ScoreFunction score, PyObject* s1, PyObject* s2, PyObject* processor,
                 std::optional<double> cutoff) {
    if (metric::any_missing(s1, s2)) return 0.0;
    const metric::Inputs inputs = metric::prepare_inputs(s1, s2, processor);
    return score(inputs.a, inputs.b, cutoff, nullptr);
}

void register_fuzz_functions(PyObject* module) {
    py::add_function(module, score_record<0>());
    py::add_function(module, score_record<1>());
    py::add_function(module, alignment_record());
    for (py::FunctionRecord& (*record)() : {&score_record<2>, &score_record<3>, &score_record<4>, &score_record<5>,
                                            &score_record<6>, &score_record<7>, &score_record<8>, &score_record<9>}) {
        py::add_function(module, record());
    }
}

}  // namespace velkarin
