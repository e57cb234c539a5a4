"""Fuzzy-only ranking, fuzzy re-ranking, reciprocal rank fusion and the phrase boost."""

import functools
import math
import random

import pytest
from hypothesis import given, settings, strategies as st

import bm25_model as model
from lcs_table import indel_similarity
from ranking_order import admit_every, admit_positive, select_top_n, sort_ranked
from word_characters import plain_tokens
from velkarin import BM25Index, BM25L, BM25Plus, BM25T


TEXT = st.text(alphabet=st.sampled_from(list("abc ") + ["\u00e9", "\u4e2d"]), max_size=8)


# --- fuzzy-only ------------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "query, document, expected",
    [
        ("caf\u00e9", "cafe", 0.75),
        ("abc", "abd", 1 - 2 / 6),
        ("Abc", "abc", 1 - 2 / 6),
        ("", "", 1.0),
        ("", "abc", 0.0),
        ("xyz", "abc", 0.0),
    ],
)
def test_fuzzy_only_similarities(query, document, expected):
    assert BM25Index([document]).fuzzy_only(query, 1) == [(document, expected)]


@settings(max_examples=60)
@given(st.lists(TEXT, max_size=12), TEXT, st.integers(0, 15))
def test_fuzzy_only_matches_reference(corpus, query, n):
    expected = select_top_n([indel_similarity(query, d) for d in corpus], n, admit_every)
    assert BM25Index(corpus).fuzzy_only(query, n) == [(corpus[d], s) for d, s in expected]


# ASCII texts are scored eight (query up to 32 bytes) or four (up to 64) at a time, the rest alone:
# long texts, queries around both widths and non-ASCII texts breaking the groups.
LANE_QUERY = st.one_of(
    st.integers(0, 70).flatmap(lambda size: st.text(alphabet="abcd ", min_size=size, max_size=size)),
    st.sampled_from(["a" * 32, "ab" * 16 + "c", "abcd" * 16, "abcd" * 16 + "a", "ab\u00e9"]),
)
LANE_DOCUMENT = st.one_of(
    st.integers(0, 150).flatmap(lambda size: st.text(alphabet="abcd ", min_size=size, max_size=size)),
    st.text(alphabet=st.sampled_from(list("abcd ") + ["\u00e9"]), max_size=40),
)


@settings(max_examples=40, deadline=None)
@given(st.lists(LANE_DOCUMENT, max_size=30), LANE_QUERY)
def test_fuzzy_similarities_scored_in_groups_match_the_reference(corpus, query):
    expected = select_top_n([indel_similarity(query, d) for d in corpus], len(corpus), admit_every)
    got = BM25Index(corpus).fuzzy_only(query, len(corpus))
    assert [(text, score.hex()) for text, score in got] == [(corpus[d], s.hex()) for d, s in expected]


@settings(max_examples=25, deadline=None)
@given(st.lists(LANE_DOCUMENT, min_size=1, max_size=40), st.integers(129, 300), LANE_QUERY)
def test_fuzzy_similarities_of_more_documents_than_one_batch_match_the_reference(documents, count, query):
    """Texts are reordered by length in batches before they reach the lanes: each similarity still
    lands on its own document, over more than one batch."""
    corpus = [documents[i % len(documents)] for i in range(count)]
    expected = select_top_n([indel_similarity(query, d) for d in corpus], len(corpus), admit_every)
    got = BM25Index(corpus).fuzzy_only(query, len(corpus))
    assert [(text, score.hex()) for text, score in got] == [(corpus[d], s.hex()) for d, s in expected]


# A text of 128 bytes or more that holds a short query in order takes its similarity from the
# lengths: texts of every length around the 64-byte windows the test reads, the query's letters
# sparse enough in them that some hold it in order and some lack only its last letters.
@settings(max_examples=40, deadline=None)
@given(
    st.lists(st.integers(128, 300).flatmap(lambda size: st.text(alphabet="abcdefghijklmnop ", min_size=size,
                                                                 max_size=size)), min_size=1, max_size=12),
    st.text(alphabet="abcdefghijklmnopq", min_size=1, max_size=32),
)
def test_fuzzy_similarities_of_long_texts_holding_the_query_or_not_match_the_reference(corpus, query):
    expected = select_top_n([indel_similarity(query, d) for d in corpus], len(corpus), admit_every)
    got = BM25Index(corpus).fuzzy_only(query, len(corpus))
    assert [(text, score.hex()) for text, score in got] == [(corpus[d], s.hex()) for d, s in expected]


