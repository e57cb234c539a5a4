"""Ranked BM25 results on larger corpora, where the native selection walks only the postings of the
query terms and skips documents by score bounds: every result must be exactly what a full
evaluation gives (the per-document scores of `get_scores`, selected by the heap and sort of
ranking_order), texts, order and score bits, ties included."""

import math
import random

import pytest
from hypothesis import given, settings, strategies as st

import bm25_model as model
import bm25_reference as ref
from ieee import same_floats
from memory_probe import UNDER_SANITIZER
from ranking_order import admit_positive, select_top_n
from test_bm25_fusion import phrase_reference, rerank_reference, rrf_reference
from velkarin import BM25Index, BM25L, BM25Plus, BM25T, HybridSearchIndex

CLASSES = {"bm25": BM25Index, "bm25l": BM25L, "bm25+": BM25Plus, "bm25t": BM25T}
K1 = [1.5, 0.0, -0.5, 3.0, 1e-9, math.inf, math.nan]
B = [0.75, 0.0, 1.0, 1.3, -0.4, math.nan]
DELTA = [0.5, 1.0, 0.0, -0.7, -2.0, math.inf, -math.inf, math.nan]


def zipf_corpus(seed, size, vocabulary, max_length):
    """Documents of Zipf-drawn words (many equal scores among short documents), each ending in its
    own tag so that equal texts stay apart; the queries draw from the same words."""
    rng = random.Random(seed)
    words = [f"w{r}" for r in range(vocabulary)]
    weights = [1.0 / (r + 1) for r in range(vocabulary)]
    corpus = [" ".join(rng.choices(words, weights, k=rng.randint(0, max_length)) + [f"t{d}"]) for d in range(size)]
    queries = [" ".join(rng.choices(words + ["absent"], weights + [0.5], k=rng.randint(0, 5))) for _ in range(6)]
    return corpus, queries, rng


def make_index(algorithm, corpus, k1, b, delta):
    if algorithm in ("bm25l", "bm25+"):
        return CLASSES[algorithm](corpus, k1, b, delta)
    return CLASSES[algorithm](corpus, k1, b)


def masked(scores, mask):
    if mask is None:
        return scores
    return [0.0 if d < len(mask) and not mask[d] else s for d, s in enumerate(scores)]


def expected_top_n(index, corpus, query, n, mask):
    chosen = select_top_n(masked(index.get_scores(query), mask), n, admit_positive)
    return [(corpus[d], s) for d, s in chosen]


def random_mask(rng, size):
    kind = rng.randrange(4)
    if kind == 0:
        return None
    density = rng.choice([0.1, 0.5, 0.95])
    return [rng.random() < density for _ in range(rng.randint(0, size + 3))]


SIZES = [257, 300, 1_000, 3_000, 12_000]
# Under the sanitizers every call is many times slower: fewer examples (the profile's count) and a
# large corpus just past the parallel threshold; the Release run keeps the full sizes.
LARGE_CORPUS = 12_000 if UNDER_SANITIZER else 50_000


def examples(count):
    return min(count, settings.default.max_examples)

NS = [0, 1, 2, 3, 10, 19, 20, 21, 50, 127, 128, 129, 300]


@settings(max_examples=examples(60), deadline=None)
@given(st.integers(0, 2**32), st.sampled_from(SIZES), st.sampled_from(list(CLASSES)), st.sampled_from(K1),
       st.sampled_from(B), st.sampled_from(DELTA), st.sampled_from([3, 40, 2_000]), st.sampled_from([4, 30]))
def test_top_n_equals_a_full_evaluation(seed, size, algorithm, k1, b, delta, vocabulary, max_length):
    corpus, queries, rng = zipf_corpus(seed, size, vocabulary, max_length)
    index = make_index(algorithm, corpus, k1, b, delta)
    for query in queries:
        n = rng.choice(NS + [size - 1, size, size + 1])
        mask = random_mask(rng, size)
        got = index.get_top_n_filtered(query, n, mask) if mask is not None else index.get_top_n(query, n)
        assert model.same_hits(got, expected_top_n(index, corpus, query, n, mask)), (query, n)


