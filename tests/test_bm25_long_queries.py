"""Long queries (a paragraph or a whole document as the query) on corpora large enough for the
native selection to skip documents by score bounds: top-n, the phrase boost and rank fusion must
give exactly what the pure-Python model's full evaluation gives, texts, order and score bits, ties
included, whatever the parameters: negative ones (a product is bounded by 0.0 at least), NaN ones
(a NaN weight never ranks) and those that make some product infinite or -0.0 (no bound holds:
every document is scored)."""

import math
import random

from hypothesis import given, settings, strategies as st

import bm25_model as model
from memory_probe import UNDER_SANITIZER
from ranking_order import admit_positive, select_top_n
from velkarin import BM25Index, BM25L, BM25Plus, BM25T, HybridSearchIndex

CLASSES = {"bm25": ("okapi", BM25Index), "bm25l": ("l", BM25L), "bm25+": ("plus", BM25Plus), "bm25t": ("t", BM25T)}
K1 = [1.5, 0.0, -0.5, 1e-9, math.inf, math.nan]
B = [0.75, 0.0, 1.3, -0.4, math.nan]
DELTA = [0.5, 0.0, -0.7, math.inf, math.nan]
ABSENT = ["absent", "nowhere", "zzz"]


def examples(count):
    return min(count, settings.default.max_examples)


def corpus_and_queries(seed, size, vocabulary, max_length, query_length):
    """Zipf documents, each with its own tag so that equal texts stay apart, and long queries of
    three kinds: the words of randomly drawn documents one after another (frequent terms repeated
    many times), words of every frequency with absent ones among them, and one word over and over."""
    rng = random.Random(seed)
    words = [f"w{r}" for r in range(vocabulary)]
    weights = [1.0 / (r + 1) for r in range(vocabulary)]
    documents = [rng.choices(words, weights, k=rng.randint(0, max_length)) for _ in range(size)]
    corpus = [" ".join(tokens + [f"t{d}"]) for d, tokens in enumerate(documents)]
    from_documents = []
    while len(from_documents) < query_length:
        from_documents += documents[rng.randrange(size)] + [f"t{rng.randrange(size)}"]
    every_frequency = [rng.choice(words + ABSENT + [f"t{rng.randrange(size)}"]) for _ in range(query_length)]
    one_word = [rng.choice(words)] * rng.randint(2, query_length)
    queries = [" ".join(from_documents[:query_length]), " ".join(every_frequency), " ".join(one_word)]
    return corpus, queries, rng


def make(algorithm, corpus, k1, b, delta):
    variant, cls = CLASSES[algorithm]
    has_delta = algorithm in ("bm25l", "bm25+")
    index = cls(corpus, k1, b, delta) if has_delta else cls(corpus, k1, b)
    return index, model.Model(variant, corpus, k1, b, delta if has_delta else None)


def random_mask(rng, size):
    if rng.randrange(3) == 0:
        return None
    density = rng.choice([0.1, 0.5, 0.95])
    return [rng.random() < density for _ in range(rng.randint(0, size + 3))]


SIZES = [257, 600, 1_500]


@settings(max_examples=examples(40), deadline=None)
@given(st.integers(0, 2**32), st.sampled_from(SIZES), st.sampled_from(list(CLASSES)), st.sampled_from(K1),
       st.sampled_from(B), st.sampled_from(DELTA), st.sampled_from([5, 60, 1_000]), st.sampled_from([30, 150, 400]))
def test_top_n_of_long_queries_equals_a_full_evaluation(seed, size, algorithm, k1, b, delta, vocabulary, length):
    corpus, queries, rng = corpus_and_queries(seed, size, vocabulary, 30, length)
    index, full = make(algorithm, corpus, k1, b, delta)
    for query in queries:
        n = rng.choice([1, 3, 10, 21, 128, size - 1, size])
        mask = random_mask(rng, size)
        got = index.get_top_n_filtered(query, n, mask) if mask is not None else index.get_top_n(query, n)
        assert model.same_hits(got, full.top_n(query, n, mask)), (query[:60], n)


@settings(max_examples=examples(25), deadline=None)
@given(st.integers(0, 2**32), st.sampled_from(SIZES), st.sampled_from(list(CLASSES)), st.sampled_from(K1),
       st.sampled_from(B), st.sampled_from(DELTA), st.sampled_from([2.0, 1.0, 0.0, -1.0, 1e300, math.inf, math.nan]),
       st.sampled_from([30, 150]))
def test_phrase_of_long_queries_equals_a_full_evaluation(seed, size, algorithm, k1, b, delta, boost, length):
    corpus, queries, rng = corpus_and_queries(seed, size, 40, 20, length)
    index, full = make(algorithm, corpus, k1, b, delta)
    for query in queries:
        n = rng.choice([1, 5, 21])
        window = rng.choice([0, 1, 3])
        got = index.get_top_n_phrase(query, n, window, boost)
        assert model.same_hits(got, full.phrase(query, n, window, boost)), (query[:60], n, window)


@settings(max_examples=examples(10), deadline=None)
@given(st.integers(0, 2**32), st.sampled_from(list(CLASSES)), st.sampled_from(K1), st.sampled_from(B),
       st.sampled_from(DELTA))
def test_rank_fusion_of_long_queries_equals_a_full_evaluation(seed, algorithm, k1, b, delta):
    # Both the index's fusion and the hybrid search's BM25 channel; queries short enough for the
    # model's similarity table.
    corpus, queries, rng = corpus_and_queries(seed, 600, 200, 12, 25)
    index, full = make(algorithm, corpus, k1, b, delta)
    hybrid = HybridSearchIndex(corpus, None, k1, b, algorithm, delta if algorithm in ("bm25l", "bm25+") else None)
    for query in queries[:2]:
        n = rng.choice([1, 3])
        candidates = rng.choice([0, 5, 20])
        mask = random_mask(rng, 600)
        expected = full.rrf(query, n, candidates, 60, mask)
        assert model.same_hits(index.get_top_n_rrf_filtered(query, n, candidates, 60, mask), expected), query
        assert model.same_hits(hybrid.search_filtered(query, None, n, 60, candidates, mask), expected), query


def test_a_long_query_on_a_large_corpus_equals_get_scores():
    # Past the parallel threshold, with many documents skipped: the selection from the full score
    # list (computed term by term over every posting) is the reference here.
    size = 12_000 if UNDER_SANITIZER else 60_000
    corpus, queries, rng = corpus_and_queries(3, size, 5_000, 40, 1_000)
    index = BM25Index(corpus)
    for query in queries:
        for n in [1, 10, 100]:
            expected = [(corpus[d], s) for d, s in select_top_n(index.get_scores(query), n, admit_positive)]
            assert model.same_hits(index.get_top_n(query, n), expected), (query[:60], n)
