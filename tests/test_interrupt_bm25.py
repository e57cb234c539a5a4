"""Ctrl-C during BM25 rankings and whole-corpus scores of long queries: the KeyboardInterrupt comes
soon, and the index answers as before afterwards."""

import random
import signal

import pytest

from _velkarin import BM25Index
from interrupt_probe import RAISE_WORK, interrupt_across, interrupt_during

# Documents of a few words out of a few thousand, and queries of thousands of them: each document
# holds query terms, and a large n keeps nearly every one of them in reach of the ranking.
CORPUS = """
import random
rng = random.Random(7)
vocabulary = sorted({"".join(rng.choices("abcdefghijklmnop", k=rng.randint(3, 8))) for _ in range(4_000)})
documents = [" ".join(rng.choices(vocabulary, k=LENGTH)) for _ in range(300_000)]
index = v.BM25Index(documents, ARGUMENTS)
small_call = lambda: index.get_top_n(documents[7], 3)
"""

PLAIN = CORPUS.replace("LENGTH", "12").replace(", ARGUMENTS", "")

TOP_N = PLAIN + """
query = " ".join(rng.choices(vocabulary, k=40_000))
long_call = lambda: index.get_top_n(query, 250_000)
"""

PHRASE = PLAIN + """
query = " ".join(rng.choices(vocabulary, k=2_000))
long_call = lambda: index.get_top_n_phrase(query, 250_000)
"""

# With k1 = -1 a term met once in a document longer than the average weighs -0.0, and every
# document is scored by its own search per query token, on the pool's workers too.
NEGATIVE_ZERO = CORPUS.replace("LENGTH", "rng.randint(6, 18)").replace("ARGUMENTS", "k1=-1.0") + """
query = " ".join(rng.choices(vocabulary, k=2_000))
long_call = lambda: index.get_top_n(query, 10)
"""


@pytest.mark.parametrize("setup", [pytest.param(TOP_N, id="get_top_n"), pytest.param(PHRASE, id="get_top_n_phrase"),
                                   pytest.param(NEGATIVE_ZERO, id="get_top_n_scored_document_by_document")])
def test_sigint_during_a_long_query_raises_soon_and_the_index_answers_afterwards(setup):
    work, same_after, report = interrupt_during(setup)
    assert work is not None, f"the call ended without KeyboardInterrupt: {report}"
    assert work < RAISE_WORK, (work, report)
    assert same_after, report


# A Zipf corpus of short documents and a query of 100,000 words drawn evenly from its vocabulary (some
# 43,000 distinct words): every window of the ranking's walk plans over all of them and reads their
# postings, while few documents come near the best ten; the query's tokens, term lookups and
# per-term set-up come first. numpy draws it in about a second.
ZIPF = """
import numpy as np
rng = np.random.default_rng(7)
words = np.array([f"w{i}" for i in range(50_000)], dtype=object)
weights = 1.0 / np.arange(1, len(words) + 1) ** 1.07
law = weights / weights.sum()
tokens = words[rng.choice(len(words), size=400_000 * 10, p=law)]
documents = [" ".join(tokens[i * 10:(i + 1) * 10]) for i in range(400_000)]
query = " ".join(words[rng.choice(len(words), size=100_000)])
"""

LONG_TOP_N = ZIPF + """
index = v.BM25Index(documents)
small_call = lambda: index.get_top_n(documents[7], 3)
long_call = lambda: index.get_top_n(query, 10)
"""

LONG_HYBRID_FILTERED = ZIPF + """
index = v.HybridSearchIndex(documents)
allowed = [d % 3 != 0 for d in range(len(documents))]
small_call = lambda: index.search_filtered(documents[7], n=3, allowed=allowed)
long_call = lambda: index.search_filtered(query, n=10, allowed=allowed)
"""