@pytest.mark.parametrize("algorithm", list(CLASSES))
@pytest.mark.parametrize("seed", [1, 2])
def test_top_n_on_a_large_corpus(algorithm, seed):
    corpus, queries, rng = zipf_corpus(seed, LARGE_CORPUS, 5_000, 40)
    index = make_index(algorithm, corpus, 1.2, 0.75, 0.5)
    for query in queries + ["w0", "w0 w1", "w0 w0 w3", "w4000"]:
        for n in [1, 10, 20, 21, 128, 1000]:
            mask = random_mask(rng, LARGE_CORPUS)
            got = index.get_top_n_filtered(query, n, mask) if mask is not None else index.get_top_n(query, n)
            assert model.same_hits(got, expected_top_n(index, corpus, query, n, mask)), (query, n)


def rare_term_corpus(seed, size):
    """Documents of frequent filler words, each with its own tag, and rare words r0..r39 planted in
    1 to 8 documents each (r0 in one) of a pool of 100 spread over the corpus, so that rare words
    meet: queries of tags and rare words hold only a few postings in every few thousand
    documents."""
    rng = random.Random(seed)
    fillers = [f"f{r}" for r in range(200)]
    documents = [rng.choices(fillers, k=rng.randint(1, 12)) for _ in range(size)]
    pool = rng.sample(range(size), 100)
    for r in range(40):
        for d in rng.sample(pool, 1 + r * 7 // 39):
            documents[d].insert(rng.randint(0, len(documents[d])), f"r{r}")
    return [" ".join(words + [f"t{d}"]) for d, words in enumerate(documents)], rng


@pytest.mark.parametrize("algorithm", list(CLASSES))
def test_rare_term_queries_equal_a_full_evaluation(algorithm):
    # Queries of a few rare terms are walked one document at a time: several terms, repeated
    # terms, terms that lag behind once the ranking is full (n of 1 or 2 among terms held once and
    # eight times), masks, and the fusions and phrase boost that walk the same way.
    size = 12_000 if UNDER_SANITIZER else 40_000
    corpus, rng = rare_term_corpus(7, size)
    index = make_index(algorithm, corpus, 1.2, 0.75, 0.5)
    queries = ["r0", "r39", "r39 r39", "r39 r0", "r5 r17 r39 r5", "r39 absent r38 r0 t5", "t10 t20 t30",
               "r20 r21 r22 r23 r24 r20 r21"]
    for query in queries:
        for n in [1, 2, 3, 10, 50]:
            mask = random_mask(rng, size)
            got = index.get_top_n_filtered(query, n, mask) if mask is not None else index.get_top_n(query, n)
            assert model.same_hits(got, expected_top_n(index, corpus, query, n, mask)), (query, n)
        assert model.same_hits(index.get_top_n_phrase(query, 5, 3, 2.0),
                               phrase_reference(index, corpus, query, 5, 3, 2.0)), query
        assert model.same_hits(index.get_top_n_rrf(query, 5, 20, 60), rrf_reference(index, corpus, query, 5, 20, 60, None)), query


@pytest.mark.parametrize("postings", [127, 128, 129, 255, 256, 257, 383, 384, 385])
@pytest.mark.parametrize("n", [1, 2, 3, 20, 21])
def test_best_documents_around_block_boundaries(postings, n):
    # One term held by exactly `postings` documents of a corpus of 1,000; the best of them (the
    # shortest, so the highest weight) sit on both sides of each boundary of 128 postings, with
    # ties among them and against a second term.
    size = 1_000
    holders = sorted(random.Random(postings).sample(range(size), postings))
    best = {holders[i] for i in range(postings) if i % 128 in (0, 127) or i == postings - 1}
    corpus = [f"filler filler t{d}" for d in range(size)]
    for i, d in enumerate(holders):
        corpus[d] = f"q t{d}" if d in best else f"q filler filler filler t{d}"
    for d in range(0, size, 97):
        corpus[d] = corpus[d].replace("filler", "r", 1)
    index = BM25Index(corpus)
    for query in ["q", "q r", "r q q"]:
        assert model.same_hits(index.get_top_n(query, n), expected_top_n(index, corpus, query, n, None)), query


@settings(max_examples=examples(25), deadline=None)
@given(st.integers(0, 2**32), st.sampled_from([300, 2_000, 12_000]), st.sampled_from(list(CLASSES)),
       st.sampled_from(K1), st.sampled_from(B), st.sampled_from(DELTA))
def test_fusions_equal_a_full_evaluation(seed, size, algorithm, k1, b, delta):
    corpus, queries, rng = zipf_corpus(seed, size, 300, 12)
    index = make_index(algorithm, corpus, k1, b, delta)
    hybrid = HybridSearchIndex(corpus, None, k1, b, algorithm, delta if algorithm in ("bm25l", "bm25+") else None)
    for query in queries:
        n = rng.choice([0, 1, 3, 10, 25])
        candidates = rng.choice([0, 5, 100])
        mask = random_mask(rng, size)
        rrf = rrf_reference(index, corpus, query, n, candidates, 60, mask)
        assert model.same_hits(index.get_top_n_rrf_filtered(query, n, candidates, 60, mask), rrf), query
        assert model.same_hits(hybrid.search_filtered(query, None, n, 60, candidates, mask), rrf), query
        weight = rng.choice([0.3, 0.0, 1.0])
        assert model.same_hits(index.get_top_n_fuzzy(query, n, candidates, weight),
                               rerank_reference(index, corpus, query, n, candidates, weight)), query


@settings(max_examples=examples(30), deadline=None)
@given(st.integers(0, 2**32), st.sampled_from([300, 3_000, 12_000]), st.sampled_from(list(CLASSES)),
       st.sampled_from(K1), st.sampled_from(B), st.sampled_from(DELTA),
       st.sampled_from([2.0, 1.0, 0.0, -1.0, 3.5, 1e300, math.inf, -math.inf, math.nan]))
def test_phrase_equals_a_full_evaluation(seed, size, algorithm, k1, b, delta, boost):
    corpus, queries, rng = zipf_corpus(seed, size, 12, 10)
    index = make_index(algorithm, corpus, k1, b, delta)
    for query in queries:
        n = rng.choice([0, 1, 2, 5, 20, 21, 60])
        window = rng.choice([0, 1, 3])
        got = index.get_top_n_phrase(query, n, window, boost)
        assert model.same_hits(got, phrase_reference(index, corpus, query, n, window, boost)), (query, n, window)


FIXTURE = __import__("pathlib").Path(__file__).with_name("data") / "bm25_pickles.json"


def test_pickles_of_an_earlier_build_load_and_score_the_same():
    import base64
    import json
    import pickle

    cases = json.loads(FIXTURE.read_text(encoding="utf-8"))
    assert len(cases) == 4
    for case in cases:
        index = pickle.loads(base64.b64decode(case["pickle"]))
        for query, scores in case["scores"].items():
            assert [s.hex() for s in index.get_scores(query)] == scores, query
        for query, hits in case["top_n"].items():
            assert [[t, s.hex()] for t, s in index.get_top_n(query, 3)] == hits, query


# --- what the index stores in few bytes: long gaps, high frequencies, many terms ---------------------

VARIANTS = [("okapi", BM25Index), ("l", BM25L), ("plus", BM25Plus), ("t", BM25T)]


@pytest.mark.parametrize("variant, cls", VARIANTS)
def test_large_frequencies_gaps_and_term_numbers_score_as_the_reference(variant, cls):
    # Frequencies and document gaps of one, two and three bytes; a document of 17,000 distinct
    # words, so that term numbers need three bytes too.
    many = " ".join(f"v{i}" for i in range(17_000))
    repeated = [" ".join(["a"] * repeat + ["b"]) for repeat in (1, 127, 128, 129, 16_384, 20_000)]
    corpus = repeated + [many + " a", "b c"] + ["filler"] * 17_000 + ["a b c " * 3 + many, "c " * 300]
    index = cls(corpus)
    idf, weights = ref.build(variant, corpus)
    for query in ["a", "b c", "c a a", "v0 v16999 a", "v127 v128 v16383 v16384"]:
        assert same_floats(index.get_scores(query), ref.scores(idf, weights, query)), query
        for n in [1, 3, 8]:
            assert model.same_hits(index.get_top_n(query, n), expected_top_n(index, corpus, query, n, None)), query
    # Queries whose pairs the reference can check without comparing every pair of 20,000 positions.
    for query in ["b c", "v0 v16999 b", "v127 v128 v16383 v16384"]:
        got = index.get_top_n_phrase(query, 3, 1)
        assert model.same_hits(got, phrase_reference(index, corpus, query, 3, 1)), query
    for doc in [0, 4, 5, 6, len(corpus) - 2, len(corpus) - 1]:
        assert index.get_document_vector(doc) == weights[doc]
