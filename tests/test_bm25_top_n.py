"""Top-n selection: collect mode, the bounded heap above 256 documents, masks and ties."""

import math

import pytest
from hypothesis import given, settings, strategies as st

import bm25_model as model
from ranking_order import admit_positive, select_top_n
from velkarin import BM25Index, BM25L, BM25Plus


def corpus_with_scores(levels, size):
    """Documents whose BM25 score for the query "q" rises with the count of q; "z" elsewhere."""
    return [" ".join(["q"] * level + ["z"] * (4 - level)) if level else "z" for level in levels] + ["z"] * (
        size - len(levels)
    )


def test_heap_tie_example_by_document():
    for size, expected in [(257, [2, 0]), (256, [0, 2])]:
        corpus = corpus_with_scores([2, 1, 2], size)
        # Distinguishable texts with the same scores: the q count fixes the score, a tag the document.
        corpus = [text + f" tag{d}" for d, text in enumerate(corpus)]
        top = BM25Index(corpus).get_top_n("q", 2)
        assert [int(text.rsplit("tag", 1)[1]) for text, _ in top] == expected


@settings(max_examples=25)
@given(st.lists(st.integers(0, 4), min_size=250, max_size=300), st.integers(0, 40))
def test_top_n_matches_reference(levels, n):
    corpus = [" ".join(["q"] * level + ["z"] * (4 - level)) + f" t{d}" for d, level in enumerate(levels)]
    index = BM25Index(corpus)
    scores = index.get_scores("q")
    expected = select_top_n(scores, n, admit_positive)
    got = index.get_top_n("q", n)
    assert [(corpus[d], s) for d, s in expected] == got


def test_edge_cases():
    index = BM25Index(["a", "a b", "b"])
    assert index.get_top_n("a", 0) == []
    assert index.get_top_n("") == []
    assert index.get_top_n("zz") == []
    assert [t for t, _ in index.get_top_n("a", 10)] == ["a", "a b"]
    assert index.get_top_n_filtered("a b", 5, [False, False, False]) == []
    assert [t for t, _ in index.get_top_n_filtered("a b", 5, [False])] == ["a b", "b"]
    with pytest.raises(OverflowError):
        index.get_top_n("a", -1)
    with pytest.raises(TypeError, match="^argument 'n': "):
        index.get_top_n("a", None)
    with pytest.raises(TypeError, match="^argument 'query': 'int' object cannot be converted to 'PyString'$"):
        index.get_top_n(3)


def test_nan_scores_are_never_returned():
    # b = nan poisons every weight: no document has a positive score.
    index = BM25L(["a b", "a"], 1.5, math.nan)
    assert all(math.isnan(s) for s in index.get_scores("a"))
    assert index.get_top_n("a") == []


@pytest.mark.parametrize("size", [256, 257, 10000])
def test_n_of_one_gives_the_best_document(size):
    corpus = ["filler"] * size
    corpus[size // 2] = "needle needle"
    corpus[size // 3] = "needle filler"
    assert BM25Index(corpus).get_top_n("needle", 1)[0][0] == "needle needle"


# --- the heap slot by slot, against the literal model --------------------------------------------


def tagged_corpus(levels):
    """Every document five tokens long, so that its score for "q" depends on its count of q alone;
    a tag per document tells equal scores apart."""
    return [" ".join(["q"] * level + ["z"] * (4 - level) + [f"t{d}"]) for d, level in enumerate(levels)]


@settings(max_examples=60)
@given(st.sampled_from([255, 256, 257, 258, 300]), st.data())
def test_heap_and_collect_modes_match_the_model(size, data):
    levels = data.draw(st.lists(st.integers(0, 3), min_size=size, max_size=size))
    n = data.draw(st.sampled_from([0, 1, 2, 3, 19, 20, 21, 22, size - 1, size, size + 1]) | st.integers(0, 60))
    mask = data.draw(st.none() | st.lists(st.booleans(), max_size=size + 5))
    corpus = tagged_corpus(levels)
    native = BM25Index(corpus)
    expected = model.Model("okapi", corpus)
    assert model.same_hits(native.get_top_n_filtered("q", n, mask), expected.top_n("q", n, mask))


@pytest.mark.parametrize("size", [9999, 10000])
def test_heap_on_parallel_scores(size):
    levels = [(d * 7919) % 4 for d in range(size)]
    corpus = tagged_corpus(levels)
    native = BM25Plus(corpus)
    expected = model.Model("plus", corpus)
    for n in [1, 20, 21, 500]:
        assert model.same_hits(native.get_top_n("q z", n), expected.top_n("q z", n))


def test_heap_keeps_array_order_of_ties():
    # A heap of three: the later ties go where the sift leaves them, not in document order.
    levels = [1, 2, 1, 2, 3, 1, 2] + [0] * 250
    corpus = tagged_corpus(levels)
    got = [text.split()[-1] for text, _ in BM25Index(corpus).get_top_n("q", 3)]
    assert got == [text.split()[-1] for text, _ in model.Model("okapi", corpus).top_n("q", 3)]
    assert got == ["t4", "t3", "t1"]
    assert [text.split()[-1] for text, _ in BM25Index(corpus[:256]).get_top_n("q", 3)] == ["t4", "t1", "t3"]


@settings(max_examples=20, deadline=None)
@given(st.sampled_from([4097, 9000, 10000, 12289]), st.data())
def test_few_hits_spread_over_a_large_corpus(size, data):
    # Most documents hold no query term; the hits, with many equal scores, fall in scattered places.
    hits = data.draw(st.dictionaries(st.integers(0, size - 1), st.integers(1, 3), max_size=60))
    n = data.draw(st.sampled_from([1, 2, 3, 5, 20, 21, 40]))
    mask = data.draw(st.none() | st.lists(st.booleans(), max_size=size + 3).map(lambda m: m * (size // max(len(m), 1) + 1)))
    levels = [hits.get(d, 0) for d in range(size)]
    index = BM25Index(tagged_corpus(levels))
    scores = index.get_scores("q")
    if mask is not None:
        scores = [0.0 if d < len(mask) and not mask[d] else s for d, s in enumerate(scores)]
    expected = select_top_n(scores, n, admit_positive)
    got = index.get_top_n_filtered("q", n, mask) if mask is not None else index.get_top_n("q", n)
    assert [(f"t{d}", s) for d, s in expected] == [(text.rsplit(" ", 1)[1], s) for text, s in got]