# Whole-corpus scores: the corpus is scored in parts on the pool, and the pool's workers give up
# their parts once the calling thread's stop has cancelled the loop.
def zipf_setup(vocabulary, documents, words_per_document, query_words):
    """A Zipf corpus and a query of tokens drawn from it: the query's frequent terms repeat thousands
    of times, and each of their tokens adds to most documents' sums."""
    return f"""
import numpy as np
rng = np.random.default_rng(7)
words = np.array([f"w{{i}}" for i in range({vocabulary})], dtype=object)
weights = 1.0 / np.arange(1, len(words) + 1) ** 1.07
law = weights / weights.sum()
tokens = words[rng.choice(len(words), size={documents} * {words_per_document}, p=law)]
documents = [" ".join(tokens[i * {words_per_document}:(i + 1) * {words_per_document}]) for i in range({documents})]
query = " ".join(tokens[rng.integers(0, len(tokens), {query_words})])
index = v.BM25Index(documents)
small_call = lambda: index.get_scores(documents[7])[:50]
"""


# Short documents past the parallel threshold: the corpus is scored in parts on the pool.
LARGE = zipf_setup(50_000, 200_000, 12, 30_000)
GET_SCORES = LARGE + "long_call = lambda: index.get_scores(query)\n"
BATCH = LARGE + "long_call = lambda: index.get_batch_scores([query, query, query])\n"
# A corpus scored on the calling thread (9,999 documents), whose batches run short queries side by
# side: were long ones there too, the pool's workers could take them while the calling thread, its
# own share done, had nothing to run but the wait.
SMALL_CORPUS_BATCH = (zipf_setup(300, 9_999, 100, 300_000)
                      + "long_call = lambda: index.get_batch_scores([documents[3]] * 4 + [query] * 4)\n")

# Points of the call at which the signal comes, as shares of its whole work (CPU time).
SIGNAL_POINTS = (0.1, 0.3, 0.5, 0.7)


@pytest.mark.parametrize("setup", [pytest.param(LONG_TOP_N, id="get_top_n"),
                                   pytest.param(LONG_HYBRID_FILTERED, id="hybrid_search_filtered"),
                                   pytest.param(GET_SCORES, id="get_scores"),
                                   pytest.param(BATCH, id="get_batch_scores"),
                                   pytest.param(SMALL_CORPUS_BATCH, id="get_batch_scores, small corpus")])
def test_sigint_anywhere_in_a_long_query_raises_soon(setup):
    whole, works, same_after, reports = interrupt_across(setup, SIGNAL_POINTS)
    # Answered within a short run of work: well below what is left of the call after every point.
    bound = max(0.2 * whole, 0.1)
    # Each point is placed inside the call by the work done, so each must raise.
    assert None not in works, (whole, reports)
    assert max(works) < bound, (whole, works, reports)
    assert same_after, reports


# Whole-corpus scores of three parts (4,096, 4,096 and 1,808 documents) of which only the second is
# long: the query repeats a word that only documents of that part hold. The calling thread keeps the
# first part and is soon left with no part to take, while a worker runs the long one; the signal
# comes then, and the worker gives up its part once the calling thread's stop cancels the loop.
ONE_LONG_PART = """
documents = ["a b c"] * 10_000
documents[4_096:5_296] = ["x a b"] * 1_200
index = v.BM25Index(documents)
query = " ".join(["x"] * 2_000_000)
small_call = lambda: index.get_scores(documents[4_100])[4_090:4_110]
long_call = lambda: index.get_scores(query)
"""


def test_sigint_while_a_worker_runs_the_last_long_part_raises_soon():
    whole, works, same_after, reports = interrupt_across(ONE_LONG_PART, (0.3, 0.5, 0.7))
    assert None not in works, (whole, reports)
    assert max(works) < max(0.2 * whole, 0.1), (whole, works, reports)
    assert same_after, reports


def test_a_signal_handler_that_segments_a_text_leaves_the_interrupted_query_whole():
    # The handler runs at an interruption point inside the segmentation of the long query, on the
    # same thread, and segments a text of its own.
    rng = random.Random(3)
    words = [f"wörd{i}" for i in range(500)]
    index = BM25Index([" ".join(rng.choices(words, k=8)) for _ in range(2_000)], normalize=True)
    query = " ".join(rng.choices(words, k=300_000))
    expected = index.get_top_n(query, 5)
    handled = []

    def segment_in_handler(signum, frame):
        handled.append(index.get_top_n("wörd1 wörd2 wörd3", 3))

    previous = signal.signal(signal.SIGALRM, segment_in_handler)
    signal.setitimer(signal.ITIMER_REAL, 0.01, 0.01)
    try:
        result = index.get_top_n(query, 5)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert len(handled) > 1
    assert result == expected
