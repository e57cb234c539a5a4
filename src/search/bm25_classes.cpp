// The four BM25 classes: one template over the variant; they differ in their build, the `delta`
// parameter, their documentation and pickling (BM25Index only).
#include "search/bm25_classes.hpp"

#include <string>
#include <utility>
#include <vector>

#include "binding/argument_lists.hpp"
#include "binding/module.hpp"
#include "binding/text_score_list.hpp"
#include "bm25/bm25_engine.hpp"
#include "bm25/bm25_ranking.hpp"
#include "ranking/fuzzy_ranking.hpp"
#include "text/tokenizer.hpp"

namespace velkarin {

// One record type per variant, so each variant gets its own ClassSpec specialisation and its own
// Python class, even though all four hold the same engine type.
template <Bm25Variant V>
struct Bm25Record {
    // Built once in bm25_new from the corpus and parameters. Every method in this file only reads
    // it.
    Bm25Engine engine;
};

namespace {

// Declared but never defined, so only the four variants specialised below can instantiate the
// classes.
template <Bm25Variant V>
struct VariantTraits;

template <>
struct VariantTraits<Bm25Variant::okapi> {
    // Becomes the Python class name and is also passed as the owner name in every ArgSpec of this
    // class, both for the constructor and for the query methods.
    static constexpr const char* name = "BM25Index";
    // Used as the class docstring through ClassSpec. Of the four variants, only this one has
    // non-empty text.
    static constexpr const char* docstring =
        "BM25Okapi index over a text corpus.\n\nParameters\n----------\ncorpus : list[str]\n    Documents to "
        "index.\nk1 : float, default 1.5\n    Term frequency saturation parameter.\nb : float, default 0.75\n"
        "    Length normalisation factor.";
    // When this is null, the constructor spec leaves out the `delta` argument and bm25_new stores
    // default_bm25_delta instead of parsing one.
    static constexpr const char* delta_default = default_bm25_delta_text(Bm25Variant::okapi);
    // Only this variant sets the flag. The `doc` helper in build_method_table and the num_docs
    // property both read it to decide whether to include descriptive text.
    static constexpr bool documented = true;
};

// For BM25L, BM25Plus and BM25T, the methods built through the `doc` helper show only their
// signature. Methods documented with py::documentation directly keep their text on every class.
template <>
struct VariantTraits<Bm25Variant::l> {
    static constexpr const char* name = "BM25L";
    static constexpr const char* delta_default = default_bm25_delta_text(Bm25Variant::l);
    static constexpr const char* docstring = "";
    static constexpr bool documented = false;
};

template <>
struct VariantTraits<Bm25Variant::plus> {
    static constexpr const char* name = "BM25Plus";
    static constexpr const char* delta_default = default_bm25_delta_text(Bm25Variant::plus);
    static constexpr const char* docstring = "";
    static constexpr bool documented = false;
};

template <>
struct VariantTraits<Bm25Variant::t> {
    static constexpr const char* name = "BM25T";
    static constexpr const char* docstring = "";
    static constexpr const char* delta_default = default_bm25_delta_text(Bm25Variant::t);
    static constexpr bool documented = false;
};

// The constructor's description: the parser reads it and the class signature is rendered from it.
template <Bm25Variant V>
const py::ArgSpec& bm25_new_spec() {
    using Traits = VariantTraits<V>;
    // The spec is chosen at compile time. When present, `delta` sits between `b` and `normalize`,
    // so the positional order is corpus, k1, b, delta, normalize. Without it, normalize is the
    // fourth positional argument, which the pickling tuple relies on.
    static constexpr py::ArgSpec spec =
        Traits::delta_default != nullptr
            ? py::ArgSpec{"__new__", Traits::name,
                          {"corpus", {"k1", "1.5"}, {"b", "0.75"}, {"delta", Traits::delta_default}, {"normalize", "False"}}, 1}
            : py::ArgSpec{"__new__", Traits::name, {"corpus", {"k1", "1.5"}, {"b", "0.75"}, {"normalize", "False"}}, 1};
    // This returns a function-local static, so the parser in bm25_new and the class text signature
    // both read the same object for the program's lifetime.
    return spec;
}

}  // namespace

namespace py {

template <Bm25Variant V>
struct ClassSpec<Bm25Record<V>> {
    static constexpr const char* name = VariantTraits<V>::name;
    static const char* text_signature();
    static constexpr const char* docstring = VariantTraits<V>::docstring;
    static void add_slots(std::vector<PyType_Slot>& slots);
    static PyMethodDef* methods();
    static PyGetSetDef* properties();
};

}  // namespace py

namespace {

template <Bm25Variant V>
using Bm25Class = py::PyClass<Bm25Record<V>>;

// Both doc_idx methods call this before touching per-document data. For example, with a 3-document
// corpus, doc 3 raises IndexError "doc_idx 3 out of range (corpus has 3 docs)".
void check_document_index(const Bm25Engine& engine, uint64_t doc) {
    if (doc >= engine.num_docs()) {
        py::raise(PyExc_IndexError, "doc_idx " + std::to_string(doc) + " out of range (corpus has " +
                                        std::to_string(engine.num_docs()) + " docs)");
    }
}

// --- constructor ---------------------------------------------------------------------------------

template <Bm25Variant V>
py::Ref bm25_new(PyTypeObject* cls, PyObject* args, PyObject* kwargs) {
    // Parsing uses the same spec that renders the class signature, so the defaults shown to users
    // and the defaults applied here stay identical.
    const py::Args parsed = py::parse_args(bm25_new_spec<V>(), args, kwargs);
    PackedTexts corpus = py::packed_text_list_arg("corpus", parsed.get("corpus"));
    Bm25Params params;
    params.k1 = py::arg_f64(parsed, "k1");
    params.b = py::arg_f64(parsed, "b");
    // Okapi and BM25T have no delta; their weights never read it.
    params.delta = VariantTraits<V>::delta_default != nullptr ? py::arg_f64(parsed, "delta") : default_bm25_delta(V);
    // The flag is copied into params, so the engine build and any later query tokenisation can see
    // it. __reduce__ reads it back from engine.params.
    params.normalize = py::flag_arg(parsed, "normalize");
    // The segmenter is prepared only when normalisation is requested, and before the engine is
    // built. If it is unavailable, the call fails with RuntimeError carrying the failure's
    // message, and no index is built.
    if (params.normalize) {
        try {
            prepare_segmenter();
        } catch (const SegmenterUnavailable& failure) {
            py::raise(PyExc_RuntimeError, failure.what());
        }
    }
    // The corpus is moved into the engine. create_in builds an instance of `cls`, which may be a
    // subclass, holding the new record.
    return Bm25Class<V>::create_in(cls, Bm25Record<V>{build_bm25_engine(V, std::move(corpus), params)});
}

// --- properties and pickling ---------------------------------------------------------------------

template <Bm25Variant V>
uint64_t num_docs(const Bm25Record<V>& index) { return index.engine.num_docs(); }

// This is registered only for the Okapi class. It returns (BM25Index type, (corpus, k1, b,
// normalize)), so unpickling calls the constructor positionally and rebuilds the whole index from
// the texts.
py::Ref bm25_index_reduce(PyObject* self) {
    auto index = Bm25Class<Bm25Variant::okapi>::borrow(self);
    const Bm25Engine& engine = index->engine;
    py::Ref corpus = py::checked(PyList_New(static_cast<Py_ssize_t>(engine.num_docs())));
    // PyList_SetItem steals the reference, so each converted string is released into the list
    // rather than dropped by its Ref.
    for (size_t i = 0; i < engine.num_docs(); ++i) {
        PyList_SetItem(corpus.get(), static_cast<Py_ssize_t>(i), py::to_python(engine.corpus()[i]).release());
    }
    py::Ref k1 = py::to_python(engine.params.k1);
    py::Ref b = py::to_python(engine.params.b);
    py::Ref normalize = py::to_python(engine.params.normalize);
    // PyTuple_Pack takes its own references, so the four Refs can still release theirs when they
    // go out of scope.
    py::Ref arguments = py::checked(PyTuple_Pack(4, corpus.get(), k1.get(), b.get(), normalize.get()));
    // The stored class is always the BM25Index type taken from Bm25Class, not the type of `self`.
    PyObject* cls = reinterpret_cast<PyObject*>(Bm25Class<Bm25Variant::okapi>::type());
    return py::checked(PyTuple_Pack(2, cls, arguments.get()));
}

// --- scoring -------------------------------------------------------------------------------------

// The argument descriptions of the query methods: the parsers read them and the method table
// renders the text signatures from them.
template <Bm25Variant V>
constexpr py::ArgSpec kGetScores{"get_scores", VariantTraits<V>::name, {"query"}, 1};
template <Bm25Variant V>
constexpr py::ArgSpec kGetScoresFiltered{
    "get_scores_filtered", VariantTraits<V>::name, {"query", {"allowed", "None"}}, 1};
template <Bm25Variant V>
constexpr py::ArgSpec kGetBatchScores{"get_batch_scores", VariantTraits<V>::name, {"queries"}, 1};
template <Bm25Variant V>
constexpr py::ArgSpec kGetTopN{"get_top_n", VariantTraits<V>::name, {"query", {"n", "5"}}, 1};
template <Bm25Variant V>
constexpr py::ArgSpec kGetTopNFiltered{
    "get_top_n_filtered", VariantTraits<V>::name, {"query", {"n", "5"}, {"allowed", "None"}}, 1};
// The fuzzy re-rank defaults to a 50-document BM25 pool. The RRF specs below default to 100. In
// both cases bm25_ranking widens the pool to at least ten times n.
template <Bm25Variant V>
constexpr py::ArgSpec kGetTopNFuzzy{"get_top_n_fuzzy", VariantTraits<V>::name,
                                {"query", {"n", "5"}, {"bm25_candidates", "50"}, {"fuzzy_weight", "0.3"}}, 1};
template <Bm25Variant V>
constexpr py::ArgSpec kGetTopNRrf{
    "get_top_n_rrf", VariantTraits<V>::name, {"query", {"n", "5"}, {"bm25_candidates", "100"}, {"rrf_k", "60"}}, 1};
template <Bm25Variant V>
constexpr py::ArgSpec kGetTopNRrfFiltered{
    "get_top_n_rrf_filtered", VariantTraits<V>::name,
    {"query", {"n", "5"}, {"bm25_candidates", "100"}, {"rrf_k", "60"}, {"allowed", "None"}}, 1};
// Unlike the other top-n methods, `n` has no default here, so both arguments must be given.
template <Bm25Variant V>
constexpr py::ArgSpec kFuzzyOnly{"fuzzy_only", VariantTraits<V>::name, {"query", "n"}, 2};
template <Bm25Variant V>
constexpr py::ArgSpec kGetTopNPhrase{"get_top_n_phrase", VariantTraits<V>::name,
                                 {"query", {"n", "5"}, {"proximity_window", "3"}, {"phrase_boost", "2.0"}}, 1};
template <Bm25Variant V>
constexpr py::ArgSpec kGetDocumentVector{"get_document_vector", VariantTraits<V>::name, {"doc_idx"}, 1};
template <Bm25Variant V>
constexpr py::ArgSpec kExplain{"explain", VariantTraits<V>::name, {"query", "doc_idx"}, 2};

template <Bm25Variant V>
py::Ref get_scores(PyObject* self, const py::CallArgs& call) {
    const py::Args args = call.parse(kGetScores<V>);
    auto index = Bm25Class<V>::borrow(self);
    const std::string_view query = py::text_arg("query", args.get("query"));
    // The result is one float per document, in corpus order.
    return py::float_list(bm25_get_scores(index->engine, query));
}

template <Bm25Variant V>
py::Ref get_scores_filtered(PyObject* self, const py::CallArgs& call) {
    const py::Args args = call.parse(kGetScoresFiltered<V>);
    auto index = Bm25Class<V>::borrow(self);
    const std::string_view query = py::text_arg("query", args.get("query"));
    // Passing None for `allowed` yields an empty mask. In that case the scores are returned
    // exactly as get_scores would return them.
    const AllowedMask mask = py::allowed_mask_arg(args);
    std::vector<double> scores = bm25_get_scores(index->engine, query);
    if (mask) apply_allowed_mask(scores, *mask);
    return py::float_list(scores);
}

template <Bm25Variant V>
py::Ref get_batch_scores(PyObject* self, const py::CallArgs& call) {
    const py::Args args = call.parse(kGetBatchScores<V>);
    auto index = Bm25Class<V>::borrow(self);
    const std::vector<std::string> queries = py::text_list_arg("queries", args.get("queries"));
    // All queries are scored in one engine call. Row i of the result belongs to queries[i].
    const std::vector<std::vector<double>> results = bm25_batch_scores(index->engine, queries);
    py::Ref list = py::checked(PyList_New(static_cast<Py_ssize_t>(results.size())));
    py::FloatRowChecks checks;
    for (size_t i = 0; i < results.size(); ++i) {
        // Ownership of each row list passes to the outer list through PyList_SetItem.
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), py::float_list(results[i]).release());
        checks.after_row(results[i].size());
    }
    return list;
}

