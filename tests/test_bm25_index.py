"""The four BM25 classes: builds, term statistics, scoring, masks, batches and pickling."""

import math
import pickle
import subprocess
import sys

import pytest
from hypothesis import example, given, strategies as st

import bm25_model as model
import bm25_reference as ref
from ieee import same_floats
from memory_probe import UNDER_SANITIZER
from velkarin import BM25Index, BM25L, BM25Plus, BM25T

CLASSES = {"okapi": BM25Index, "l": BM25L, "plus": BM25Plus, "t": BM25T}

WORDS = st.sampled_from(["a", "b", "c", "d", "A", "bb"])
DOCUMENT = st.lists(WORDS, max_size=6).map(" ".join)
CORPUS = st.lists(DOCUMENT, max_size=8)
PARAM = st.one_of(
    st.floats(min_value=-3.0, max_value=3.0, allow_nan=False),
    st.sampled_from([0.0, -0.0, 1.0, -1.0, math.nextafter(1.0, 2.0), math.nextafter(1.0, 0.0), 0.75, 1.5]),
)


def make(variant, corpus, k1=1.5, b=0.75, delta=None):
    cls = CLASSES[variant]
    if variant in ("l", "plus") and delta is not None:
        return cls(corpus, k1, b, delta)
    return cls(corpus, k1, b)


@given(st.sampled_from(sorted(CLASSES)), CORPUS, st.lists(WORDS | st.just("zz"), max_size=5).map(" ".join),
       PARAM, PARAM, PARAM)
def test_scores_are_the_per_document_sums_bit_for_bit(variant, corpus, query, k1, b, delta):
    index = make(variant, corpus, k1, b, delta)
    idf, weights = ref.build(variant, corpus, k1, b, delta if variant in ("l", "plus") else None)
    assert same_floats(index.get_scores(query), ref.scores(idf, weights, query))
    assert same_floats(list(index.get_idf_map().values()), [idf[t] for t in index.get_idf_map()])
    assert set(index.get_idf_map()) == set(idf)
    for d in range(len(corpus)):
        vector = index.get_document_vector(d)
        assert set(vector) == set(weights[d])
        assert same_floats(list(vector.values()), [weights[d][t] for t in vector])


@pytest.mark.parametrize(
    "variant, kwargs, idf, tf_a, tf_b",
    [
        ("okapi", {}, 0.28768207245178085, 1.4285714285714286, 1.0),
        ("l", {"delta": 0.5}, 0.28768207245178085, 1.5625, 1.25),
        ("plus", {"delta": 1.0}, 0.6931471805599453, 2.428571428571429, 2.0),
        ("t", {}, 0.28768207245178085, 1.0068886392372234, 1.0),
    ],
)
def test_single_document_example(variant, kwargs, idf, tf_a, tf_b):
    index = CLASSES[variant](["a b a"], k1=1.5, b=0.75, **kwargs)
    assert index.get_idf_map() == {"a": idf, "b": idf}
    assert index.get_document_vector(0) == {"a": tf_a, "b": tf_b}


def test_dict_orders_follow_first_occurrence():
    index = BM25Index(["zeta alpha", "mid zeta omega", "alpha beta"])
    assert list(index.get_idf_map()) == ["zeta", "alpha", "mid", "omega", "beta"]
    assert list(index.get_document_vector(1)) == ["mid", "zeta", "omega"]


def test_bm25t_k1_near_one_uses_g_of_one():
    below = BM25T(["a b a", "b c"], k1=math.nextafter(1.0, 0.0)).get_document_vector(0)
    exact = BM25T(["a b a", "b c"], k1=1.0).get_document_vector(0)
    assert below == exact
    idf, weights = ref.build("t", ["a b a", "b c"], math.nextafter(1.0, 2.0), 0.75)
    assert BM25T(["a b a", "b c"], k1=math.nextafter(1.0, 2.0)).get_document_vector(0) == weights[0]


@pytest.mark.parametrize("variant", sorted(CLASSES))
def test_empty_corpus(variant):
    index = CLASSES[variant]([])
    assert index.num_docs == 0
    assert index.get_scores("a") == []
    assert index.get_scores_filtered("a", [True]) == []
    assert index.get_batch_scores(["a", "b"]) == [[], []]
    assert index.get_top_n("a") == []
    assert index.get_idf_map() == {}


