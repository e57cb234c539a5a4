"""Top-n selection: collect mode, the bounded heap above 256 documents, masks and ties."""

import math

import pytest
from hypothesis import given, settings, strategies as st

import bm25_reference as ref
from velkarin import BM25Index, BM25L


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
    expected = ref.select_top_n(scores, n, lambda s: s > 0)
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