// --- top-n ---------------------------------------------------------------------------------------

template <Bm25Variant V>
py::Ref get_top_n(PyObject* self, const py::CallArgs& call) {
    const py::Args args = call.parse(kGetTopN<V>);
    auto index = Bm25Class<V>::borrow(self);
    const std::string_view query = py::text_arg("query", args.get("query"));
    const uint64_t n = py::arg_u64(args, "n");
    // This passes no mask to the same ranking routine that get_top_n_filtered uses, so the
    // unfiltered and filtered results rank identically when no mask is given. text_score_list
    // pairs each hit's index with its corpus text.
    return py::text_score_list(index->engine.corpus(), bm25_top_n_masked(index->engine, query, n, std::nullopt));
}

template <Bm25Variant V>
py::Ref get_top_n_filtered(PyObject* self, const py::CallArgs& call) {
    const py::Args args = call.parse(kGetTopNFiltered<V>);
    auto index = Bm25Class<V>::borrow(self);
    const std::string_view query = py::text_arg("query", args.get("query"));
    const uint64_t n = py::arg_u64(args, "n");
    const AllowedMask mask = py::allowed_mask_arg(args);
    return py::text_score_list(index->engine.corpus(), bm25_top_n_masked(index->engine, query, n, mask));
}

template <Bm25Variant V>
py::Ref get_top_n_fuzzy(PyObject* self, const py::CallArgs& call) {
    const py::Args args = call.parse(kGetTopNFuzzy<V>);
    auto index = Bm25Class<V>::borrow(self);
    const std::string_view query = py::text_arg("query", args.get("query"));
    const uint64_t n = py::arg_u64(args, "n");
    const uint64_t candidates = py::arg_u64(args, "bm25_candidates");
    const double fuzzy_weight = py::arg_f64(args, "fuzzy_weight");
    // The pool size, normalisation and fallback rules live in bm25_fuzzy_rerank.
    const std::vector<DocScore> hits = bm25_fuzzy_rerank(index->engine, query, n, candidates, fuzzy_weight);
    return py::text_score_list(index->engine.corpus(), hits);
}