def test_empty_query_scores_negative_zero_and_repeats_count_twice():
    index = BM25Index(["a b", "b c", "c"])
    assert [math.copysign(1.0, s) for s in index.get_scores("")] == [-1.0, -1.0, -1.0]
    assert [math.copysign(1.0, s) for s in index.get_scores("zz")] == [1.0, 1.0, 1.0]
    single = index.get_scores("a")
    assert index.get_scores("a a") == [2 * s for s in single]


@pytest.mark.parametrize("size", [9999, 10000])
def test_large_corpora_match_their_explanations(size):
    corpus = [f"w{i % 97} w{i % 13} common" + (" rare" if i % 1000 == 0 else "") for i in range(size)]
    index = BM25Plus(corpus)
    query = "w5 common rare w5 absent"
    scores = index.get_scores(query)
    for d in [0, 1, 5, 1000, size - 1]:
        total = -0.0
        for _, _, _, term_score in index.explain(query, d):
            total = total + term_score
        assert float.hex(total) == float.hex(scores[d])
    assert index.get_batch_scores([query, "", query]) == [scores, index.get_scores(""), scores]


@pytest.mark.parametrize("variant", sorted(CLASSES))
def test_large_corpus_with_negative_zero_products(variant):
    # k1 = -1 makes every Okapi weight a signed zero; the parallel scoring keeps the exact signs.
    corpus = [f"x{i % 7} y{i % 3}" for i in range(10000)]
    index = CLASSES[variant](corpus, -1.0, 0.75)
    idf, weights = ref.build(variant, corpus[:50] * 200, -1.0, 0.75)
    expected = ref.scores(idf, weights[:50], "x1 y2 zz")
    assert same_floats(index.get_scores("x1 y2 zz")[:50], expected)


def test_filtered_scores():
    index = BM25Index(["a", "a b", "b"])
    plain = index.get_scores("a")
    assert index.get_scores_filtered("a") == plain
    assert index.get_scores_filtered("a", None) == plain
    assert index.get_scores_filtered("a", []) == plain
    assert index.get_scores_filtered("a", [False]) == [0.0] + plain[1:]
    assert index.get_scores_filtered("a", (True, False, True, False, False)) == [plain[0], 0.0, plain[2]]


def test_numpy_masks_are_accepted():
    np = pytest.importorskip("numpy")
    index = BM25Index(["a", "a b", "b"])
    assert index.get_scores_filtered("a", np.array([False, True, True])) == [0.0] + index.get_scores("a")[1:]


@pytest.mark.parametrize(
    "allowed, message",
    [
        ("abc", "argument 'allowed': Can't extract `str` to `Vec`"),
        ([1, 0], "argument 'allowed': 'int' object cannot be converted to 'PyBool'"),
        (5, "argument 'allowed': 'int' object cannot be converted to 'Sequence'"),
    ],
)
def test_bad_masks(allowed, message):
    with pytest.raises(TypeError) as raised:
        BM25Index(["a"]).get_scores_filtered("a", allowed)
    assert str(raised.value) == message


def test_mask_with_a_lying_length_is_read_by_iteration():
    class Huge:
        def __len__(self):
            return 2**62

        def __getitem__(self, i):
            if i < 2:
                return [False, True][i]
            raise IndexError

    assert BM25Index(["a", "a"]).get_scores_filtered("a", Huge())[0] == 0.0


def test_batch_scores():
    index = BM25L(["a b", "b c"])
    assert index.get_batch_scores([]) == []
    assert index.get_batch_scores(["a", "c"]) == [index.get_scores("a"), index.get_scores("c")]
    with pytest.raises(TypeError, match=r"^argument 'queries': Can't extract `str` to `Vec`$"):
        index.get_batch_scores("abc")
    with pytest.raises(TypeError, match=r"^argument 'queries': 'int' object cannot be converted to 'PyString'$"):
        index.get_batch_scores(["a", 3])


@pytest.mark.parametrize(
    "corpus, message",
    [
        ("abc", "argument 'corpus': Can't extract `str` to `Vec`"),
        ({"a"}, "argument 'corpus': 'set' object cannot be converted to 'Sequence'"),
        ((x for x in ["a"]), "argument 'corpus': 'generator' object cannot be converted to 'Sequence'"),
        (b"ab", "argument 'corpus': 'int' object cannot be converted to 'PyString'"),
        (["a", None], "argument 'corpus': 'NoneType' object cannot be converted to 'PyString'"),
    ],
)
def test_constructor_refuses_bad_corpora(corpus, message):
    with pytest.raises(TypeError) as raised:
        BM25Index(corpus)
    assert str(raised.value) == message


