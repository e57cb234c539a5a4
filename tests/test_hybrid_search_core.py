"""The hybrid ranking against a plain-Python search that shares nothing with the native code: its
BM25 builds, top-n heap, channels and fusion (hybrid_reference.py) on the plain tokens of
word_characters.py."""

import math
import random

import numpy as np
import pytest
from hypothesis import given, settings, strategies as st

from _velkarin import BM25Index, BM25L, BM25Plus, BM25T, HybridSearchIndex
from float32 import f32
from ieee import same_float
import hybrid_reference as ref

ALGORITHMS = ["bm25", "bm25l", "bm25+", "bm25t"]

# Words that tokenize in interesting ways: case, non-ASCII letters, the final sigma, a dotted
# capital I that lowercases to two code points, numbers of category No, separators inside words,
# marks and a circled letter that are Alphabetic without being letters.
WORDS = ["apple", "Apple", "pie", "tart", "é", "ÉTÉ", "ΣΑΣ", "x²", "½", "中文", "a_b", "İi", "ǅ", "ª", "pie-pie", "",
         "कि", "Ⓐb", "é"]
SEPARATORS = [" ", "  ", "-", "\u00a0", "§", ", "]


COMMON_WORDS = ["apple", "pie", "Apple"]  # drawn often, so that many documents match


@st.composite
def texts(draw, max_words=3):
    word = st.sampled_from(COMMON_WORDS) | st.sampled_from(WORDS)
    words = draw(st.lists(word, max_size=max_words))
    separators = draw(st.lists(st.sampled_from(SEPARATORS), min_size=len(words), max_size=len(words)))
    return "".join(w + s for w, s in zip(words, separators)).rstrip(" ") if words else ""


ELEMENTS = (
    st.floats(-4, 4, width=32)
    | st.sampled_from([0.0, -0.0, 1.0, -1.0])
    | st.sampled_from([math.nan, math.inf, -math.inf, 1e39, -1e39, 3e38, 1e-45, 1e-30])
)
PARAMETERS = st.sampled_from([1.5, 1.5, 1.5, 0.75, 0.0, 1.0, 2.0, 0.5, -0.5, 1.2, math.nan])