template <Bm25Variant V, bool Filtered>
py::Ref get_top_n_rrf(PyObject* self, const py::CallArgs& call) {
    // One template serves both RRF methods. Filtered picks the spec with `allowed` and reads the
    // mask. The unfiltered form passes nullopt, so every document is eligible.
    const py::Args args = call.parse(Filtered ? kGetTopNRrfFiltered<V> : kGetTopNRrf<V>);
    auto index = Bm25Class<V>::borrow(self);
    const std::string_view query = py::text_arg("query", args.get("query"));
    const uint64_t n = py::arg_u64(args, "n");
    const uint64_t candidates = py::arg_u64(args, "bm25_candidates");
    const uint64_t rrf_k = py::arg_u64(args, "rrf_k");
    const AllowedMask mask = Filtered ? py::allowed_mask_arg(args) : std::nullopt;
    const std::vector<DocScore> hits = bm25_rrf_top_n(index->engine, query, n, candidates, rrf_k, mask);
    return py::text_score_list(index->engine.corpus(), hits);
}

template <Bm25Variant V>
py::Ref fuzzy_only(PyObject* self, const py::CallArgs& call) {
    const py::Args args = call.parse(kFuzzyOnly<V>);
    auto index = Bm25Class<V>::borrow(self);
    const std::string_view query = py::text_arg("query", args.get("query"));
    // `n` is read straight from its parsed object, since this spec gives it no default.
    const uint64_t n = py::arg_u64("n", args.get("n"));
    // Every document is scored by fuzzy similarity alone, with no BM25 step involved.
    return py::text_score_list(index->engine.corpus(), fuzzy_select_top_n(index->engine.corpus(), query, n));
}

