// The Python class `MultiJoiner`: construction, `add_array`, `num_arrays`, `join` and `join_pair`.
#include "join/multi_joiner.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "binding/argument_lists.hpp"
#include "binding/module.hpp"
#include "binding/optional_args.hpp"
#include "join/join_core.hpp"
#include "join/join_input.hpp"
#include "join/join_result_dicts.hpp"

namespace velkarin {

namespace py {

// The class description that py::add_class reads when register_multi_joiner runs; name and
// docstring are fixed text, while the signature, slots, methods and properties come from the
// definitions further down in this file.
template <>
struct ClassSpec<MultiJoiner> {
    static constexpr const char* name = "MultiJoiner";
    static const char* text_signature();
    static constexpr const char* docstring =
        "Fuzzy full-join across multiple named arrays.\n\nEach array element may carry a text string, a sparse "
        "vector, and/or a dense vector.\nAll active channels are fused with weighted Reciprocal Rank Fusion "
        "(RRF).\n\nParameters\n----------\ntext_weight : float, default 1.0\nsparse_weight : float, default "
        "1.0\ndense_weight : float, default 1.0\nbm25_k1 : float, default 1.5\nbm25_b : float, default "
        "0.75\nrrf_k : int, default 60\n    RRF smoothing constant.";
    static void add_slots(std::vector<PyType_Slot>& slots);
    static PyMethodDef* methods();
    static PyGetSetDef* properties();
};

}  // namespace py

namespace {

using JoinerClass = py::PyClass<MultiJoiner>;

// Returns an owned std::string holding the text that py::text_arg yields for `obj`, with
// `argument` naming the parameter.
std::string arg_text(const char* argument, PyObject* obj) { return std::string(py::text_arg(argument, obj)); }

// The constructor's description: the parser reads it and the class signature is rendered from it.
// The variant's signature shows "..." rather than its name, so that default is written in the body.
const py::ArgSpec& joiner_new_spec() {
    // Built once at compile time, so the reference handed out is the same for parse_args in
    // joiner_new and for class_signature in text_signature.
    static constexpr py::ArgSpec spec{"__new__",
                                  "MultiJoiner",
                                  {{"text_weight", "1.0"},
                                   {"sparse_weight", "1.0"},
                                   {"dense_weight", "1.0"},
                                   {"bm25_k1", "1.5"},
                                   {"bm25_b", "0.75"},
                                   {"bm25_variant", "..."},
                                   {"rrf_k", "60"},
                                   {"bm25_candidates", "100"}}};
    return spec;
}

py::Ref joiner_new(PyTypeObject* cls, PyObject* args, PyObject* kwargs) {
    const py::Args parsed = py::parse_args(joiner_new_spec(), args, kwargs);
    // Converted in parameter order, so the first failing argument is the one reported.
    MultiJoiner joiner;
    joiner.text_weight = py::arg_f64(parsed, "text_weight");
    joiner.sparse_weight = py::arg_f64(parsed, "sparse_weight");
    joiner.dense_weight = py::arg_f64(parsed, "dense_weight");
    joiner.bm25_k1 = py::arg_f64(parsed, "bm25_k1");
    joiner.bm25_b = py::arg_f64(parsed, "bm25_b");
    PyObject* variant = parsed.get("bm25_variant");
    // A null lookup means bm25_variant was not passed, so the default is supplied here.
    joiner.bm25_variant = variant != nullptr ? arg_text("bm25_variant", variant) : "BM25Okapi";
    joiner.rrf_k = py::arg_u64(parsed, "rrf_k");
    joiner.bm25_candidates = py::arg_u64(parsed, "bm25_candidates");
    // The joiner is complete before any Python object exists, so a conversion failure above
    // creates no instance.
    return JoinerClass::create_in(cls, std::move(joiner));
}

// The argument descriptions of the methods: the parsers read them and the method table renders the
// text signatures from them.
constexpr py::ArgSpec kAddArray{
    "add_array", "MultiJoiner", {"name", {"texts", "None"}, {"sparse", "None"}, {"dense", "None"}}, 1};
// join takes no array names because it covers every ordered pair; n defaults to 1 and score_cutoff
// to None.
constexpr py::ArgSpec kJoin{"join", "MultiJoiner", {{"n", "1"}, {"score_cutoff", "None"}}, 0};
constexpr py::ArgSpec kJoinPair{
    "join_pair", "MultiJoiner", {"src_name", "tgt_name", {"n", "1"}, {"score_cutoff", "None"}}, 2};

// Converts the given channels into one JoinArray and appends it to the joiner; returns None.
py::Ref joiner_add_array(PyObject* self, const py::CallArgs& call) {
    const py::Args args = call.parse(kAddArray);
    auto joiner = JoinerClass::borrow_mut(self);
    std::string name = arg_text("name", args.get("name"));
    // Everything is converted before the joiner is touched, so a failure leaves it as it was.
    std::optional<std::vector<std::optional<std::string>>> texts;
    std::optional<std::vector<std::optional<SparseVector>>> sparse;
    std::optional<std::vector<std::optional<JoinDenseVector>>> dense;
    // An omitted or None channel leaves its optional empty, and every element of the new array
    // then keeps that channel at its default.
    if (PyObject* given = args.get_unless_none("texts")) texts = read_join_texts(given);
    if (PyObject* given = args.get_unless_none("sparse")) sparse = read_join_sparse(given);
    if (PyObject* given = args.get_unless_none("dense")) dense = read_join_dense(given);

    // The element count comes from the first channel given, in the order texts, sparse, dense, and
    // every other given channel must match it: texts of 3 with sparse of 2 raises "sparse length
    // mismatch", while dense alone of 4 gives 4 elements.
    size_t count = 0;
    if (texts) {
        count = texts->size();
    } else if (sparse) {
        count = sparse->size();
    } else if (dense) {
        count = dense->size();
    } else {
        py::raise_value_error("add_array: at least one of texts, sparse, dense must be provided");
    }
    if (sparse && sparse->size() != count) py::raise_value_error("add_array: sparse length mismatch");
    if (dense && dense->size() != count) py::raise_value_error("add_array: dense length mismatch");

    // Elements start default-constructed; each channel is then moved in only where it was given.
    JoinArray array{std::move(name), std::vector<JoinElement>(count)};
    for (size_t i = 0; i < count; ++i) {
        JoinElement& element = array.elements[i];
        if (texts) element.text = std::move((*texts)[i]);
        if (sparse) element.sparse = std::move((*sparse)[i]);
        if (dense) element.dense = std::move((*dense)[i]);
    }
    // Names are not checked for uniqueness here; find_array resolves a repeated name to the
    // earliest array registered under it.
    joiner->arrays.push_back(std::move(array));
    return py::none();
}

// The first array, in registration order, whose name has exactly these bytes.
const JoinArray& find_array(const MultiJoiner& joiner, const std::string& name) {
    // Linear scan in registration order; names are compared byte for byte.
    for (const JoinArray& array : joiner.arrays) {
        if (array.name == name) return array;
    }
    // An unknown name raises KeyError with the name in the message; nothing is returned past this
    // point.
    py::Ref key = py::to_python("unknown array '" + name + "'");
    PyErr_SetObject(PyExc_KeyError, key.get());
    py::throw_error_already_set();
}

// Runs the core join for each ordered pair (i, j) with i != j, outer index first: arrays A, B, C
// give A→B, A→C, B→A, B→C, C→A, C→B, so k arrays give k(k-1) pairs and fewer than two give an
// empty list.
py::Ref joiner_join(PyObject* self, const py::CallArgs& call) {
    const py::Args args = call.parse(kJoin);
    auto joiner = JoinerClass::borrow(self);
    // n and the cutoff are converted once and shared by every pair.
    const uint64_t n = py::arg_u64(args, "n");
    const std::optional<double> cutoff = py::float_cutoff_arg(args);
    std::vector<JoinRow> rows;
    const size_t count = joiner->arrays.size();
    for (size_t i = 0; i < count; ++i) {
        for (size_t j = 0; j < count; ++j) {
            if (i == j) continue;
            std::vector<JoinRow> pair_rows =
                multijoiner_join_core(*joiner, joiner->arrays[i], joiner->arrays[j], n, cutoff);
            // The first non-empty batch is moved in rather than copied; later batches are
            // appended, keeping the pair order above.
            if (rows.empty()) {
                rows = std::move(pair_rows);
            } else {
                rows.insert(rows.end(), pair_rows.begin(), pair_rows.end());
            }
        }
    }
    return join_rows_to_dicts(rows);
}

// Resolves both names before joining, so an unknown source raises KeyError before the target is
// looked up.
py::Ref joiner_join_pair(PyObject* self, const py::CallArgs& call) {
    const py::Args args = call.parse(kJoinPair);
    auto joiner = JoinerClass::borrow(self);
    const std::string src_name = arg_text("src_name", args.get("src_name"));
    const std::string tgt_name = arg_text("tgt_name", args.get("tgt_name"));
    const uint64_t n = py::arg_u64(args, "n");
    const std::optional<double> cutoff = py::float_cutoff_arg(args);
    const JoinArray& source = find_array(*joiner, src_name);
    const JoinArray& target = find_array(*joiner, tgt_name);
    return join_rows_to_dicts(multijoiner_join_core(*joiner, source, target, n, cutoff));
}

// Getter behind the read-only num_arrays property.
uint64_t num_arrays(const MultiJoiner& joiner) { return joiner.arrays.size(); }

// Filled on first use, after the processor check (see py::method).
auto& joiner_methods() {
    // The table ends with an all-null entry, which CPython uses to find its end.
    static PyMethodDef table[] = {
        py::method<&joiner_add_array>(
            "add_array",
            py::documentation(kAddArray, "Add a named array.\n\nParameters\n"
            "----------\nname : str\n    Unique array name.\ntexts : list[str | None] | None\n    Text per element. "
            "None disables the text channel for this array.\nsparse : list[dict[int, float]] | None\n    Sparse "
            "vectors as {token_id: weight}. Sorted by key internally.\ndense : list[list[float]] | None\n    Dense "
            "embedding vectors. Assumed pre-normalised for cosine similarity.")),
        py::method<&joiner_join>(
            "join",
            py::documentation(kJoin, "Run the full join across every ordered pair of arrays (src "
            "\xe2\x89\xa0 tgt).\n\nParameters\n----------\nn : int, default 1\n    Number of top target matches to "
            "return per source element.\n\nReturns\n-------\nlist[dict]\n    Each row: src_array, src_idx, src_text, "
            "tgt_array, tgt_idx, tgt_text,\n    score, text_score, sparse_score, dense_score.")),
        py::method<&joiner_join_pair>("join_pair",
                                      py::documentation(kJoinPair, "Run the join for one specific ordered pair.")),
        {nullptr, nullptr, 0, nullptr},
    };
    return table;
}

// Read-only property table ending in the all-null entry CPython requires; constinit makes it
// initialised before any code runs.
constinit PyGetSetDef joiner_properties[] = {
    py::read_only<MultiJoiner, &num_arrays>("num_arrays", "Number of arrays currently registered."),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

namespace py {

const char* ClassSpec<MultiJoiner>::text_signature() {
    // Rendered once from the same spec the constructor parses, so the shown signature and the
    // accepted arguments cannot drift apart.
    static const char* const text = class_signature(joiner_new_spec());
    return text;
}

void ClassSpec<MultiJoiner>::add_slots(std::vector<PyType_Slot>& slots) {
    // tp_new is the only extra slot: new_entry wraps joiner_new so that construction goes through
    // the argument parsing above.
    slots.push_back({Py_tp_new, reinterpret_cast<void*>(&new_entry<&joiner_new>)});
}

PyMethodDef* ClassSpec<MultiJoiner>::methods() { return joiner_methods(); }

PyGetSetDef* ClassSpec<MultiJoiner>::properties() { return joiner_properties; }

}  // namespace py

// Adds MultiJoiner to `module` using the ClassSpec above.
void register_multi_joiner(PyObject* module) { py::add_class<MultiJoiner>(module); }

}  // namespace velkarin