def test_constructor_arguments():
    corpus = ["a b", "b c"]
    assert BM25T(corpus, 2).get_scores("a") == BM25T(corpus, k1=2.0).get_scores("a")
    assert BM25Index(corpus, True).get_scores("a") == BM25Index(corpus, k1=1.0).get_scores("a")
    plus = BM25Plus(corpus, 1.2, 0.75, 0.5, True)
    assert plus.get_scores("b") == BM25Plus(corpus, k1=1.2, delta=0.5, normalize=True).get_scores("b")
    assert BM25L(["x", "x"]).num_docs == 2
    assert BM25Index(("a", "b")).num_docs == 2
    with pytest.raises(TypeError, match="^argument 'normalize': 'int' object cannot be converted to 'PyBool'$"):
        BM25Index(corpus, normalize=1)
    with pytest.raises(TypeError, match="^argument 'normalize': 'NoneType' object cannot be converted to 'PyBool'$"):
        BM25Index(corpus, normalize=None)
    with pytest.raises(TypeError, match="^argument 'k1': must be real number, not NoneType$"):
        BM25Index(corpus, k1=None)
    with pytest.raises(TypeError, match=r"^BM25L.__new__\(\) got an unexpected keyword argument 'gamma'$"):
        BM25L(corpus, gamma=1)
    with pytest.raises(TypeError, match=r"^BM25Index.__new__\(\) missing 1 required positional argument: 'corpus'$"):
        BM25Index()


def test_lying_corpus_length_is_capped_and_memory_errors_surface():
    class Liar(list):
        def __len__(self):
            return 2**62

    assert BM25Index(Liar(["a", "b"])).num_docs == 2


def test_class_objects():
    assert BM25Index.__text_signature__ == "(corpus, k1=1.5, b=0.75, normalize=False)"
    assert BM25L.__text_signature__ == "(corpus, k1=1.5, b=0.75, delta=0.5, normalize=False)"
    assert BM25Plus.__text_signature__ == "(corpus, k1=1.5, b=0.75, delta=1.0, normalize=False)"
    assert BM25Index.__doc__.startswith("BM25Okapi index over a text corpus.\n\nParameters\n")
    assert BM25T.__doc__ is None
    assert BM25Index.__module__ == "velkarin"
    assert BM25Index.get_scores.__text_signature__ == "($self, query)"
    assert BM25Index.get_scores.__doc__ == "Return BM25 score for `query` against every document."
    assert BM25L.get_scores.__doc__ is None
    assert BM25L.get_top_n_rrf.__doc__ == "Reciprocal Rank Fusion of BM25 + fuzzy ranks."
    assert BM25Index.num_docs.__doc__ == "Number of documents in the index."
    methods = [name for name in vars(BM25Index) if not name.startswith("__") or name == "__reduce__"]
    assert methods[:5] == ["__reduce__", "get_scores", "get_scores_filtered", "get_top_n", "get_top_n_filtered"]
    with pytest.raises(TypeError):
        type("Sub", (BM25Index,), {})
    with pytest.raises(AttributeError):
        BM25Index(["a"]).num_docs = 3


def test_wrong_self_names_both_classes():
    # The method descriptor refuses the instance before the method runs.
    with pytest.raises(TypeError) as raised:
        BM25L.get_scores(BM25Index(["a"]), "a")
    assert "BM25L" in str(raised.value) and "BM25Index" in str(raised.value)


def test_pickle_round_trip():
    corpus = ["Caf\u00e9 au lait", "the caf\u00e9", "tea"]
    index = BM25Index(corpus, k1=1.2, b=0.5, normalize=True)
    again = pickle.loads(pickle.dumps(index))
    assert again.__reduce__() == (BM25Index, (corpus, 1.2, 0.5, True))
    for query in ["cafe", "CAF\u00c9 tea", ""]:
        assert same_floats(again.get_scores(query), index.get_scores(query))
    assert BM25Index([]).__reduce__() == (BM25Index, ([], 1.5, 0.75, False))
    with pytest.raises(TypeError):
        pickle.dumps(BM25L(corpus))