template <Bm25Variant V>
py::Ref get_top_n_phrase(PyObject* self, const py::CallArgs& call) {
    const py::Args args = call.parse(kGetTopNPhrase<V>);
    auto index = Bm25Class<V>::borrow(self);
    const std::string_view query = py::text_arg("query", args.get("query"));
    const uint64_t n = py::arg_u64(args, "n");
    const uint64_t window = py::arg_u64(args, "proximity_window");
    const double boost = py::arg_f64(args, "phrase_boost");
    return py::text_score_list(index->engine.corpus(), bm25_phrase_top_n(index->engine, query, n, window, boost));
}

// --- term statistics -----------------------------------------------------------------------------

template <Bm25Variant V>
py::Ref get_idf_map(PyObject* self) {
    // `terms` and `idf` are parallel arrays indexed by term id. check_status turns a failed
    // insertion into a raised Python error.
    auto index = Bm25Class<V>::borrow(self);
    const Bm25Engine& engine = index->engine;
    py::Ref dict = py::checked(PyDict_New());
    // Terms in the order of their first occurrence in the corpus.
    for (size_t t = 0; t < engine.terms.size(); ++t) {
        py::check_status(
            PyDict_SetItem(dict.get(), py::to_python(engine.terms[t]).get(), py::to_python(engine.idf[t]).get()));
    }
    return dict;
}