@pytest.mark.parametrize("length", [128, 129, 191, 192, 193, 200, 255, 256, 300])
def test_query_bytes_at_the_edges_of_the_windows_read_in_order(length):
    # The in-order test reads a text in windows of 64 bytes, the last one overlapping its predecessor
    # with the bytes already passed masked off: the query's bytes placed on and around every edge, in
    # order (the text holds the query) and out of it (the LCS decides), must give the model's bits.
    rnd = random.Random(length)
    edges = sorted({p for e in (0, 64, 128, 192, 256, length - 64, length) for p in (e - 2, e - 1, e, e + 1)
                    if 0 <= p < length})
    corpus = []
    for _ in range(120):
        text = ["-"] * length
        for byte, position in zip("abc", rnd.sample(edges, 3)):
            text[position] = byte
        corpus.append("".join(text))
    for query in ["abc", "ab", "a-c", "cba", "aabc", "abcc"]:
        expected = select_top_n([indel_similarity(query, d) for d in corpus], len(corpus), admit_every)
        got = BM25Index(corpus).fuzzy_only(query, len(corpus))
        assert [(text, score.hex()) for text, score in got] == [(corpus[d], s.hex()) for d, s in expected]


def test_fuzzy_only_large_corpus_uses_the_heap():
    corpus = [f"doc{i}" for i in range(400)] + ["doc1"]
    query = "doc1"
    expected = select_top_n([indel_similarity(query, d) for d in corpus], 3, admit_every)
    got = BM25Index(corpus).fuzzy_only(query, 3)
    assert got == [(corpus[d], s) for d, s in expected]
    assert got[:2] == [("doc1", 1.0), ("doc1", 1.0)]


def test_fuzzy_only_arguments():
    index = BM25Index(["a", "b"])
    with pytest.raises(TypeError, match=r"missing 1 required positional argument: 'n'"):
        index.fuzzy_only("a")
    assert index.fuzzy_only("a", 0) == []
    assert BM25Index([]).fuzzy_only("a", 3) == []
    assert len(index.fuzzy_only("a", 10)) == 2


# --- fuzzy re-ranking --------------------------------------------------------------------------------


def rerank_reference(index, corpus, query, n=5, candidates=50, fuzzy_weight=0.3):
    scores = index.get_scores(query)
    hits = select_top_n(scores, max(candidates, 10 * n), admit_positive)
    if not hits:
        return index.fuzzy_only(query, n)
    low, high = min(s for _, s in hits), max(s for _, s in hits)
    spread = high - low
    if spread < 1e-10:
        spread = 1e-10
    blended = [(d, (1.0 - fuzzy_weight) * ((s - low) / spread) + fuzzy_weight * indel_similarity(query, corpus[d])) for d, s in hits]
    return [(corpus[d], s) for d, s in sort_ranked(blended)[:n]]


@settings(max_examples=60)
@given(st.lists(st.lists(st.sampled_from(["ab", "b", "abc", "x"]), max_size=4).map(" ".join), max_size=10),
       st.lists(st.sampled_from(["ab", "b", "zz"]), max_size=3).map(" ".join),
       st.integers(0, 6), st.integers(0, 5), st.sampled_from([0.0, 0.3, 1.0, 2.0, -1.0]))
def test_fuzzy_rerank_matches_reference(corpus, query, n, candidates, weight):
    index = BM25Plus(corpus)
    assert index.get_top_n_fuzzy(query, n, candidates, weight) == rerank_reference(index, corpus, query, n, candidates, weight)


