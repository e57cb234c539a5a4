// The Python class `HybridSearchIndex`: construction, properties, the search methods, pickling.
#include "search/hybrid_search_index.hpp"

#include <new>
#include <string>
#include <utility>
#include <variant>

#include "binding/argument_lists.hpp"
#include "binding/dense_vector.hpp"
#include "binding/module.hpp"
#include "binding/optional_args.hpp"
#include "binding/text_score_list.hpp"
#include "bm25/bm25_engine.hpp"
#include "dense/dense_cosine.hpp"
#include "search/hybrid_metadata_methods.hpp"
#include "search/hybrid_search_core.hpp"

namespace velkarin {

namespace py {

// The class docstring; the text signature shown with it comes from text_signature() below.
constinit const char* const ClassSpec<HybridSearchIndex>::docstring =
    "Hybrid search index combining BM25 text retrieval, fuzzy string matching,\n"
    "and dense vector (embedding) similarity via 3-way Reciprocal Rank Fusion.\n"
    "\n"
    "All heavy computation (tokenisation, scoring, ranking, fusion) runs in native code.\n"
    "Designed for million-scale corpora.";

}  // namespace py

namespace {

// The rows' shape errors (the count first, then the first ragged row), or the rows ready to
// become the index's block.
ShapedEmbeddings shaped_embeddings(EmbeddingBlockBuilder&& rows) {
    // finish consumes the builder, and its result holds one of the two shape errors or the ready
    // rows. Each error branch raises, so the std::get at the end is reached only with
    // ShapedEmbeddings.
    EmbeddingRowsOutcome outcome = std::move(rows).finish();
    if (const auto* count = std::get_if<RowCountMismatch>(&outcome)) {
        py::raise_value_error("embeddings length (" + std::to_string(count->rows) + ") must match corpus length (" +
                              std::to_string(count->expected) + ")");
    }
    if (const auto* ragged = std::get_if<RaggedRow>(&outcome)) {
        py::raise_value_error("embedding " + std::to_string(ragged->row) + " has " + std::to_string(ragged->length) +
                              " dims, expected " + std::to_string(ragged->dim));
    }
    return std::get<ShapedEmbeddings>(std::move(outcome));
}

// The constructor's argument description: the parser reads it and the class's text signature is
// rendered from it.
const py::ArgSpec& hybrid_new_spec() {
    // Defaults are written as the rendered signature shows them, and corpus alone has none, so it
    // is the one required argument. One static object serves both the parser and class_signature,
    // so the two cannot disagree.
    static constexpr py::ArgSpec spec{"__new__",
                                  "HybridSearchIndex",
                                  {"corpus", {"embeddings", "None"}, {"k1", "1.5"}, {"b", "0.75"}, {"algorithm", "None"},
                                   {"delta", "None"}},
                                  1};
    return spec;
}

py::Ref hybrid_new(PyTypeObject* cls, PyObject* args, PyObject* kwargs) {
    // Parsing only places the arguments, and each is converted below. None for embeddings,
    // algorithm or delta counts as not given.
    const py::Args parsed = py::parse_args(hybrid_new_spec(), args, kwargs);
    // Converted in parameter order, so the first failing argument is the one reported.
    PackedTexts corpus = py::packed_text_list_arg("corpus", parsed.get("corpus"));
    std::optional<EmbeddingBlockBuilder> embedding_rows;
    if (PyObject* given = parsed.get_unless_none("embeddings")) {
        // The rows are read against the corpus length now, but their shape errors wait in the
        // builder until k1, b, algorithm and delta are converted, so a type error in those is
        // reported first.
        embedding_rows = extract_embedding_rows(given, "embeddings", corpus.size());
    }
    const double k1 = py::arg_f64(parsed, "k1");
    const double b = py::arg_f64(parsed, "b");
    // An absent algorithm (None in the signature) is Okapi BM25.
    std::string algorithm = "bm25";
    if (PyObject* given = parsed.get_unless_none("algorithm")) algorithm = py::text_arg("algorithm", given);
    const std::optional<double> delta = py::arg_f64_unless_none(parsed, "delta");

    // Argument errors first, in this order: the embeddings' shape, the algorithm's name. Only then
    // the want of room for the block, and the build.
    std::optional<ShapedEmbeddings> embeddings;
    // For example, two rows for a corpus of three texts raise "embeddings length (2) must match
    // corpus length (3)" here, before the algorithm name is looked up.
    if (embedding_rows) embeddings = shaped_embeddings(std::move(*embedding_rows));
    if (!bm25_variant_from_name(algorithm)) {
        py::raise_value_error("Unknown BM25 algorithm '" + algorithm +
                              "'. Expected 'bm25', 'bm25l', 'bm25+', or 'bm25t'");
    }
    HybridSearchIndex index;
    if (embeddings) {
        // take_block moves the rows out of the shaped value, which is not used again.
        EmbeddingBlock block = std::move(*embeddings).take_block();
        // Every search divides by these; an unpickled index works them out here again.
        block.norms = row_norms(block);
        index.embeddings = std::move(block);
    }
    // The name is one of the four: the engine is built.
    std::optional<Bm25Engine> engine = build_named_engine(algorithm, std::move(corpus), k1, b, delta);
    index.engine = std::move(engine).value();
    // Kept so that __reduce__ can hand back None instead of the engine's stored delta, and the
    // rebuilt index then takes the same path through build_named_engine.
    index.delta_given = delta.has_value();
    // Built in cls, which may be a subclass, so the new object has the caller's type.
    return HybridSearchIndexClass::create_in(cls, std::move(index));
}

// --- properties ----------------------------------------------------------------------------------

bool has_vectors(const HybridSearchIndex& index) { return index.embeddings.has_value(); }
bool has_metadata(const HybridSearchIndex& index) { return index.metadata != nullptr; }

// --- search methods ------------------------------------------------------------------------------

// The argument descriptions of the search methods: the parsers read them and the method table
// renders the text signatures from them.
constexpr py::ArgSpec kSearch{"search", "HybridSearchIndex", hybrid_query_params({}), 1};
constexpr py::ArgSpec kSearchFiltered{
    "search_filtered", "HybridSearchIndex", hybrid_query_params({{"allowed", "None"}}), 1};

// Errors surface in order: argument parsing, then the query arguments, then the search itself.
// text_score_list resolves each DocScore's document index against the corpus.
py::Ref hybrid_search(PyObject* self, const py::CallArgs& call) {
    const py::Args args = call.parse(kSearch);
    auto index = HybridSearchIndexClass::borrow(self);
    const HybridQueryArgs query = convert_hybrid_query_args(args);
    // n is passed apart from query so that another caller of run_hybrid_search may ask for a
    // different count.
    const std::vector<DocScore> results = run_hybrid_search(*index, query, query.n, std::nullopt);
    return py::text_score_list(index->corpus(), results);
}

py::Ref hybrid_search_filtered(PyObject* self, const py::CallArgs& call) {
    const py::Args args = call.parse(kSearchFiltered);
    auto index = HybridSearchIndexClass::borrow(self);
    const HybridQueryArgs query = convert_hybrid_query_args(args);
    // Converted after the shared query arguments, so their errors are reported before any error in
    // allowed.
    const AllowedMask mask = py::allowed_mask_arg(args);
    const std::vector<DocScore> results = run_hybrid_search(*index, query, query.n, mask);
    return py::text_score_list(index->corpus(), results);
}

// --- pickling ------------------------------------------------------------------------------------

py::Ref embeddings_to_lists(const EmbeddingBlock& block) {
    // One Python list per embedding row, inside an outer list sized to the block's row count. Its
    // slots start empty, and each is filled exactly once below.
    py::Ref rows = py::checked(PyList_New(static_cast<Py_ssize_t>(block.rows)));
    py::FloatRowChecks checks;
    for (uint64_t i = 0; i < block.rows; ++i) {
        // PyList_SetItem takes over the reference, hence release(): the Ref must not drop it
        // again.
        PyList_SetItem(rows.get(), static_cast<Py_ssize_t>(i), py::float_list(block.row(i)).release());
        checks.after_row(block.row(i).size());
    }
    return rows;
}

// Pickles as a call of the class with the constructor's six arguments in parameter order.
// Unpickling runs hybrid_new again and recomputes the norms, which are not stored.
py::Ref hybrid_reduce(PyObject* self) {
    auto index = HybridSearchIndexClass::borrow(self);
    const auto& corpus = index->corpus();
    py::Ref texts = py::checked(PyList_New(static_cast<Py_ssize_t>(corpus.size())));
    for (size_t i = 0; i < corpus.size(); ++i) {
        PyList_SetItem(texts.get(), static_cast<Py_ssize_t>(i), py::to_python(corpus[i]).release());
    }
    // None when the index has no embeddings, matching the constructor's own default.
    py::Ref embeddings = index->embeddings ? embeddings_to_lists(*index->embeddings) : py::none();
    const Bm25Engine& engine = index->engine;
    py::Ref k1 = py::to_python(engine.params.k1);
    py::Ref b = py::to_python(engine.params.b);
    // The variant's name, which bm25_variant_from_name accepts again on unpickling.
    py::Ref algorithm = py::to_python(std::string_view(bm25_variant_name(engine.variant)));
    py::Ref delta = index->delta_given ? py::to_python(engine.params.delta) : py::none();
    // PyTuple_Pack takes its own references, so the local Refs still release theirs on return.
    py::Ref args = py::checked(
        PyTuple_Pack(6, texts.get(), embeddings.get(), k1.get(), b.get(), algorithm.get(), delta.get()));
    // Always the class itself, whatever the type of `self`.
    PyObject* cls = reinterpret_cast<PyObject*>(HybridSearchIndexClass::type());
    return py::checked(PyTuple_Pack(2, cls, args.get()));
}

// --- tables --------------------------------------------------------------------------------------

constinit PyGetSetDef hybrid_properties[] = {
    py::read_only<HybridSearchIndex, &HybridSearchIndex::num_docs>("num_docs", "Number of documents in the index."),
    py::read_only<HybridSearchIndex, &has_vectors>("has_vectors", "Whether the index has dense vector embeddings."),
    py::read_only<HybridSearchIndex, &HybridSearchIndex::dim>("dim", "Embedding dimensionality (0 if no embeddings)."),
    py::read_only<HybridSearchIndex, &has_metadata>(
        "has_metadata", "Whether the index holds metadata on the native side for fast filtering."),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// In the order of the class's members: search, search_filtered, set_metadata_json,
// evaluate_filter_mask, search_filtered_sorted, __reduce__.
// Filled on first use, after the processor check (see py::method).
auto& hybrid_methods() {
    // A function-local static, so the entries built by the metadata method helpers are made once,
    // and the same array is handed to the type every time.
    static PyMethodDef table[] = {
        py::method<&hybrid_search>(
            "search",
            py::documentation(kSearch,
            "3-way hybrid search: BM25 + Fuzzy + Dense via Reciprocal Rank Fusion.\n"
            "\n"
            "Parameters\n"
            "----------\n"
            "query : str\n"
            "    Text query.\n"
            "query_embedding : list[float] | None\n"
            "    Dense embedding for the query. If None, falls back to 2-way RRF.\n"
            "n : int\n"
            "    Number of results to return.\n"
            "rrf_k : int\n"
            "    RRF smoothing constant (default 60, Cormack et al. 2009).\n"
            "bm25_candidates : int\n"
            "    Number of BM25 candidates to pre-filter before fuzzy+dense scoring.\n"
            "    This is the key to million-scale performance.")),
        py::method<&hybrid_search_filtered>(
            "search_filtered",
            py::documentation(kSearchFiltered, "3-way hybrid search with an optional allowed mask.")),
        set_metadata_json_method(),
        evaluate_filter_mask_method(),
        search_filtered_sorted_method(),
        py::method_noargs<&hybrid_reduce>("__reduce__", "__reduce__($self)\n--\n\nPickle support."),
        {nullptr, nullptr, 0, nullptr},
    };
    return table;
}

}  // namespace

HybridQueryArgs convert_hybrid_query_args(const py::Args& args) {
    HybridQueryArgs query;
    query.query = py::text_arg("query", args.get("query"));
    if (PyObject* given = args.get_unless_none("query_embedding")) {
        // Only std::bad_alloc becomes the flag. Any other error in the embedding raises at once,
        // before n, rrf_k and bm25_candidates are converted.
        try {
            query.query_embedding = extract_dense_vector(given, "query_embedding", DeclaredLength::refuses_unholdable);
        } catch (const std::bad_alloc&) {
            query.query_embedding_refused = true;
        }
    }
    query.n = py::arg_u64(args, "n");
    query.rrf_k = py::arg_u64(args, "rrf_k");
    query.bm25_candidates = py::arg_u64(args, "bm25_candidates");
    return query;
}

std::vector<DocScore> run_hybrid_search(const HybridSearchIndex& index, const HybridQueryArgs& query, uint64_t n,
                                        const AllowedMask& mask) {
    try {
        // Thrown inside the try yet not caught there, since only QueryDimensionMismatch is
        // handled, so it leaves this function unchanged.
        if (query.query_embedding_refused) throw std::bad_alloc();
        // A null pointer when no embedding was given. For example, a 3-float embedding against an
        // index of dimension 384 throws QueryDimensionMismatch{3, 384}, which becomes
        // "query_embedding has 3 dims, expected 384".
        return hybrid_search_core(index, query.query, query.query_embedding ? &*query.query_embedding : nullptr, n,
                                  query.rrf_k, query.bm25_candidates, mask);
    } catch (const QueryDimensionMismatch& mismatch) {
        py::raise_value_error("query_embedding has " + std::to_string(mismatch.given) + " dims, expected " +
                              std::to_string(mismatch.expected));
    }
}

namespace py {

// Rendered once, on first call, from the same spec the constructor parses with, so the shown
// signature matches what the parser accepts.
const char* ClassSpec<HybridSearchIndex>::text_signature() {
    static const char* const text = class_signature(hybrid_new_spec());
    return text;
}

void ClassSpec<HybridSearchIndex>::add_slots(std::vector<PyType_Slot>& slots) {
    // Construction goes through new_entry wrapping hybrid_new.
    slots.push_back({Py_tp_new, reinterpret_cast<void*>(&new_entry<&hybrid_new>)});
}

PyMethodDef* ClassSpec<HybridSearchIndex>::methods() { return hybrid_methods(); }
PyGetSetDef* ClassSpec<HybridSearchIndex>::properties() { return hybrid_properties; }

}  // namespace py

// Adds the class described by the ClassSpec above to the module.
void register_hybrid_search_index(PyObject* module) { py::add_class<HybridSearchIndex>(module); }

}  // namespace velkarin