template <Bm25Variant V>
py::Ref get_document_vector(PyObject* self, const py::CallArgs& call) {
    const py::Args args = call.parse(kGetDocumentVector<V>);
    auto index = Bm25Class<V>::borrow(self);
    const uint64_t doc = py::arg_u64("doc_idx", args.get("doc_idx"));
    const Bm25Engine& engine = index->engine;
    // The index is checked before distinct_terms_of and tf_norm are called, so an out-of-range
    // index surfaces as IndexError.
    check_document_index(engine, doc);
    py::Ref dict = py::checked(PyDict_New());
    for (const uint32_t term : engine.distinct_terms_of(doc)) {
        // A term with no stored normalised frequency for this document is reported as 0.0.
        const double weight = engine.tf_norm(doc, term).value_or(0.0);
        py::check_status(PyDict_SetItem(dict.get(), py::to_python(engine.terms[term]).get(), py::to_python(weight).get()));
    }
    return dict;
}

template <Bm25Variant V>
py::Ref explain(PyObject* self, const py::CallArgs& call) {
    const py::Args args = call.parse(kExplain<V>);
    auto index = Bm25Class<V>::borrow(self);
    const std::string_view query = py::text_arg("query", args.get("query"));
    const uint64_t doc = py::arg_u64("doc_idx", args.get("doc_idx"));
    // The index is validated before bm25_explain runs, because bm25_explain itself does not check
    // it.
    check_document_index(index->engine, doc);
    // There is one row per query token, including repeated and unknown tokens. Each tuple is
    // (term, idf, tf_norm, idf * tf_norm).
    const std::vector<ExplainRow> rows = bm25_explain(index->engine, query, doc);
    py::Ref list = py::checked(PyList_New(static_cast<Py_ssize_t>(rows.size())));
    for (size_t i = 0; i < rows.size(); ++i) {
        py::Ref term = py::to_python(rows[i].term);
        py::Ref idf = py::to_python(rows[i].idf);
        py::Ref tf_norm = py::to_python(rows[i].tf_norm);
        py::Ref score = py::to_python(rows[i].term_score);
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i),
                       py::checked(PyTuple_Pack(4, term.get(), idf.get(), tf_norm.get(), score.get())).release());
    }
    return list;
}