def test_fuzzy_rerank_cases():
    index = BM25Index(["apple pie", "banana split", "cherry"])
    assert index.get_top_n_fuzzy("pie") == [("apple pie", 0.3 * indel_similarity("pie", "apple pie"))]
    assert index.get_top_n_fuzzy("grape") == index.fuzzy_only("grape", 5)
    assert index.get_top_n_fuzzy("pie", 0) == []
    with pytest.raises(TypeError, match="^argument 'bm25_candidates': "):
        index.get_top_n_fuzzy("pie", 5, None)
    nan_weight = index.get_top_n_fuzzy("apple banana", 5, 50, math.nan)
    assert len(nan_weight) == 2 and all(math.isnan(s) for _, s in nan_weight)


# --- reciprocal rank fusion ------------------------------------------------------------------------


def rrf_reference(index, corpus, query, n=5, candidates=100, k=60, allowed=None):
    scores = index.get_scores(query)
    if allowed is not None:
        scores = [0.0 if d < len(allowed) and not allowed[d] else s for d, s in enumerate(scores)]
    hits = select_top_n(scores, max(candidates, 10 * n), admit_positive)
    if hits:
        docs = [d for d, _ in hits]
    else:
        docs = [d for d in range(len(corpus)) if allowed is None or (d < len(allowed) and allowed[d])]
    if not docs:
        return []
    fuzzy = sort_ranked([(d, indel_similarity(query, corpus[d])) for d in docs])
    acc = [0.0] * len(corpus)
    for ranking in ([d for d, _ in hits], [d for d, _ in fuzzy]):
        for p, d in enumerate(ranking):
            acc[d] = acc[d] + 1.0 / (k + p + 1)
    fused = sort_ranked([(d, acc[d]) for d in docs])
    return [(corpus[d], s) for d, s in fused[:n]]


def test_rrf_examples():
    assert BM25Index(["apple pie", "apple tart", "banana"]).get_top_n_rrf("apple pie", 3) == [
        ("apple pie", 0.03278688524590164),
        ("apple tart", 0.03225806451612903),
    ]
    assert BM25Index(["abc", "xyz"]).get_top_n_rrf("abd") == [("abc", 1 / 61), ("xyz", 1 / 62)]


def test_rrf_keeps_equal_texts_apart():
    # Each hit keeps its own document: no doubled score above 2 / (rrf_k + 1).
    assert BM25Index(["apple", "apple", "banana"]).get_top_n_rrf("apple") == [
        ("apple", 0.03278688524590164),
        ("apple", 0.03225806451612903),
    ]


def test_rrf_saturates_instead_of_wrapping():
    top = BM25Index(["abc", "xyz"]).get_top_n_rrf("abd", 5, 100, 2**64 - 1)
    assert top == [("abc", 1 / 2.0**64), ("xyz", 1 / 2.0**64)]
    assert all(math.isfinite(s) for _, s in top)
    # 10 x n saturates: the pool is every document.
    assert len(BM25Index(["a", "a b"]).get_top_n_rrf("a", 2**64 - 1)) == 2


@settings(max_examples=60)
@given(st.lists(st.lists(st.sampled_from(["ab", "b", "abc", "x"]), max_size=4).map(" ".join), max_size=10),
       st.lists(st.sampled_from(["ab", "b", "zz"]), max_size=3).map(" ".join),
       st.integers(0, 6), st.integers(0, 4), st.integers(0, 3),
       st.none() | st.lists(st.booleans(), max_size=12))
def test_rrf_matches_reference(corpus, query, n, candidates, k, allowed):
    index = BM25T(corpus)
    expected = rrf_reference(index, corpus, query, n, candidates, k, allowed)
    assert index.get_top_n_rrf_filtered(query, n, candidates, k, allowed) == expected
    if allowed is None:
        assert index.get_top_n_rrf(query, n, candidates, k) == expected


def test_rrf_filtered_edges():
    index = BM25Index(["abc", "abd", "xyz"])
    assert index.get_top_n_rrf_filtered("abc", allowed=[False, False, False]) == []
    assert index.get_top_n_rrf_filtered("qq", allowed=[True]) == [("abc", 1 / 61)]
    assert index.get_top_n_rrf("abc", 0) == []
    assert index.get_top_n_rrf("abc", rrf_k=0)[0] == ("abc", 2.0)