def test_explain_and_document_vector():
    index = BM25Index(["cat dog", "dog", "bird"])
    rows = index.explain("Cat cat fish dog", 1)
    idf = index.get_idf_map()
    assert rows[0] == rows[1] == ("cat", idf["cat"], 0.0, 0.0)
    assert rows[2] == ("fish", 0.0, 0.0, 0.0)
    assert rows[3] == ("dog", idf["dog"], index.get_document_vector(1)["dog"], idf["dog"] * index.get_document_vector(1)["dog"])
    assert index.explain("", 0) == []
    assert BM25Index(["..."]).get_document_vector(0) == {}
    for method, args in [(index.explain, ("x", 3)), (index.get_document_vector, (3,))]:
        with pytest.raises(IndexError, match=r"^doc_idx 3 out of range \(corpus has 3 docs\)$"):
            method(*args)
    with pytest.raises(OverflowError):
        index.get_document_vector(-1)


def test_batch_scores_in_segmenter_mode_match_single_queries():
    # Each worker tokenizes its queries with its own word breaker.
    corpus = ["Caf\u00e9 cr\u00e8me br\u00fbl\u00e9e", "\u6211\u559c\u6b22\u5403\u82f9\u679c", "th\u00e9 vert", "cafe"]
    index = BM25Index(corpus, normalize=True)
    queries = ["CAFE", "\u82f9\u679c", "th\u00e9", "", "cr\u00e8me cafe"] * 20
    assert index.get_batch_scores(queries) == [index.get_scores(q) for q in queries]


def test_errors_raised_while_iterating_pass_unchanged():
    class Failing:
        def __len__(self):
            return 3

        def __getitem__(self, i):
            raise ValueError("broken sequence")

    with pytest.raises(ValueError, match="^broken sequence$"):
        BM25Index(Failing())
    with pytest.raises(ValueError, match="^broken sequence$"):
        BM25Index(["a"]).get_scores_filtered("a", Failing())
    with pytest.raises(ValueError, match="^broken sequence$"):
        BM25Index(["a"]).get_batch_scores(Failing())


# --- differential against the literal model ---------------------------------------------------------

ODD = [0.0, -0.0, 1.0, -1.0, 0.5, 1.5, 2.0, -2.5, math.nextafter(1.0, 2.0), math.nextafter(1.0, 0.0), math.nan,
       math.inf, -math.inf, 1e308, -1e308, 5e-324, 1e-300, 1e300]
ODD_PARAM = st.sampled_from(ODD) | st.floats(allow_nan=True, allow_infinity=True)
MODEL_WORDS = ["a", "b", "A", "bb", "caf\u00e9", "CAF\u00c9", "\u03a3\u039f\u03a3", "x\u00b2", "\u0130", "\u6211\u4eec", "zz"]
SEPARATORS = [" ", ", ", "_", "\u00a0", "-"]


@st.composite
def texts(draw, max_words=6):
    words = draw(st.lists(st.sampled_from(MODEL_WORDS), max_size=max_words))
    out = ""
    for word in words:
        out += word + draw(st.sampled_from(SEPARATORS))
    return out if draw(st.booleans()) else out.strip()


# Duplicate texts and empty documents come up often from this pool.
CORPORA = st.lists(texts() | st.sampled_from(["", "...", "a", "a b a"]), max_size=9)
MASKS = st.none() | st.lists(st.booleans(), max_size=12)


def build_both(variant, corpus, k1, b, delta):
    cls = CLASSES[variant]
    has_delta = variant in ("l", "plus") and delta is not None
    native = cls(corpus, k1, b, delta) if has_delta else cls(corpus, k1, b)
    return native, model.Model(variant, corpus, k1, b, delta if has_delta else None)


@example("okapi", ["a b c d e f g h", "a"], "a", -1.0, 0.75, 0.5, None)  # a product of -0.0
@example("t", ["b", "c a c b", "c a c", "b"], "a b c", math.nextafter(1.0, 0.0), 0.75, 0.5, None)  # g = 1 band
@example("t", ["a b a", "b c", "a"], "a b", 1.0 + 2.0**-51, 0.75, 0.5, None)  # past it
@given(st.sampled_from(sorted(CLASSES)), CORPORA, texts(), ODD_PARAM, ODD_PARAM, ODD_PARAM, MASKS)
def test_index_matches_the_model(variant, corpus, query, k1, b, delta, mask):
    native, expected = build_both(variant, corpus, k1, b, delta)
    assert native.num_docs == len(corpus)
    idf = native.get_idf_map()
    assert list(idf) == list(expected.idf_map)
    assert same_floats(list(idf.values()), list(expected.idf_map.values()))
    for d in range(len(corpus)):
        vector = native.get_document_vector(d)
        assert list(vector) == list(expected.doc_term_weights[d])
        assert same_floats(list(vector.values()), list(expected.doc_term_weights[d].values()))
        rows = native.explain(query, d)
        want = expected.explain(query, d)
        assert [r[0] for r in rows] == [r[0] for r in want]
        assert same_floats([x for r in rows for x in r[1:]], [x for r in want for x in r[1:]])
    scores = expected.scores(query)
    assert same_floats(native.get_scores(query), scores)
    assert same_floats(native.get_scores_filtered(query, mask), expected.masked_scores(query, mask))
    batch = native.get_batch_scores([query, "", query + " a"])
    assert len(batch) == 3
    for got, q in zip(batch, [query, "", query + " a"]):
        assert same_floats(got, expected.scores(q))


