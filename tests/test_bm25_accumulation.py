"""Whole-corpus scores of long queries (get_scores, get_scores_filtered, get_batch_scores), which the
index sums term by term over ranges of documents (a repeated frequent term as a column of products,
a repeated rare one as a list): every score must have the bits of the pure-Python model's sum over
the query tokens in query order, whatever the variant and parameters (those giving -0.0 products
take the per-document road), and whether the corpus is scored on the calling thread or in parts on
the pool."""

import math
import random

import pytest
from hypothesis import given, settings, strategies as st

import bm25_model as model
from ieee import same_float
from memory_probe import UNDER_SANITIZER
from velkarin import BM25Index, BM25L, BM25Plus, BM25T

CLASSES = {"bm25": ("okapi", BM25Index), "bm25l": ("l", BM25L), "bm25+": ("plus", BM25Plus), "bm25t": ("t", BM25T)}
# -1.0 with b 0.0 makes Okapi's weight 0.0 / negative = -0.0: the per-document road.
K1 = [1.5, 0.0, -1.0, -0.5, 1e-9, math.inf, math.nan]
B = [0.75, 0.0, 1.3, -0.4, math.nan]
DELTA = [0.5, 0.0, -0.7, math.inf, math.nan]


def examples(count):
    return min(count, settings.default.max_examples)


def same_scores(got, expected):
    return len(got) == len(expected) and all(same_float(g, e) for g, e in zip(got, expected))


def zipf_corpus(rng, size, vocabulary, max_length):
    words = [f"w{r}" for r in range(vocabulary)]
    weights = [1.0 / (r + 1) for r in range(vocabulary)]
    return words, [" ".join(rng.choices(words, weights, k=rng.randint(0, max_length))) for _ in range(size)]


def long_queries(rng, corpus, words, length):
    """The words of drawn documents one after another (frequent terms many times over, so that
    they are kept as columns), every frequency with unknown words, one word over and over."""
    drawn = []
    while len(drawn) < length:
        drawn += (rng.choice(corpus) or "w0").split()
    mixed = [rng.choice(words + ["absent", "zzz"]) for _ in range(length)]
    return [" ".join(drawn[:length]), " ".join(mixed), " ".join([words[0]] * length), ""]


def make(algorithm, corpus, k1, b, delta):
    variant, cls = CLASSES[algorithm]
    has_delta = algorithm in ("bm25l", "bm25+")
    index = cls(corpus, k1, b, delta) if has_delta else cls(corpus, k1, b)
    return index, model.Model(variant, corpus, k1, b, delta if has_delta else None)


@settings(max_examples=examples(40), deadline=None)
@given(st.integers(0, 2**32), st.sampled_from([1, 40, 600, 3_000]), st.sampled_from(list(CLASSES)),
       st.sampled_from(K1), st.sampled_from(B), st.sampled_from(DELTA), st.sampled_from([3, 50, 800]),
       st.sampled_from([20, 300]))
def test_scores_of_long_queries_equal_the_sum_in_query_order(seed, size, algorithm, k1, b, delta, vocabulary, length):
    rng = random.Random(seed)
    words, corpus = zipf_corpus(rng, size, vocabulary, 30)
    index, full = make(algorithm, corpus, k1, b, delta)
    queries = long_queries(rng, corpus, words, length)
    batch = index.get_batch_scores(queries)
    for query, scores in zip(queries, batch):
        expected = full.scores(query)
        assert same_scores(index.get_scores(query), expected), query[:60]
        assert same_scores(scores, expected), query[:60]
        mask = [rng.random() < 0.5 for _ in range(rng.randint(0, size + 3))]
        assert same_scores(index.get_scores_filtered(query, mask), full.masked_scores(query, mask)), query[:60]


@pytest.mark.parametrize("k1, b", [(1.5, 0.75), (-1.0, 0.0)], ids=["accumulated", "-0.0 products, one by one"])
def test_a_long_query_on_a_corpus_scored_in_parts_equals_the_sum_in_query_order(k1, b):
    # Above the parallel threshold (10,000 documents), in parts on the pool; a batch of several
    # queries scores them in turn.
    rng = random.Random(5)
    size = 10_001 if UNDER_SANITIZER else 24_000
    words, corpus = zipf_corpus(rng, size, 2_000, 25)
    index, full = make("bm25", corpus, k1, b, None)
    queries = long_queries(rng, corpus, words, 200)[:2]
    for query, scores in zip(queries, index.get_batch_scores(queries)):
        expected = full.scores(query)
        assert same_scores(scores, expected)
        assert same_scores(index.get_scores(query), expected)


def test_a_batch_mixing_long_and_short_queries_on_a_small_corpus_keeps_each_querys_scores():
    # Below the parallel threshold the short queries run side by side and a long one (here some
    # 250,000 bytes over 3,000 documents) alone on the calling thread: each vector is the query's
    # own, in input order.
    rng = random.Random(11)
    words, corpus = zipf_corpus(rng, 3_000, 400, 25)
    index = BM25Index(corpus)
    long = long_queries(rng, corpus, words, 60_000)[0]
    queries = [long, "w0 w1", "", long[: len(long) // 2], "w3 absent w3", long]
    batch = index.get_batch_scores(queries)
    assert len(batch) == len(queries)
    for query, scores in zip(queries, batch):
        assert same_scores(scores, index.get_scores(query)), query[:60]