def test_rrf_on_many_candidates_sorts_ties_by_document():
    corpus = [f"w{i}" for i in range(30)]
    got = BM25L(corpus).get_top_n_rrf("nothing", 30)
    assert got == rrf_reference(BM25L(corpus), corpus, "nothing", 30)


# --- phrase boost ------------------------------------------------------------------------------------


def proximity(query_tokens, doc_tokens, window):
    k = len(query_tokens)
    if k == 0 or not doc_tokens:
        return 0.0
    if k == 1:
        return 1.0 if query_tokens[0] in doc_tokens else 0.0
    close = 0
    for a, b in zip(query_tokens, query_tokens[1:]):
        pa = [i for i, t in enumerate(doc_tokens) if t == a]
        pb = [i for i, t in enumerate(doc_tokens) if t == b]
        if any(abs(p - q) <= window for p in pa for q in pb):
            close += 1
    return close / (k - 1)


def phrase_reference(index, corpus, query, n=5, window=3, boost=2.0):
    scores = index.get_scores(query)
    q = plain_tokens(query)
    boosted = [(d, s * ((boost - 1.0) * proximity(q, plain_tokens(corpus[d]), window) + 1.0))
               for d, s in enumerate(scores) if s > 0]
    return [(corpus[d], s) for d, s in sort_ranked(boosted)[:n]]


@settings(max_examples=80)
@given(st.lists(st.lists(st.sampled_from(["a", "b", "c", "x"]), max_size=8).map(" ".join), max_size=8),
       st.lists(st.sampled_from(["a", "b", "c", "zz"]), max_size=4).map(" ".join),
       st.integers(0, 6), st.integers(0, 4), st.sampled_from([2.0, 1.0, 0.0, -1.0, 3.5, math.nan]))
def test_phrase_matches_reference(corpus, query, n, window, boost):
    index = BM25Index(corpus)
    assert index.get_top_n_phrase(query, n, window, boost) == phrase_reference(index, corpus, query, n, window, boost) or (
        math.isnan(boost)
        and [t for t, _ in index.get_top_n_phrase(query, n, window, boost)]
        == [t for t, _ in phrase_reference(index, corpus, query, n, window, boost)]
    )


def test_phrase_examples():
    index = BM25Index(["new york", "new a b c york", "york new", "new a b york"])
    scores = index.get_scores("new york")
    top = dict(index.get_top_n_phrase("new york"))
    assert top["new york"] == 2 * scores[0]
    assert top["york new"] == 2 * scores[2]
    assert top["new a b c york"] == scores[1]
    assert top["new a b york"] == 2 * scores[3]
    assert index.get_top_n_phrase("new york")[0][0] == "new york"
    assert index.get_top_n_phrase("new york", phrase_boost=-1.0)[-1][1] < 0
    assert index.get_top_n_phrase("", 5) == []
    assert index.get_top_n_phrase("new york", 0) == []


def test_phrase_nan_boost_sorts_last():
    index = BM25Index(["new york", "old york", "york"])
    top = index.get_top_n_phrase("york", 5, 3, math.nan)
    assert len(top) == 3 and all(math.isnan(s) for _, s in top)
    assert [t for t, _ in top] == ["new york", "old york", "york"]


def test_phrase_with_very_frequent_terms():
    # Thousands of positions per term: the proximity walk stays linear.
    document = " ".join(["a"] * 3000 + ["b"] * 3000)
    index = BM25Index([document, "a b", "a"])
    scores = index.get_scores("a b")
    assert dict(index.get_top_n_phrase("a b", 3)) == {document: 2 * scores[0], "a b": 2 * scores[1], "a": scores[2]}
    assert dict(index.get_top_n_phrase("a b", 3, 0)) == {document: scores[0], "a b": scores[1], "a": scores[2]}


def test_phrase_on_a_large_corpus_matches_reference():
    words = ["a", "b", "c", "d", "e"]
    corpus = [" ".join(words[(i * 7 + j * j) % 5] for j in range(2 + i % 9)) for i in range(10000)]
    index = BM25Index(corpus)
    for query, window in [("a b c", 1), ("c a", 0), ("e e", 3), ("a zz b", 2)]:
        got = index.get_top_n_phrase(query, 40, window)
        assert got == phrase_reference(index, corpus, query, 40, window)