@given(st.sampled_from(sorted(CLASSES)), CORPORA, texts(), ODD_PARAM, ODD_PARAM, MASKS, st.integers(0, 12))
def test_top_n_matches_the_model(variant, corpus, query, k1, b, mask, n):
    native, expected = build_both(variant, corpus, k1, b, None)
    assert model.same_hits(native.get_top_n_filtered(query, n, mask), expected.top_n(query, n, mask))
    assert model.same_hits(native.get_top_n(query, n), expected.top_n(query, n))


@pytest.mark.parametrize("size", [9999, 10000])
@pytest.mark.parametrize("variant, k1, b", [("okapi", -1.0, 0.75), ("l", 1e308, -2.0), ("t", 0.3, 1.0), ("plus", math.nan, 0.5)])
def test_large_corpora_match_the_model(size, variant, k1, b):
    # Both sides of the parallel threshold, with parameters that make signed zeros, overflow and NaN.
    corpus = [f"w{i % 89} w{i % 7} w{i % 7}" + (" rare" if i % 997 == 0 else "") + ("" if i % 501 else " \u03a3\u039f\u03a3")
              for i in range(size)]
    corpus[17] = ""
    native, expected = build_both(variant, corpus, k1, b, None)
    for query in ["w3 w3 rare \u03c3\u03bf\u03c2 absent", "", "absent", "w3"]:
        scores = expected.scores(query)
        assert same_floats(native.get_scores(query), scores)
        assert model.same_hits(native.get_top_n(query, 25), expected.top_n(query, 25))
    mask = [d % 3 != 0 for d in range(size - 5)]
    assert same_floats(native.get_scores_filtered("w3 rare", mask), expected.masked_scores("w3 rare", mask))


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
def test_pickle_every_protocol(protocol):
    corpus = ["Caf\u00e9 au lait", "", "the caf\u00e9", "the caf\u00e9", "\u6211\u559c\u6b22\u5403\u82f9\u679c"]
    for k1, b, normalize in [(1.2, 0.5, True), (math.nan, -0.0, False), (-1.0, math.inf, False)]:
        index = BM25Index(corpus, k1=k1, b=b, normalize=normalize)
        again = pickle.loads(pickle.dumps(index, protocol=protocol))
        assert type(again) is BM25Index and again.num_docs == len(corpus)
        cls, (corpus_again, k1_again, b_again, normalize_again) = again.__reduce__()
        assert cls is BM25Index and corpus_again == corpus and normalize_again is normalize
        assert same_floats([k1_again, b_again], [k1, b])
        for query in ["cafe", "CAF\u00c9 the", "\u82f9\u679c", ""]:
            assert same_floats(again.get_scores(query), index.get_scores(query))
    for cls in (BM25L, BM25Plus, BM25T):
        with pytest.raises(TypeError, match="cannot pickle"):
            pickle.dumps(cls(corpus), protocol=protocol)


# The index keeps its documents' texts (returned by every ranked method and pickled): each comes
# back exactly as given, empty and non-ASCII texts included, whatever its place in the corpus.
TEXTS = st.lists(st.text(st.characters(blacklist_categories=("Cs",)), max_size=12), max_size=12)


@given(TEXTS, st.text(max_size=4))
def test_documents_come_back_as_given(texts, query):
    from velkarin import HybridSearchIndex

    index = BM25Index(texts)
    assert index.__reduce__()[1][0] == texts
    assert pickle.loads(pickle.dumps(index)).__reduce__()[1][0] == texts
    hybrid = HybridSearchIndex(texts)
    assert hybrid.__reduce__()[1][0] == texts
    # Every document once: the fuzzy-only ranking lists them all.
    assert sorted(t for t, _ in index.fuzzy_only(query, len(texts))) == sorted(texts)
    scores = index.get_scores(query)
    for text, score in index.get_top_n(query, len(texts)):
        assert any(t == text and same_floats([s], [score]) for t, s in zip(texts, scores))