// --- documentation and tables --------------------------------------------------------------------

template <Bm25Variant V>
std::vector<PyMethodDef> build_method_table() {
    // This is fixed per variant at compile time. The `doc` lambda keeps the rendered signature and
    // drops the descriptive text for undocumented classes.
    constexpr bool documented = VariantTraits<V>::documented;
    // The docstring of a method that only some classes document.
    const auto doc = [](const py::ArgSpec& spec, const char* text) {
        return py::documentation(spec, documented ? text : "");
    };
    std::vector<PyMethodDef> table;
    // Only BM25Index gets __reduce__, so it is the only one of the four classes that pickles
    // through this method.
    if constexpr (V == Bm25Variant::okapi) {
        table.push_back(py::method_noargs<&bm25_index_reduce>(
            "__reduce__", "__reduce__($self)\n--\n\n"
                          "Pickle support: serialise as (corpus, k1, b, normalize), rebuild on unpickle."));
    }
    table.push_back(py::method<&get_scores<V>>(
        "get_scores", doc(kGetScores<V>, "Return BM25 score for `query` against every document.")));
    table.push_back(py::method<&get_scores_filtered<V>>(
        "get_scores_filtered", doc(kGetScoresFiltered<V>,
                                   "Return BM25 scores with an optional boolean mask.\nDocuments where `allowed[i]` "
                                   "is false get a score of 0.0.")));
    table.push_back(py::method<&get_top_n<V>>(
        "get_top_n", doc(kGetTopN<V>, "Return top-N `(document, score)` pairs for `query`.")));
    table.push_back(py::method<&get_top_n_filtered<V>>(
        "get_top_n_filtered", doc(kGetTopNFiltered<V>, "Return top-N with an optional allowed mask.")));
    // This and the fuzzy re-rank use py::documentation directly, so their text appears on all four
    // classes regardless of `documented`.
    table.push_back(py::method<&get_batch_scores<V>>(
        "get_batch_scores", py::documentation(kGetBatchScores<V>, "BM25 scores for a batch of queries\n(the queries "
                                                                  "are scored in parallel).")));
    table.push_back(py::method<&get_top_n_fuzzy<V>>(
        "get_top_n_fuzzy",
        py::documentation(kGetTopNFuzzy<V>, "BM25 + fuzzy hybrid: run BM25, take top `bm25_candidates`, then "
                                            "re-rank\nwith indel fuzzy similarity.")));
    // BM25Index gets the full RRF text and BM25L gets one sentence. BM25Plus and BM25T get only
    // the signature.
    const char* rrf_doc =
        V == Bm25Variant::okapi
            ? py::documentation(kGetTopNRrf<V>,
                                "Reciprocal Rank Fusion of BM25 + fuzzy ranks.\nMore robust than linear "
                                "interpolation \xe2\x80\x94 insensitive to score scale differences.\nk=60 is the "
                                "standard RRF constant from the literature.")
        : V == Bm25Variant::l ? py::documentation(kGetTopNRrf<V>, "Reciprocal Rank Fusion of BM25 + fuzzy ranks.")
                              : py::documentation(kGetTopNRrf<V>);
    table.push_back(py::method<&get_top_n_rrf<V, false>>("get_top_n_rrf", rrf_doc));
    table.push_back(py::method<&get_top_n_rrf<V, true>>(
        "get_top_n_rrf_filtered", doc(kGetTopNRrfFiltered<V>, "RRF with optional allowed mask.")));
    table.push_back(py::method<&fuzzy_only<V>>("fuzzy_only", py::documentation(kFuzzyOnly<V>)));
    // This method takes no arguments and has no ArgSpec, so its signature header is written out by
    // hand in both branches.
    table.push_back(py::method_noargs<&get_idf_map<V>>(
        "get_idf_map", documented ? "get_idf_map($self)\n--\n\nReturn the IDF map: term \xe2\x86\x92 idf value."
                                  : "get_idf_map($self)\n--\n\n"));
    table.push_back(py::method<&get_document_vector<V>>(
        "get_document_vector", doc(kGetDocumentVector<V>, "Return the TF-norm vector for a specific document.")));
    table.push_back(py::method<&explain<V>>(
        "explain", doc(kExplain<V>, "Per-term score breakdown for a query against a specific document.\nReturns a "
                                    "list of (term, idf, tf_norm, term_score).")));
    table.push_back(py::method<&get_top_n_phrase<V>>(
        "get_top_n_phrase",
        doc(kGetTopNPhrase<V>, "BM25 scoring with phrase proximity boost.\nDocuments where query terms appear "
                               "adjacent or within `window` positions\nget a multiplicative boost.")));
    // The all-null entry marks the end of the method table for CPython.
    table.push_back({nullptr, nullptr, 0, nullptr});
    return table;
}

}  // namespace