# --- differential against the literal model ---------------------------------------------------------

CLASS_OF = {"okapi": BM25Index, "l": BM25L, "plus": BM25Plus, "t": BM25T}
FUSION_WORDS = ["ab", "b", "abc", "x", "AB", "caf\u00e9", "cafe", "\u4e2d\u6587", ""]
FUSION_TEXT = st.lists(st.sampled_from(FUSION_WORDS), max_size=5).map(" ".join)
FUSION_CORPUS = st.lists(FUSION_TEXT, max_size=12)
FUSION_QUERY = st.lists(st.sampled_from(["ab", "b", "cafe", "CAF\u00c9", "\u4e2d\u6587", "zz", "x"]), max_size=4).map(" ".join)
COUNTS = st.sampled_from([0, 1, 2, 5, 21, 2**64 - 1]) | st.integers(0, 30)


def both(variant, corpus, k1=1.5, b=0.75):
    return CLASS_OF[variant](corpus, k1, b), model.Model(variant, corpus, k1, b)


@settings(max_examples=80)
@given(st.sampled_from(sorted(CLASS_OF)), FUSION_CORPUS, FUSION_QUERY, COUNTS, COUNTS,
       st.sampled_from([0.0, 0.3, 1.0, 2.0, -1.0, math.inf]) | st.floats(-3, 3))
def test_fuzzy_operations_match_the_model(variant, corpus, query, n, candidates, weight):
    native, expected = both(variant, corpus)
    assert model.same_hits(native.fuzzy_only(query, n), expected.fuzzy_only(query, n))
    assert model.same_hits(native.get_top_n_fuzzy(query, n, candidates, weight),
                           expected.fuzzy_rerank(query, n, candidates, weight))


@settings(max_examples=80)
@given(st.sampled_from(sorted(CLASS_OF)), FUSION_CORPUS, FUSION_QUERY, COUNTS, COUNTS, COUNTS,
       st.none() | st.lists(st.booleans(), max_size=15))
def test_rank_fusion_matches_the_model(variant, corpus, query, n, candidates, rrf_k, mask):
    native, expected = both(variant, corpus)
    assert model.same_hits(native.get_top_n_rrf_filtered(query, n, candidates, rrf_k, mask),
                           expected.rrf(query, n, candidates, rrf_k, mask))
    assert model.same_hits(native.get_top_n_rrf(query, n, candidates, rrf_k), expected.rrf(query, n, candidates, rrf_k))


PHRASE_TEXT = st.lists(st.sampled_from(["a", "b", "c", "A", "x", "\u03a3\u039f\u03a3"]), max_size=10).map(" ".join)


@settings(max_examples=80)
@given(st.sampled_from(sorted(CLASS_OF)), st.lists(PHRASE_TEXT, max_size=25),
       st.lists(st.sampled_from(["a", "b", "c", "\u03c3\u03bf\u03c2", "zz"]), max_size=5).map(" ".join),
       COUNTS, st.sampled_from([0, 1, 2, 3, 2**64 - 1]),
       st.sampled_from([2.0, 1.0, 0.0, -1.0, 0.5, math.inf, -math.inf, math.nan]), st.sampled_from([1.5, -1.0, 0.0]))
def test_phrase_boost_matches_the_model(variant, corpus, query, n, window, boost, k1):
    native, expected = both(variant, corpus, k1)
    assert model.same_hits(native.get_top_n_phrase(query, n, window, boost), expected.phrase(query, n, window, boost))


@pytest.mark.parametrize("size", [256, 257, 300])
def test_fuzzy_only_heap_ties_match_the_model(size):
    # Many equal similarities among distinct texts: the heap's array order decides.
    corpus = [("ab", "ba", "ac", "ca", "bc", "cb", "abc")[(d * 5) % 7] + str(d % 3) for d in range(size)]
    native, expected = both("okapi", corpus)
    for n in [1, 2, 5, 20, 21, 40, size - 1, size]:
        assert model.same_hits(native.fuzzy_only("ab0", n), expected.fuzzy_only("ab0", n))