def test_a_large_corpus_comes_back_as_given():
    # Texts of every size up to 200,000 bytes, so that the buffer that holds them grows many times.
    texts = ["", "\u00e9t\u00e9 \U0001f600"] + [("w%d " % i) * (i % 50) for i in range(5000)] + ["x " * 100_000, ""]
    index = BM25Index(texts)
    assert index.__reduce__()[1][0] == texts
    assert index.get_top_n("x", 1) == [(texts[-2], index.get_scores("x")[-2])]


# A corpus whose length says nothing, read under an address-space limit: the document offsets
# outgrow any reservation and their growth fails partway, which must reach Python as MemoryError.
MEMORY_PROBE = """
import itertools, resource, velkarin
class Unsized:
    def __len__(self): return 0
    def __getitem__(self, i): raise IndexError
    def __iter__(self): return itertools.repeat("", 30_000_000)
with open("/proc/self/status") as status:
    vm_kib = next(int(line.split()[1]) for line in status if line.startswith("VmSize:"))
# Room for about 100 MB more: 30,000,000 offsets need 240 MB, and twice that while growing.
resource.setrlimit(resource.RLIMIT_AS, ((vm_kib + 100_000) * 1024, resource.RLIM_INFINITY))
for cls in (velkarin.BM25Index, velkarin.HybridSearchIndex):
    try:
        cls(Unsized())
    except MemoryError:
        continue
    raise SystemExit(f"{cls.__name__} did not raise MemoryError")
# The interpreter is still usable after the failed allocations.
assert [text for text, _ in velkarin.BM25Index(["a b", "b"]).get_top_n("a", 2)] == ["a b"]
print("ok")
"""


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="address-space limit via /proc and setrlimit")
@pytest.mark.skipif(UNDER_SANITIZER, reason="the sanitizer's shadow memory leaves no address-space limit to set")
def test_a_corpus_too_large_for_memory_raises_memory_error():
    done = subprocess.run([sys.executable, "-c", MEMORY_PROBE], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr[-2000:]
    assert done.stdout.strip() == "ok"


@pytest.mark.parametrize("corpus, position", [(["a", "\ud800"], 0), (["b\udfff"], 1)])
def test_a_lone_surrogate_in_the_corpus_raises(corpus, position):
    with pytest.raises(UnicodeEncodeError, match=f"in position {position}: surrogates not allowed"):
        BM25Index(corpus)


def test_reduce_hands_out_fresh_objects():
    index = BM25Index(["a", "b"])
    first = index.__reduce__()[1][0]
    first.append("c")
    assert index.__reduce__()[1][0] == ["a", "b"]
    assert index.num_docs == 2
    with pytest.raises(TypeError, match=r"takes no arguments \(1 given\)"):
        index.__reduce__(1)


@pytest.mark.parametrize(
    "call, error, message",
    [
        # The first bad argument in parameter order is the one reported.
        (lambda i: i.get_top_n_filtered(3, -1, "x"), TypeError, "^argument 'query': "),
        (lambda i: i.get_top_n_filtered("a", -1, "x"), OverflowError, None),
        (lambda i: i.get_top_n_filtered("a", None, "x"), TypeError, "^argument 'n': "),
        (lambda i: i.get_top_n_filtered("a", 1, "x"), TypeError, "^argument 'allowed': Can't extract `str` to `Vec`$"),
        (lambda i: i.get_scores_filtered(b"a", 5), TypeError, "^argument 'query': 'bytes' object cannot be converted to 'PyString'$"),
        (lambda i: i.explain(3, -1), TypeError, "^argument 'query': "),
        (lambda i: i.explain("a", -1), OverflowError, None),
        (lambda i: i.explain("a", 2.0), TypeError, "^argument 'doc_idx': "),
        (lambda i: i.explain("a", 2**64), OverflowError, None),
        (lambda i: i.explain("a", 2), IndexError, r"^doc_idx 2 out of range \(corpus has 2 docs\)$"),
        (lambda i: i.get_document_vector(2**64 - 1), IndexError, r"^doc_idx 18446744073709551615 out of range \(corpus has 2 docs\)$"),
        (lambda i: i.get_top_n_fuzzy("a", 1, None, "w"), TypeError, "^argument 'bm25_candidates': "),
        (lambda i: i.get_top_n_fuzzy("a", 1, 2, "w"), TypeError, "^argument 'fuzzy_weight': must be real number, not str$"),
        (lambda i: i.get_top_n_fuzzy("a", fuzzy_weight=2**2000), OverflowError, None),
        (lambda i: i.get_top_n_rrf("a", 1, 2, -3), OverflowError, None),
        (lambda i: i.get_top_n_rrf_filtered("a", 1, 2, None, [1]), TypeError, "^argument 'rrf_k': "),
        (lambda i: i.get_top_n_rrf_filtered("a", allowed=[True, 1]), TypeError, "^argument 'allowed': 'int' object cannot be converted to 'PyBool'$"),
        (lambda i: i.get_top_n_phrase("a", 1, None, "x"), TypeError, "^argument 'proximity_window': "),
        (lambda i: i.get_top_n_phrase("a", 1, 2, "x"), TypeError, "^argument 'phrase_boost': must be real number, not str$"),
        (lambda i: i.fuzzy_only(None, -1), TypeError, "^argument 'query': 'NoneType' object cannot be converted to 'PyString'$"),
        (lambda i: i.fuzzy_only("a", -1), OverflowError, None),
        (lambda i: i.get_batch_scores(5), TypeError, "^argument 'queries': 'int' object cannot be converted to 'Sequence'$"),
        (lambda i: i.get_top_n("\ud800"), UnicodeEncodeError, None),
        (lambda i: i.get_top_n(), TypeError, r"^BM25Index\.get_top_n\(\) missing 1 required positional argument: 'query'$"),
        (lambda i: i.explain(), TypeError, r"^BM25Index\.explain\(\) missing 2 required positional arguments: 'query' and 'doc_idx'$"),
        (lambda i: i.get_top_n_rrf_filtered("a", 1, 2, 3, None, 5), TypeError,
         r"^BM25Index\.get_top_n_rrf_filtered\(\) takes from 1 to 5 positional arguments but 6 were given$"),
        (lambda i: i.explain("a", 0, 1), TypeError, r"^BM25Index\.explain\(\) takes 2 positional arguments but 3 were given$"),
        (lambda i: i.get_scores("a", query="b"), TypeError, r"^BM25Index\.get_scores\(\) got multiple values for argument 'query'$"),
        (lambda i: i.get_top_n("a", m=1), TypeError, r"^BM25Index\.get_top_n\(\) got an unexpected keyword argument 'm'$"),
    ],
)
def test_argument_errors_in_parameter_order(call, error, message):
    with pytest.raises(error) as raised:
        call(BM25Index(["a b", "b"]))
    if message is not None:
        import re

        assert re.search(message, str(raised.value)), str(raised.value)


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"corpus": "abc", "k1": "x"}, TypeError, "^argument 'corpus': "),
        ({"corpus": ["a"], "k1": "x", "b": "y"}, TypeError, "^argument 'k1': must be real number, not str$"),
        ({"corpus": ["a"], "b": "y", "delta": "z"}, TypeError, "^argument 'b': "),
        ({"corpus": ["a"], "delta": None, "normalize": 1}, TypeError, "^argument 'delta': must be real number, not NoneType$"),
        ({"corpus": ["a"], "normalize": 1}, TypeError, "^argument 'normalize': 'int' object cannot be converted to 'PyBool'$"),
        ({"corpus": ["a", "\ud800"]}, UnicodeEncodeError, None),
        ({"corpus": ["a"], "k1": 2**2000}, OverflowError, None),
        ({"corpus": ["a"], "epsilon": 1}, TypeError, r"^BM25L\.__new__\(\) got an unexpected keyword argument 'epsilon'$"),
    ],
)
def test_constructor_errors_in_parameter_order(kwargs, error, message):
    with pytest.raises(error) as raised:
        BM25L(**kwargs)
    if message is not None:
        import re

        assert re.search(message, str(raised.value)), str(raised.value)


