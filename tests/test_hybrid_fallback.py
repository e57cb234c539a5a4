"""Hybrid searches that BM25 does not match: every allowed document goes through the fuzzy and dense
channels, and the result must be the head of the full evaluation of the plain-Python search
(hybrid_reference.py), bit for bit, ties included, whatever part of the rankings the native code
works out."""

import functools
import math
import pickle
import random

import pytest
from hypothesis import given, settings, strategies as st

from _velkarin import HybridSearchIndex
from float32 import f32
from ieee import same_float
import hybrid_reference as ref

# Texts that BM25 never matches with the query below: the query holds no word character.
LETTERS = "abcé"
QUERIES = ["", "-", "§ §", "--", "- -- ", "¿?"]

ELEMENTS = (
    st.floats(-4, 4, width=32)
    | st.sampled_from([0.0, -0.0, 1.0, -1.0, 0.5])
    | st.sampled_from([math.nan, math.inf, -math.inf, 1e39, -1e39, 3e38, 1e-45])
)


@st.composite
def fallback_searches(draw):
    count = draw(st.integers(0, 40) | st.integers(120, 420))
    # Few distinct texts and rows, so that equal similarities and equal cosines are common.
    texts = draw(st.lists(st.text(LETTERS + "-§", max_size=4), min_size=1, max_size=draw(st.sampled_from([2, 6, 30]))))
    corpus = [texts[i] for i in draw(st.lists(st.integers(0, len(texts) - 1), min_size=count, max_size=count))]
    dim = draw(st.sampled_from([0, 1, 3, 8, 9, 17]))
    rows = draw(st.lists(st.lists(ELEMENTS, min_size=dim, max_size=dim), min_size=1, max_size=8))
    picks = draw(st.lists(st.integers(0, len(rows) - 1), min_size=count, max_size=count))
    with_embeddings = draw(st.sampled_from([False, True, True]))
    query_embedding = draw(st.lists(ELEMENTS, min_size=dim, max_size=dim))
    return dict(
        corpus=corpus,
        embeddings=[rows[i] for i in picks] if with_embeddings else None,
        query=draw(st.sampled_from(QUERIES)),
        query_embedding=draw(st.sampled_from([query_embedding, query_embedding, None])),
        n=draw(st.integers(0, 12) | st.integers(13, 500) | st.just(2**64 // 10 + 1)),
        rrf_k=draw(st.integers(0, 100) | st.sampled_from([2**64 - 1, 2**63, 2**53, 2**53 - 100])),
        allowed=draw(st.none() | st.lists(st.booleans(), max_size=count + 5)
                     | st.lists(st.booleans(), min_size=count, max_size=count).map(lambda a: [not x for x in a])),
    )


def expected_search(case):
    model = ref.build_bm25(case["corpus"], "bm25", 1.5, 0.75, None)
    embeddings = None if case["embeddings"] is None else [[f32(v) for v in row] for row in case["embeddings"]]
    query_embedding = None if case["query_embedding"] is None else [f32(v) for v in case["query_embedding"]]
    return ref.hybrid_search(case["corpus"], case["query"], model=model, embeddings=embeddings,
                             query_embedding=query_embedding, n=case["n"],
                             rrf_k=case["rrf_k"], bm25_candidates=0, allowed=case["allowed"])


def assert_agrees(case, index=None):
    index = index or HybridSearchIndex(case["corpus"], case["embeddings"])
    args = (case["query"], case["query_embedding"], case["n"], case["rrf_k"], 0, case["allowed"])
    try:
        expected = expected_search(case)
    except ref.QueryDimensionError as error:  # an empty embeddings list has dimension 0
        with pytest.raises(ValueError) as caught:
            index.search_filtered(*args)
        assert str(caught.value) == str(error)
        return
    results = index.search_filtered(*args)
    assert [text for text, _ in results] == [case["corpus"][d] for d, _ in expected]
    assert all(same_float(score, e) for (_, score), (_, e) in zip(results, expected)), (results, expected)
    # The documents themselves, not only their texts: the mask-free search names the same ones.
    if case["allowed"] is None:
        assert index.search(case["query"], case["query_embedding"], case["n"], case["rrf_k"], 0) == results


@pytest.fixture(autouse=True)
def memoized_similarity(monkeypatch):
    # The corpora repeat a few texts; the reference's similarity is a pure function of two strings.
    monkeypatch.setattr(ref, "indel_similarity", functools.lru_cache(maxsize=None)(ref.indel_similarity))


@settings(max_examples=300, deadline=None)
@given(fallback_searches())
def test_the_fallback_is_the_head_of_the_full_evaluation(case):
    assert_agrees(case)


@pytest.mark.parametrize(
    "count, rows, rrf_k, n",
    [
        # more than one walk part of the thread pool, cosines tied in large groups
        (70_000, [[1.0, 0.0], [0.0, 1.0], [0.6, 0.8], [math.nan, 1.0]], 60, 10),
        # every term rounds to the same value: the whole ranking is ties, decided by the lower document
        (5_000, [[1.0, 0.0], [0.5, 0.5]], 2**64 - 1, 7),
        # rank 1 adds 1.0: the best of each channel are far ahead of the rest
        (5_000, [[1.0, 0.0], [0.3, 0.9], [-1.0, 0.0]], 0, 25),
    ],
)
def test_large_fallbacks_on_the_thread_pool(count, rows, rrf_k, n):
    rnd = random.Random(count + rrf_k)
    texts = ["", "a", "-", "a-b", "§", "-§", "c-§", "é--", "§§ -"]
    case = dict(corpus=[rnd.choice(texts) for _ in range(count)],
                embeddings=[rnd.choice(rows) for _ in range(count)], query="-§ -", query_embedding=[0.8, 0.6],
                n=n, rrf_k=rrf_k, allowed=None)
    assert_agrees(case)
    case["allowed"] = [rnd.random() < 0.9 for _ in range(count - 3)]
    assert_agrees(case)
    case["query_embedding"] = None
    assert_agrees(case)


@pytest.mark.parametrize(
    "query_embedding, expected",
    [
        # the norms of the rows come from the pickled floats: the NaN row scores NaN and ranks last
        ([0.6, 0.8], [("red apple", 0.03252247488101534), ("épée", 0.032266458495966696),
                      ("green pear", 0.031754032258064516), ("", 0.03149801587301587)]),
        (None, [("red apple", 1 / 61), ("green pear", 1 / 62), ("épée", 1 / 63), ("", 1 / 64)]),
    ],
)
def test_an_index_pickled_by_an_earlier_build_searches_alike(query_embedding, expected):
    # Written by a build that kept no row norms: the constructor's arguments, nothing else.
    written = (
        b"\x80\x04\x95\xc7\x00\x00\x00\x00\x00\x00\x00\x8c\x08velkarin\x94\x8c\x11HybridSearchIndex\x94\x93\x94"
        b"(]\x94(\x8c\tred apple\x94\x8c\ngreen pear\x94\x8c\x06\xc3\xa9p\xc3\xa9e\x94\x8c\x00\x94e]\x94(]\x94"
        b"(G?\xe0\x00\x00\x00\x00\x00\x00G\xbf\xd0\x00\x00\x00\x00\x00\x00e]\x94(G\x7f\xf8\x00\x00\x00\x00\x00"
        b"\x00G?\xf0\x00\x00\x00\x00\x00\x00e]\x94(G@\x08\x00\x00\x00\x00\x00\x00G@\x10\x00\x00\x00\x00\x00\x00e"
        b"]\x94(G\x00\x00\x00\x00\x00\x00\x00\x00G\x00\x00\x00\x00\x00\x00\x00\x00eeG?\xf3333333G?\xe0\x00\x00"
        b"\x00\x00\x00\x00\x8c\x05bm25+\x94Nt\x94R\x94."
    )
    index = pickle.loads(written)
    assert index.search("zzz", query_embedding, n=4) == expected
    assert index.search("pear", query_embedding, n=4) == [("green pear", 0.04918032786885246 if query_embedding
                                                           else 2 / 61)]


@st.composite
def long_and_short_fallbacks(draw):
    # More candidates than four first heads, so that only the candidates whose length lets them reach
    # the first dense entries' similarities are scored; very long texts are refused from their length.
    count = draw(st.integers(520, 900))
    short = st.text(LETTERS + "-§", max_size=4)
    long = st.text(LETTERS + "-§ ", min_size=20, max_size=120)
    texts = draw(st.lists(short | long, min_size=2, max_size=draw(st.sampled_from([3, 10, 40]))))
    corpus = [texts[i] for i in draw(st.lists(st.integers(0, len(texts) - 1), min_size=count, max_size=count))]
    dim = draw(st.sampled_from([1, 3, 9]))
    rows = draw(st.lists(st.lists(ELEMENTS, min_size=dim, max_size=dim), min_size=1, max_size=draw(st.sampled_from([2, 8, 60]))))
    picks = draw(st.lists(st.integers(0, len(rows) - 1), min_size=count, max_size=count))
    return dict(
        corpus=corpus,
        embeddings=[rows[i] for i in picks],
        query=draw(st.sampled_from(QUERIES + ["-§-§ --§", "§" * 70])),
        query_embedding=draw(st.lists(ELEMENTS, min_size=dim, max_size=dim)),
        n=draw(st.integers(1, 12) | st.integers(60, 300)),
        rrf_k=draw(st.integers(0, 100) | st.sampled_from([2**64 - 1, 2**53])),
        allowed=draw(st.none() | st.lists(st.booleans(), min_size=count - 20, max_size=count + 5)),
    )


@settings(max_examples=40, deadline=None)
@given(long_and_short_fallbacks())
def test_the_fallback_over_long_and_short_texts_is_the_head_of_the_full_evaluation(case):
    assert_agrees(case)


def test_a_similarity_scored_under_the_floor_takes_no_rank_before_the_unscored():
    # The first dense entries all hold "-§-§-" (8/9), the floor: "--xx" (1/2) is still scored, its
    # length allowing 1, while "---" (4/7) is refused, its length allowing only 6/7. The heads grow past
    # the first depth, where "--xx" would come before every "---"; with rrf_k near 2^60 the terms of
    # many ranks round alike, so a wrong rank ties the n-th score and wins it by the lower document.
    texts = [("--xx", 200, 60), ("-§-§-", 0, 200), ("--xx", 1000, 600), ("---", 2000, 3340)]
    corpus, dense_ranks = [], []
    for text, first_rank, repeats in texts:
        corpus += [text] * repeats
        dense_ranks += range(first_rank, first_rank + repeats)
    step = 3.0 / len(corpus)
    embeddings = [[math.cos(r * step), math.sin(r * step)] for r in dense_ranks]
    case = dict(corpus=corpus, embeddings=embeddings, query="-§-§", query_embedding=[1.0, 0.0], n=100,
                rrf_k=2**60 + 127, allowed=None)
    assert_agrees(case)