@settings(max_examples=40)
@given(st.lists(st.tuples(st.integers(0, 6), st.integers(0, 6)), min_size=3, max_size=30), st.floats(-4, 4),
       st.integers(1, 40))
def test_fuzzy_rerank_blend_in_exact_order(shape, weight, n):
    # Many distinct BM25 scores between the lowest and the highest hit: the rescaling and the blend
    # are compared bit for bit.
    corpus = [" ".join(["ab"] * hits + ["x"] * filler) for hits, filler in shape]
    native, expected = both("l", corpus)
    assert model.same_hits(native.get_top_n_fuzzy("ab x", n, 50, weight), expected.fuzzy_rerank("ab x", n, 50, weight))


# --- every document ranked by similarity, with bounds from the lengths ------------------------------

# Texts of very different lengths, so that most of them can be refused from their length alone, and
# queries whose every word holds a letter no text has, so that BM25 finds nothing.
SHORT_TEXT = st.text("ab c\u00e9", max_size=4)
LONG_TEXT = st.text("ab c\u00e9-", min_size=30, max_size=90) | st.text("\u00e9a", min_size=8, max_size=40)
NO_HIT_QUERY = st.sampled_from(["z", "az", "abz", "zz azb", "azb bza", "\u00e9z", "\u00e9\u00e9\u00e9az z",
                                "z" * 3 + "ab" * 31, "azb-z", "-"])


@st.composite
def mixed_corpora(draw):
    texts = draw(st.lists(SHORT_TEXT | LONG_TEXT, min_size=1, max_size=draw(st.sampled_from([3, 12, 40]))))
    count = draw(st.integers(1, 30) | st.integers(250, 700))
    # Equal texts at different indices tie; shorter texts first or last move the running n-th score.
    corpus = [texts[i] for i in draw(st.lists(st.integers(0, len(texts) - 1), min_size=count, max_size=count))]
    return corpus


def limits_on_ties(scores):
    """Limits whose last entry ties with the next one, and a few others."""
    ordered = sorted(scores, reverse=True)
    tied = [n for n in range(1, len(ordered)) if ordered[n - 1] == ordered[n]]
    return sorted(set(tied[:3] + tied[-2:] + [1, 10, 21, len(ordered) - 1, len(ordered)]) - {0})


@pytest.fixture(scope="module")
def memoized_model_similarity():
    # The corpora repeat a few texts; the model's similarity is a pure function of two strings.
    with pytest.MonkeyPatch.context() as patch:
        patch.setattr(model, "indel_similarity", functools.lru_cache(maxsize=None)(model.indel_similarity))
        yield


@settings(max_examples=30, deadline=None)
@given(st.sampled_from(sorted(CLASS_OF)), mixed_corpora(), NO_HIT_QUERY,
       st.sampled_from([0, 1, 60, 2**53, 2**63, 2**64 - 1]), st.data())
def test_fuzzy_rankings_without_a_hit_match_the_model(memoized_model_similarity, variant, corpus, query, rrf_k, data):
    native, expected = both(variant, corpus)
    assert expected.top_n(query, 1) == []
    scores = [model.indel_similarity(query, text) for text in corpus]
    mask = data.draw(st.none() | st.lists(st.booleans(), min_size=max(0, len(corpus) - 3), max_size=len(corpus) + 3))
    for n in limits_on_ties(scores):
        assert model.same_hits(native.fuzzy_only(query, n), expected.fuzzy_only(query, n))
        assert model.same_hits(native.get_top_n_fuzzy(query, n), expected.fuzzy_rerank(query, n))
        assert model.same_hits(native.get_top_n_rrf(query, n, 0, rrf_k), expected.rrf(query, n, 0, rrf_k))
        assert model.same_hits(native.get_top_n_rrf_filtered(query, n, 0, rrf_k, mask),
                               expected.rrf(query, n, 0, rrf_k, mask))