def test_numpy_booleans_as_flags_and_mask_elements():
    np = pytest.importorskip("numpy")
    corpus = ["Caf\u00e9", "cafe", "tea"]
    assert BM25Plus(corpus, normalize=np.True_).get_scores("cafe") == BM25Plus(corpus, normalize=True).get_scores("cafe")
    index = BM25Index(corpus)
    assert index.get_top_n_filtered("cafe tea", 5, [np.False_, np.True_]) == index.get_top_n_filtered(
        "cafe tea", 5, [False, True]
    )
    with pytest.raises(TypeError, match="^argument 'allowed': 'int64' object cannot be converted to 'PyBool'$"):
        index.get_scores_filtered("cafe", np.array([1, 0]))


SIGNATURES = {
    "get_scores": "($self, query)",
    "get_scores_filtered": "($self, query, allowed=None)",
    "get_top_n": "($self, query, n=5)",
    "get_top_n_filtered": "($self, query, n=5, allowed=None)",
    "get_batch_scores": "($self, queries)",
    "get_top_n_fuzzy": "($self, query, n=5, bm25_candidates=50, fuzzy_weight=0.3)",
    "get_top_n_rrf": "($self, query, n=5, bm25_candidates=100, rrf_k=60)",
    "get_top_n_rrf_filtered": "($self, query, n=5, bm25_candidates=100, rrf_k=60, allowed=None)",
    "fuzzy_only": "($self, query, n)",
    "get_idf_map": "($self)",
    "get_document_vector": "($self, doc_idx)",
    "explain": "($self, query, doc_idx)",
    "get_top_n_phrase": "($self, query, n=5, proximity_window=3, phrase_boost=2.0)",
}
# Documented on every class; the other methods carry their texts on BM25Index only.
EVERY_CLASS_DOCS = {
    "get_batch_scores": "BM25 scores for a batch of queries\n(the queries are scored in parallel).",
    "get_top_n_fuzzy": "BM25 + fuzzy hybrid: run BM25, take top `bm25_candidates`, then re-rank\nwith indel fuzzy similarity.",
}
INDEX_ONLY_DOCS = {
    "get_scores_filtered": "Return BM25 scores with an optional boolean mask.\nDocuments where `allowed[i]` is false get a score of 0.0.",
    "get_top_n": "Return top-N `(document, score)` pairs for `query`.",
    "get_top_n_filtered": "Return top-N with an optional allowed mask.",
    "get_top_n_rrf_filtered": "RRF with optional allowed mask.",
    "get_idf_map": "Return the IDF map: term \u2192 idf value.",
    "get_document_vector": "Return the TF-norm vector for a specific document.",
    "explain": "Per-term score breakdown for a query against a specific document.\nReturns a list of (term, idf, tf_norm, term_score).",
    "get_top_n_phrase": "BM25 scoring with phrase proximity boost.\nDocuments where query terms appear adjacent or within `window` positions\nget a multiplicative boost.",
}