namespace py {

template <Bm25Variant V>
const char* ClassSpec<Bm25Record<V>>::text_signature() {
    // The signature is rendered once per variant from the constructor spec and then reused on
    // every call.
    static const char* const text = class_signature(bm25_new_spec<V>());
    return text;
}

template <Bm25Variant V>
void ClassSpec<Bm25Record<V>>::add_slots(std::vector<PyType_Slot>& slots) {
    // Python's object creation for this class goes through bm25_new<V>, wrapped by new_entry.
    slots.push_back({Py_tp_new, reinterpret_cast<void*>(&new_entry<&bm25_new<V>>)});
}

template <Bm25Variant V>
PyMethodDef* ClassSpec<Bm25Record<V>>::methods() {
    // The vector is static and built on the first call, so the pointer returned by data() stays
    // valid for as long as the type uses it.
    static std::vector<PyMethodDef> table = build_method_table<V>();
    return table.data();
}

template <Bm25Variant V>
PyGetSetDef* ClassSpec<Bm25Record<V>>::properties() {
    // The table holds one read-only property, num_docs, which reads engine.num_docs(), followed by
    // the null sentinel.
    static PyGetSetDef table[] = {
        read_only<Bm25Record<V>, &num_docs<V>>(
            "num_docs", VariantTraits<V>::documented ? "Number of documents in the index." : ""),
        {nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    return table;
}

}  // namespace py

void register_bm25_classes(PyObject* module) {
    // Each add_class instantiates a separate ClassSpec, giving four distinct Python types that
    // share this file's method templates.
    py::add_class<Bm25Record<Bm25Variant::okapi>>(module);
    py::add_class<Bm25Record<Bm25Variant::l>>(module);
    py::add_class<Bm25Record<Bm25Variant::plus>>(module);
    py::add_class<Bm25Record<Bm25Variant::t>>(module);
}

}  // namespace velkarin