@pytest.mark.parametrize("count", [257, 5_000])
@pytest.mark.parametrize(
    "pool, query",
    [
        (["ab", "ba", "a b", "abab", "b" * 60, "ab " * 40, "\u00e9ab", "ba" * 25], "abz"),
        # long texts that hold the query as a subsequence score their bound without the LCS
        (["ab", "a" + "-" * 127 + "bz", "a" + "-" * 140 + "bz", "zba" + "-" * 130, "a-bz", "ba" * 70], "abz"),
        # texts of two bytes a code point: a bound from the bytes alone must not refuse them
        (["\u00e9" * 12, "\u00e9" * 11 + "a", "a\u00e9" * 6, "\u00e9 " * 30, "ab" * 20, "\u00e9\u00e9"],
         "\u00e9" * 12 + "z"),
    ],
)
def test_fuzzy_rankings_keep_equal_texts_apart_at_a_tied_limit(count, pool, query):
    # Only the short texts can reach the best scores; equal ones at many indices tie with the n-th.
    rnd = random.Random(count)
    corpus = [rnd.choice(pool) for _ in range(count)]
    native, expected = both("okapi", corpus)
    for n in [1, 3, 7, 20, 21, 64]:
        assert model.same_hits(native.fuzzy_only(query, n), expected.fuzzy_only(query, n))
        assert model.same_hits(native.get_top_n_rrf(query, n), expected.rrf(query, n))
        allowed = [rnd.random() < 0.5 for _ in range(count)]
        got = native.get_top_n_rrf_filtered(query, n, 100, 60, allowed)
        assert model.same_hits(got, expected.rrf(query, n, 100, 60, allowed))


@pytest.mark.parametrize("query", ["abz", "\u00e9" * 12 + "z"])
def test_fuzzy_rankings_across_the_parts_of_the_thread_pool(query):
    # Equal texts in every part: a part may not refuse a text whose bound equals another part's n-th
    # score, since it can still enter by its lower index.
    rnd = random.Random(7)
    pool = ["ab", "ba", "a b", "ab " * 40, "\u00e9" * 12, "a\u00e9" * 6, "\u00e9 " * 30, "\u00e9\u00e9",
            "a" + "-" * 127 + "bz", "zba" + "-" * 130]
    corpus = [rnd.choice(pool) for _ in range(140_000)]
    similarity = {text: indel_similarity(query, text) for text in pool}
    scores = [similarity[text] for text in corpus]
    index = BM25Index(corpus)
    allowed = [rnd.random() < 0.5 for _ in range(len(corpus) - 1000)]
    for n in [1, 7, 21, 64]:
        expected = [(corpus[d], s) for d, s in select_top_n(scores, n, admit_every)]
        assert model.same_hits(index.fuzzy_only(query, n), expected)
        for mask in [None, allowed]:
            documents = [d for d in range(len(corpus)) if mask is None or (d < len(mask) and mask[d])]
            ranking = sorted(documents, key=lambda d: (-scores[d], d))
            fused = sorted(((0.0 + 1.0 / (60 + r + 1), d) for r, d in enumerate(ranking)), key=lambda e: (-e[0], e[1]))
            expected = [(corpus[d], f) for f, d in fused[:n]]
            assert model.same_hits(index.get_top_n_rrf_filtered(query, n, 100, 60, mask), expected)


@pytest.mark.parametrize("count", [40, 300, 3_000])
def test_long_texts_that_hold_the_query_in_order_score_exactly(count):
    # Texts of two cache lines and more: those that hold the query as a subsequence take their
    # similarity from their length, the others go through the LCS; both must be the model's bits.
    rnd = random.Random(count)
    pool = ["a" + "-" * k + "bz" for k in range(126, 160, 3)] + ["b" * 130 + "az", "ab" + "-" * 130, "z-" * 70 + "ba"]
    corpus = [rnd.choice(pool) for _ in range(count)]
    native, expected = both("plus", corpus)
    for n in [1, 5, 21, count]:
        assert model.same_hits(native.fuzzy_only("abz", n), expected.fuzzy_only("abz", n))
        assert model.same_hits(native.get_top_n_rrf("abz", n), expected.rrf("abz", n))