@pytest.mark.parametrize("variant", sorted(CLASSES))
def test_method_tables_of_every_class(variant):
    cls = CLASSES[variant]
    methods = [name for name in vars(cls) if name in SIGNATURES or name == "__reduce__"]
    assert methods == (["__reduce__"] if cls is BM25Index else []) + list(SIGNATURES)
    for name, signature in SIGNATURES.items():
        method = getattr(cls, name)
        assert method.__text_signature__ == signature
        if name in EVERY_CLASS_DOCS:
            assert method.__doc__ == EVERY_CLASS_DOCS[name]
        elif name in INDEX_ONLY_DOCS:
            assert method.__doc__ == (INDEX_ONLY_DOCS[name] if cls is BM25Index else None)
    assert cls.fuzzy_only.__doc__ is None
    assert not hasattr(cls([]), "__dict__")
    if cls is not BM25Index:
        assert cls.__doc__ is None and cls.num_docs.__doc__ in ("", None)
        assert not hasattr(cls, "__reduce__") or cls.__reduce__ is object.__reduce__
    assert BM25Index.get_top_n_rrf.__doc__.startswith(
        "Reciprocal Rank Fusion of BM25 + fuzzy ranks.\nMore robust than linear interpolation \u2014 insensitive to score "
        "scale differences.\n"
    )
    assert BM25Index.__doc__.endswith("b : float, default 0.75\n    Length normalisation factor.")


def test_reading_texts_leaves_no_utf8_copy_on_the_callers_strings():
    # A str's size counts the UTF-8 form the interpreter caches on it once asked for.
    import sys

    texts = ["caf\u00e9 " * 50 + str(i) for i in range(3)] + ["\u6211\u4eec " * 40]
    sizes = [sys.getsizeof(t) for t in texts]
    for cls in CLASSES.values():
        index = cls(texts)
        index.get_batch_scores(texts)
    assert [sys.getsizeof(t) for t in texts] == sizes
