// The `_editops` and `_opcodes` functions: one edit-script kernel per metric, wrapped as an
// `Editops` object or turned into `Opcodes`.
#include "distance/metrics_editops.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "algorithms/hamming_ops.hpp"
#include "algorithms/lcs_editops.hpp"
#include "algorithms/lev_editops.hpp"
#include "binding/args.hpp"
#include "binding/class.hpp"
#include "binding/convert.hpp"
#include "binding/errors.hpp"
#include "conversion.hpp"
#include "distance/edit_conversions.hpp"
#include "distance/metric_frame.hpp"
#include "distance/result_classes.hpp"
#include "records.hpp"

namespace velkarin {
namespace {

// Three kernels serve all eight functions: indel and lcs_seq share the LCS kernel.
enum class Kernel { levenshtein, lcs, hamming };

// The records with the lengths of the two inputs after the processor ran; Editops and Opcodes both
// carry these lengths, and editops_to_opcodes is given them to close the script.
struct Script {
    std::vector<Editop> ops;
    uint64_t src_len = 0;
    uint64_t dest_len = 0;
};

// Keywords placed between the two inputs and `processor`: Hamming's `pad` takes slot 2 and moves
// `processor` to slot 3.
constexpr std::array<const char*, 0> kNoExtras{};
constexpr std::array<const char*, 1> kHammingExtras{"pad"};

template <Kernel kernel>
py::ArgSpec spec_of(const char* name) {
    if constexpr (kernel == Kernel::hamming) return metric::metric_arg_spec(name, kHammingExtras, false);
    else return metric::metric_arg_spec(name, kNoExtras, false);
}

// The shared road of all eight functions, from the parsed arguments to the kernel's records.
template <Kernel kernel>
Script compute_script(const py::Args& args) {
    // Slots 0 and 1 hold s1 and s2. `pad` is true unless Hamming was given it; a given value goes
    // through arg_bool under the name "pad".
    constexpr bool has_pad = kernel == Kernel::hamming;
    constexpr size_t processor_slot = has_pad ? 3 : 2;
    const bool pad = has_pad && args.has(2) ? py::arg_bool("pad", args[2]) : true;
    PyObject* processor = metric::processor_of(args[processor_slot]);

    // A script has no fixed answer for a missing input the way a score has, so one is refused
    // before the processor could turn it into something else.
    if (metric::any_missing(args[0], args[1])) {
        py::raise(PyExc_TypeError, "expected str, bytes, or sequence");
    }
    // Holds the processed objects until the kernel has run: 8-bit inputs view their bytes.
    const metric::Inputs inputs = metric::prepare_inputs(args[0], args[1], processor);
    // Checked on the processed inputs, so the lengths compared are those after the processor: with
    // pad=False, "abc" against "ab" raises ValueError before any kernel runs.
    if constexpr (has_pad) {
        if (!pad && inputs.a.size() != inputs.b.size()) {
            py::raise(PyExc_ValueError, "Sequences are not the same length.");
        }
    }

    // Lengths are read before the kernel runs; `inputs` lives until the function returns, so views
    // into the processed objects stay valid while the kernel reads them.
    Script script{{}, inputs.a.size(), inputs.b.size()};
    // The lambda is generic, so each kernel is instantiated for whichever pair of element types
    // visit_widened hands it.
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

// Takes the script by value so its records move into the Editops object without a copy.
py::Ref as_editops(Script script) {
    return py::PyClass<Editops>::create(Editops{std::move(script.ops), script.src_len, script.dest_len});
}

py::Ref as_opcodes(Script script) {
    // Conversion needs both lengths: the blocks must reach src_len and dest_len even when the
    // records end earlier.
    std::vector<Opcode> blocks = editops_to_opcodes(script.ops, script.src_len, script.dest_len);
    // The records are emptied once the blocks are made; nothing after this reads them.
    script.ops = {};
    return py::PyClass<Opcodes>::create(Opcodes{std::move(blocks), script.src_len, script.dest_len});
}

py::Ref levenshtein_editops(PyObject*, const py::CallArgs& call) {
    // Each function keeps its own spec, built on its first call, so the name passed to
    // metric_arg_spec is that function's name even where two functions share a kernel.
    static const py::ArgSpec spec = spec_of<Kernel::levenshtein>("levenshtein_editops");
    return as_editops(compute_script<Kernel::levenshtein>(call.parse(spec)));
}

py::Ref levenshtein_opcodes(PyObject*, const py::CallArgs& call) {
    static const py::ArgSpec spec = spec_of<Kernel::levenshtein>("levenshtein_opcodes");
    return as_opcodes(compute_script<Kernel::levenshtein>(call.parse(spec)));
}

py::Ref hamming_editops(PyObject*, const py::CallArgs& call) {
    static const py::ArgSpec spec = spec_of<Kernel::hamming>("hamming_editops");
    return as_editops(compute_script<Kernel::hamming>(call.parse(spec)));
}

py::Ref hamming_opcodes(PyObject*, const py::CallArgs& call) {
    static const py::ArgSpec spec = spec_of<Kernel::hamming>("hamming_opcodes");
    return as_opcodes(compute_script<Kernel::hamming>(call.parse(spec)));
}

// Indel and LCS scripts are one and the same: the deletions and insertions around one longest
// common subsequence.
py::Ref indel_editops(PyObject*, const py::CallArgs& call) {
    static const py::ArgSpec spec = spec_of<Kernel::lcs>("indel_editops");
    return as_editops(compute_script<Kernel::lcs>(call.parse(spec)));
}

py::Ref indel_opcodes(PyObject*, const py::CallArgs& call) {
    static const py::ArgSpec spec = spec_of<Kernel::lcs>("indel_opcodes");
    return as_opcodes(compute_script<Kernel::lcs>(call.parse(spec)));
}

// Same kernel and script as indel_editops; only the function's name differs.
py::Ref lcs_seq_editops(PyObject*, const py::CallArgs& call) {
    static const py::ArgSpec spec = spec_of<Kernel::lcs>("lcs_seq_editops");
    return as_editops(compute_script<Kernel::lcs>(call.parse(spec)));
}

py::Ref lcs_seq_opcodes(PyObject*, const py::CallArgs& call) {
    static const py::ArgSpec spec = spec_of<Kernel::lcs>("lcs_seq_opcodes");
    return as_opcodes(compute_script<Kernel::lcs>(call.parse(spec)));
}

}  // namespace

// Each docstring's first line before "\n--\n\n" is the signature CPython exposes as
// __text_signature__; `pad` and `processor` appear in the order of their argument slots.
py::FunctionRecord levenshtein_editops_record = py::function_record<&levenshtein_editops>(
    "levenshtein_editops", "levenshtein_editops(s1, s2, *, processor=None)\n--\n\n");
py::FunctionRecord levenshtein_opcodes_record = py::function_record<&levenshtein_opcodes>(
    "levenshtein_opcodes", "levenshtein_opcodes(s1, s2, *, processor=None)\n--\n\n");
py::FunctionRecord hamming_editops_record = py::function_record<&hamming_editops>(
    "hamming_editops", "hamming_editops(s1, s2, *, pad=True, processor=None)\n--\n\n");
py::FunctionRecord hamming_opcodes_record = py::function_record<&hamming_opcodes>(
    "hamming_opcodes", "hamming_opcodes(s1, s2, *, pad=True, processor=None)\n--\n\n");
py::FunctionRecord indel_editops_record = py::function_record<&indel_editops>(
    "indel_editops", "indel_editops(s1, s2, *, processor=None)\n--\n\n");
py::FunctionRecord indel_opcodes_record = py::function_record<&indel_opcodes>(
    "indel_opcodes", "indel_opcodes(s1, s2, *, processor=None)\n--\n\n");
py::FunctionRecord lcs_seq_editops_record = py::function_record<&lcs_seq_editops>(
    "lcs_seq_editops", "lcs_seq_editops(s1, s2, *, processor=None)\n--\n\n");
py::FunctionRecord lcs_seq_opcodes_record = py::function_record<&lcs_seq_opcodes>(
    "lcs_seq_opcodes", "lcs_seq_opcodes(s1, s2, *, processor=None)\n--\n\n");

}  // namespace velkarin
