// The `_editops` and `_opcodes` functions: one edit-script kernel per metric, wrapped as an
// `Editops` object or turned into `Opcodes`.
#include "metrics/metrics_editops.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/class.hpp"
#include "binding/convert.hpp"
#include "binding/errors.hpp"
#include "binding/metric_frame.hpp"
#include "binding/seq_conversion.hpp"
#include "edit_scripts/edit_conversions.hpp"
#include "edit_scripts/records.hpp"
#include "kernels/hamming_ops.hpp"
#include "kernels/lcs_editops.hpp"
#include "kernels/lev_editops.hpp"
#include "metrics/metrics_hamming.hpp"
#include "result_classes/result_classes.hpp"

namespace velkarin {
namespace {

enum class Kernel { levenshtein, lcs, hamming };

struct Script {
    std::vector<Editop> ops;
    uint64_t src_len = 0;
    uint64_t dest_len = 0;
};

constexpr std::array<py::KeywordParam, 0> kNoExtras{};
constexpr std::array<py::KeywordParam, 1> kHammingExtras{kHammingPad};

// The argument description of one function: its parser reads it and its function record renders
// the text signature from it.
template <const char* name, Kernel kernel>
const py::ArgSpec& script_spec() {
    static constexpr py::ArgSpec spec =
        metric::metric_arg_spec(name, kernel == Kernel::hamming ? std::span<const py::KeywordParam>(kHammingExtras)
                                                                : std::span<const py::KeywordParam>(kNoExtras),
                                false);
    return spec;
}

// The shared road of all eight functions, from the parsed arguments to the kernel's records.
template <Kernel kernel>
Script compute_script(const py::Args& args) {
    constexpr bool has_pad = kernel == Kernel::hamming;
    const bool pad = has_pad ? read_hamming_pad(args.get("pad")) : true;
    PyObject* processor = py::processor_arg(args);
    PyObject* s1 = args.get("s1");
    PyObject* s2 = args.get("s2");

    // A script has no fixed answer for a missing input the way a score has, so one is refused
    // before the processor could turn it into something else.
    if (metric::any_missing(s1, s2)) {
        py::raise(PyExc_TypeError, "expected str, bytes, or sequence");
    }
    // Holds the processed objects until the kernel has run: 8-bit inputs view their bytes.
    const metric::Inputs inputs = metric::prepare_inputs(s1, s2, processor);
    if constexpr (has_pad) check_hamming_lengths(inputs, pad);

    Script script{{}, inputs.a.size(), inputs.b.size()};
    script.ops = visit_widened(inputs.a, inputs.b, [](auto a, auto b) {
        if constexpr (kernel == Kernel::levenshtein) {
            return lev_editops(a, b);
        } else if constexpr (kernel == Kernel::lcs) {
            return lcs_editops(a, b);
        } else {
            return hamming_ops(a, b);
        }
    });
    return script;
}

py::Ref as_editops(Script script) {
    return py::PyClass<Editops>::create(Editops{std::move(script.ops), script.src_len, script.dest_len});
}

py::Ref as_opcodes(Script script) {
    std::vector<Opcode> blocks = editops_to_opcodes(script.ops, script.src_len, script.dest_len);
    script.ops = {};
    return py::PyClass<Opcodes>::create(Opcodes{std::move(blocks), script.src_len, script.dest_len});
}

template <const char* name, Kernel kernel, bool opcodes>
py::Ref script_function(PyObject*, const py::CallArgs& call) {
    Script script = compute_script<kernel>(call.parse(script_spec<name, kernel>()));
    return opcodes ? as_opcodes(std::move(script)) : as_editops(std::move(script));
}

constexpr char kLevenshteinEditops[] = "levenshtein_editops";
constexpr char kLevenshteinOpcodes[] = "levenshtein_opcodes";
constexpr char kHammingEditops[] = "hamming_editops";
constexpr char kHammingOpcodes[] = "hamming_opcodes";
// Indel and LCS scripts are one and the same: the deletions and insertions around one longest
// common subsequence.
constexpr char kIndelEditops[] = "indel_editops";
constexpr char kIndelOpcodes[] = "indel_opcodes";
constexpr char kLcsSeqEditops[] = "lcs_seq_editops";
constexpr char kLcsSeqOpcodes[] = "lcs_seq_opcodes";

// Made on first use, while the module is made.
template <const char* name, Kernel kernel, bool opcodes>
py::FunctionRecord& script_record() {
    static py::FunctionRecord record = py::function_record<&script_function<name, kernel, opcodes>>(
        name, py::documentation(script_spec<name, kernel>()));
    return record;
}

}  // namespace

py::FunctionRecord& levenshtein_editops_record() {
    return script_record<kLevenshteinEditops, Kernel::levenshtein, false>();
}
py::FunctionRecord& levenshtein_opcodes_record() {
    return script_record<kLevenshteinOpcodes, Kernel::levenshtein, true>();
}
py::FunctionRecord& hamming_editops_record() { return script_record<kHammingEditops, Kernel::hamming, false>(); }
py::FunctionRecord& hamming_opcodes_record() { return script_record<kHammingOpcodes, Kernel::hamming, true>(); }
py::FunctionRecord& indel_editops_record() { return script_record<kIndelEditops, Kernel::lcs, false>(); }
py::FunctionRecord& indel_opcodes_record() { return script_record<kIndelOpcodes, Kernel::lcs, true>(); }
py::FunctionRecord& lcs_seq_editops_record() { return script_record<kLcsSeqEditops, Kernel::lcs, false>(); }
py::FunctionRecord& lcs_seq_opcodes_record() { return script_record<kLcsSeqOpcodes, Kernel::lcs, true>(); }

}  // namespace velkarin