@st.composite
def searches(draw):
    size = draw(st.integers(0, 40))
    corpus = draw(st.lists(texts(), min_size=size, max_size=size))
    if corpus and draw(st.booleans()):
        corpus += draw(st.lists(st.sampled_from(corpus), max_size=4))  # duplicate texts
    dim = draw(st.sampled_from([0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 33, 64, 70]))
    # A few distinct rows shared out among the documents: equal cosines are common, and long rows
    # stay cheap to draw.
    rows = draw(st.lists(st.lists(ELEMENTS, min_size=dim, max_size=dim), min_size=1, max_size=5))
    row_of = st.lists(st.integers(0, len(rows) - 1), min_size=len(corpus), max_size=len(corpus))
    embeddings = draw(st.sampled_from([False, True, True]).flatmap(
        lambda present: row_of.map(lambda picks: [rows[i] for i in picks]) if present else st.none()))
    query_dim = draw(st.sampled_from([dim, dim, dim, dim + 1]))
    query_embedding = draw(st.lists(ELEMENTS, min_size=query_dim, max_size=query_dim) | st.none())
    return dict(
        corpus=corpus,
        embeddings=embeddings,
        algorithm=draw(st.sampled_from(ALGORITHMS)),
        k1=draw(PARAMETERS),
        b=draw(st.sampled_from([0.75, 0.0, 1.0, 0.3, 2.0])),
        delta=draw(st.none() | st.sampled_from([0.0, 0.3, 2.0, -1.0])),
        query=draw(st.sampled_from(corpus + corpus + ["apple", "pie apple"]) | texts(4) | st.text("apé Σ中x²", max_size=6)),
        query_embedding=query_embedding,
        n=draw(st.integers(0, 30) | st.just(2**64 // 10 + 1)),
        rrf_k=draw(st.integers(0, 100) | st.sampled_from([2**64 - 1, 2**64 - 2, 2**63])),
        bm25_candidates=draw(st.integers(0, 30)),
        allowed=draw(st.none() | st.lists(st.booleans(), max_size=32)),
    )


def expected_search(case):
    model = ref.build_bm25(case["corpus"], case["algorithm"], case["k1"], case["b"], case["delta"])
    embeddings = None if case["embeddings"] is None else [[f32(v) for v in row] for row in case["embeddings"]]
    query_embedding = None if case["query_embedding"] is None else [f32(v) for v in case["query_embedding"]]
    return ref.hybrid_search(
        case["corpus"], case["query"], model=model, embeddings=embeddings, query_embedding=query_embedding,
        n=case["n"], rrf_k=case["rrf_k"], bm25_candidates=case["bm25_candidates"], allowed=case["allowed"],
    )


def build(case):
    return HybridSearchIndex(case["corpus"], case["embeddings"], case["k1"], case["b"], case["algorithm"], case["delta"])


def run(index, case, method="search_filtered"):
    args = (case["query"], case["query_embedding"], case["n"], case["rrf_k"], case["bm25_candidates"])
    if method == "search":
        return index.search(*args)
    return index.search_filtered(*args, case["allowed"])


def assert_agrees(case, method="search_filtered"):
    index = build(case)
    try:
        expected = expected_search(case)
    except ref.QueryDimensionError as error:
        with pytest.raises(ValueError) as caught:
            run(index, case, method)
        assert str(caught.value) == str(error)
        return
    results = run(index, case, method)
    assert [text for text, _ in results] == [case["corpus"][d] for d, _ in expected]
    assert all(same_float(score, e) for (_, score), (_, e) in zip(results, expected)), (results, expected)


@settings(max_examples=400)
@given(searches())
def test_search_filtered_agrees_with_the_reference(case):
    assert_agrees(case)


@settings(max_examples=100)
@given(searches())
def test_search_agrees_with_the_reference_without_a_mask(case):
    case["allowed"] = None
    assert_agrees(case, "search")


BM25_CLASSES = {"bm25": BM25Index, "bm25l": BM25L, "bm25+": BM25Plus, "bm25t": BM25T}


@settings(max_examples=200)
@given(searches())
def test_without_embeddings_the_search_is_the_bm25_rank_fusion(case):
    # Without a dense channel the hybrid search is the two-way fusion of the BM25 classes, ties of
    # long rankings included.
    delta = {} if case["delta"] is None or case["algorithm"] in ("bm25", "bm25t") else {"delta": case["delta"]}
    bm25 = BM25_CLASSES[case["algorithm"]](case["corpus"], k1=case["k1"], b=case["b"], **delta)
    hybrid = build(case)
    args = (case["query"], case["n"], case["bm25_candidates"], case["rrf_k"])
    assert hybrid.search_filtered(case["query"], None, case["n"], case["rrf_k"], case["bm25_candidates"],
                                  case["allowed"]) == bm25.get_top_n_rrf_filtered(*args, case["allowed"])


# --- large corpora --------------------------------------------------------------------------------


def random_corpus(rnd, count, words=("alpha", "beta", "gamma", "épée", "ΣΑΣ", "x", "")):
    return [" ".join(rnd.choice(words) for _ in range(rnd.randint(0, 3))) for _ in range(count)]


@settings(max_examples=25)
@given(st.integers(0, 2**32), st.integers(257, 300), st.integers(0, 3), st.integers(0, 12),
       st.sampled_from(ALGORITHMS))
def test_heap_selected_pools_agree_with_the_reference(seed, count, n, bm25_candidates, algorithm):
    # A corpus of 257 documents or more and a pool below its size: the BM25 hits come from the
    # bounded heap, whose array order decides equal scores among up to 20 hits.
    rnd = random.Random(seed)
    case = dict(corpus=random_corpus(rnd, count), embeddings=None, algorithm=algorithm, k1=1.5, b=0.75,
                delta=None, query=rnd.choice(["alpha", "beta gamma", "x épée", "zzz", "ΣΑΣ alpha"]),
                query_embedding=None, n=n, rrf_k=60, bm25_candidates=bm25_candidates,
                allowed=rnd.choice([None, [rnd.random() < 0.7 for _ in range(rnd.randint(0, count + 5))]]))
    assert_agrees(case)


def test_heap_order_of_equal_hits_reaches_the_fused_ranking():
    # Three documents score alike; the heap keeps them in its own array order, which then becomes
    # the BM25 ranks (all three have the same text, so the fuzzy channel keeps that order).
    corpus = ["q"] * 3 + ["other"] * 300
    case = dict(corpus=corpus, embeddings=None, algorithm="bm25", k1=1.5, b=0.75, delta=None, query="q",
                query_embedding=None, n=1, rrf_k=60, bm25_candidates=2, allowed=None)
    assert_agrees(case)


@pytest.mark.parametrize("count", [2000, 2001, 2002])
@pytest.mark.parametrize("query", ["alpha", "omega"])  # every document a hit, or the fallback over all of them
def test_the_parallel_channels_agree_with_the_reference(count, query):
    rnd = random.Random(count)
    dim = 9  # one vector step and a tail
    embeddings = [[rnd.choice([math.nan, math.inf]) if rnd.random() < 0.01 else rnd.uniform(-1, 1)
                   for _ in range(dim)] for _ in range(count)]
    corpus = ["alpha " + text for text in random_corpus(rnd, count)]
    case = dict(corpus=corpus, embeddings=embeddings, algorithm="bm25+", k1=1.2, b=0.75,
                delta=None, query=query, query_embedding=[rnd.uniform(-1, 1) for _ in range(dim)], n=60,
                rrf_k=60, bm25_candidates=count, allowed=None)
    assert_agrees(case)  # 2000, 2001 or 2002 candidates
    # One document masked out: 1999, 2000 or 2001 candidates, and the longer mask's tail is ignored.
    case["allowed"] = [d != 7 for d in range(count + 3)]
    assert_agrees(case)


# Cosines are worked out sixteen rows at a time, and within blocks of a few passes a pass takes
# every second, fourth, ... row, so that its rows lie 4 KB apart: one row length for each spacing (1,
# 2, 4, 8 and 16 rows), with whole blocks, a short last pass, parts that begin past the first
# candidate (more than 2000 candidates) and masked documents, every document ranked so that each
# cosine must land on its own document.
@pytest.mark.parametrize("dim, count", [(1030, 40), (520, 80), (260, 150), (130, 300), (5, 1500), (130, 2196)])
@pytest.mark.parametrize("query", ["alpha", "omega"])  # every document a hit, or the fallback over all of them
def test_every_cosine_lands_on_its_own_document(dim, count, query):
    rnd = random.Random(dim)
    embeddings = [[rnd.uniform(-1, 1) for _ in range(dim)] for _ in range(count)]
    corpus = ["alpha " + text for text in random_corpus(rnd, count)]
    case = dict(corpus=corpus, embeddings=embeddings, algorithm="bm25", k1=1.5, b=0.75, delta=None, query=query,
                query_embedding=[rnd.uniform(-1, 1) for _ in range(dim)], n=count, rrf_k=60,
                bm25_candidates=count, allowed=None)
    assert_agrees(case)
    case["allowed"] = [rnd.random() < 0.8 for _ in range(count)]
    assert_agrees(case)


# --- fixed cases ----------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "corpus, query, expected",
    [
        # same text at 0 and 2, both hits: two entries, each with its own BM25 rank
        (["apple", "pear", "apple"], "apple", [(0, 2 / 61), (2, 2 / 62)]),
        # the BM25 pool of max(100, 10 n) takes both duplicates even when only one is asked for
        (["apple", "apple"], "apple", [(0, 2 / 61)]),
        # no hit: every document by its similarity, empty ones included
        (["", "ab", ""], "zz", [(0, 1 / 61), (1, 1 / 62), (2, 1 / 63)]),
        (["", "ab", ""], "", [(0, 1 / 61), (2, 1 / 62), (1, 1 / 63)]),  # empty against empty: 1.0
    ],
)
def test_duplicates_and_empty_documents(corpus, query, expected):
    n = 1 if len(expected) == 1 else 5
    results = HybridSearchIndex(corpus).search(query, n=n)
    assert results == [(corpus[d], s) for d, s in expected]


def test_a_huge_n_saturates_the_pool_instead_of_wrapping():
    corpus = [f"apple {'x ' * i}" for i in range(30)]
    n = 2**64 // 10 + 1  # 10 n wraps to 4
    assert HybridSearchIndex(corpus).search("apple", n=n, bm25_candidates=0) == [
        (corpus[d], s) for d, s in ref.hybrid_search(corpus, "apple", model=ref.build_bm25(corpus, "bm25", 1.5, 0.75, None),
                                                     n=30, bm25_candidates=0)
    ]


def test_embeddings_as_numpy_arrays_agree_with_lists():
    rnd = np.random.default_rng(5)
    corpus = ["apple pie", "apple", "pie", "tart apple", "apple apple"]
    rows = rnd.standard_normal((5, 12)).astype(np.float32)
    query = rnd.standard_normal(12).astype(np.float32)
    index = HybridSearchIndex(corpus, rows)
    assert index.search("apple", query) == HybridSearchIndex(corpus, rows.tolist()).search("apple", query.tolist())


def test_dense_sums_run_in_index_order_in_float32():
    # Row 1 summed in index order gives exactly the dot product and norm of row 0 (1 + 2**-24 rounds
    # back to 1 twice), so the two cosines tie and candidate order decides; summed from the other end
    # the small terms would count and put document 1 first.
    corpus = ["x b", "x a"]
    embeddings = [[1.0, 0.0, 0.0], [1.0, 2.0**-24, 2.0**-24]]
    third = 1 / 61 + 1 / 61 + 1 / 61
    assert HybridSearchIndex(corpus, embeddings).search("x", [1.0, 1.0, 1.0]) == [
        ("x b", third),
        ("x a", 3 / 62),
    ]


def test_equal_scores_beyond_twenty_candidates_go_by_the_lower_document():
    # 21 hits; several share a similarity while their BM25 ranks differ. Beyond 20 entries equal
    # scores are ordered by document, as the BM25 classes' fusion orders them.
    corpus = ["b b", "b b a", "b q a", "b", "q q c", "q c c b", "q a a c", "q b c", "q c", "c q b b", "a a b",
              "c q", "c b b c", "b q q", "b b q c", "a q a", "c c q a", "a q", "c q q", "c", "c a q", "c b",
              "b a a c", "q b c b", "q c c c", "b q b b", "q", "b a", "a q c a", "c b c c", "q q c q"]
    expected = [("q", 0.03177805800756621), ("q q c", 0.03128054740957967), ("q c", 0.03128054740957967),
                ("c q", 0.030798389007344232), ("b q q", 0.03057889822595705)]
    assert HybridSearchIndex(corpus).search("q") == expected == BM25Index(corpus).get_top_n_rrf("q")
    model = ref.build_bm25(corpus, "bm25", 1.5, 0.75, None)
    assert [(corpus[d], s) for d, s in ref.hybrid_search(corpus, "q", model=model)] == expected
