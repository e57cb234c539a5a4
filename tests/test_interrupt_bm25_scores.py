"""Ctrl-C during whole-corpus scores of a long query (get_scores, get_batch_scores of several long
queries): the corpus is scored in parts on the pool, and the KeyboardInterrupt comes soon wherever
the signal falls, the pool's workers giving up their parts; the index answers as before afterwards."""

import pytest

from interrupt_probe import interrupt_across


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


@pytest.mark.parametrize("setup", [pytest.param(GET_SCORES, id="get_scores"),
                                   pytest.param(BATCH, id="get_batch_scores"),
                                   pytest.param(SMALL_CORPUS_BATCH, id="get_batch_scores, small corpus")])
def test_sigint_anywhere_in_whole_corpus_scores_raises_soon(setup):
    whole, works, same_after, reports = interrupt_across(setup, SIGNAL_POINTS)
    # Answered within a short run of work (what a worker's part still holds once its loop is
    # cancelled): well below what is left of the call after every point.
    bound = max(0.2 * whole, 0.1)
    # Each point is placed inside the call by the work done, so each must raise.
    assert None not in works, (whole, reports)
    assert max(works) < bound, (whole, works, reports)
    assert same_after, reports
