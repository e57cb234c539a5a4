"""Ctrl-C during whole-corpus scores of a long query (get_scores, get_batch_scores of several long
queries): the corpus is scored in parts on the pool, and the KeyboardInterrupt comes soon wherever
the signal falls, the pool's workers giving up their parts; the index answers as before afterwards."""

import pytest

from interrupt_probe import interrupt_across

# A Zipf corpus of short documents past the parallel threshold, and a query made of the words of
# drawn documents, one after another: its frequent terms repeat thousands of times, and each of their
# tokens adds to most documents' sums.
ZIPF = """
import numpy as np
rng = np.random.default_rng(7)
words = np.array([f"w{i}" for i in range(50_000)], dtype=object)
weights = 1.0 / np.arange(1, len(words) + 1) ** 1.07
law = weights / weights.sum()
tokens = words[rng.choice(len(words), size=200_000 * 12, p=law)]
documents = [" ".join(tokens[i * 12:(i + 1) * 12]) for i in range(200_000)]
query = " ".join(tokens[rng.integers(0, len(tokens), 30_000)])
index = v.BM25Index(documents)
small_call = lambda: index.get_scores(documents[7])[:50]
"""

GET_SCORES = ZIPF + "long_call = lambda: index.get_scores(query)\n"
BATCH = ZIPF + "long_call = lambda: index.get_batch_scores([query, query, query])\n"

# A corpus scored on the calling thread (9,999 documents), whose batches run several queries side by
# side: short ones first, which the calling thread takes, then long ones that the pool's workers may
# take while the calling thread, its own share done, has nothing to run.
SMALL_CORPUS_BATCH = """
import numpy as np
rng = np.random.default_rng(7)
words = np.array([f"w{i}" for i in range(300)], dtype=object)
weights = 1.0 / np.arange(1, len(words) + 1) ** 1.07
law = weights / weights.sum()
tokens = words[rng.choice(len(words), size=9_999 * 100, p=law)]
documents = [" ".join(tokens[i * 100:(i + 1) * 100]) for i in range(9_999)]
index = v.BM25Index(documents)
short = documents[3]
long = " ".join(tokens[rng.integers(0, len(tokens), 300_000)])
small_call = lambda: index.get_scores(documents[7])[:50]
long_call = lambda: index.get_batch_scores([short] * 4 + [long] * 4)
"""

# Points of the call at which the signal comes, as shares of its uninterrupted time.
SIGNAL_POINTS = (0.1, 0.3, 0.5, 0.7)


@pytest.mark.parametrize("setup", [pytest.param(GET_SCORES, id="get_scores"),
                                   pytest.param(BATCH, id="get_batch_scores"),
                                   pytest.param(SMALL_CORPUS_BATCH, id="get_batch_scores, small corpus")])
def test_sigint_anywhere_in_whole_corpus_scores_raises_soon(setup):
    whole, latencies, same_after, reports = interrupt_across(setup, SIGNAL_POINTS)
    # Answered within 50 ms plus a short run of work; the bound, measured against the same call in
    # the same child, leaves room for a loaded machine and stays well below what is left of the call
    # after most of the points.
    bound = max(0.3 * whole, 0.25)
    assert None not in latencies, reports
    # A point the call outlived proves nothing: most signals must have come inside the call.
    points = reports[:len(SIGNAL_POINTS)]
    assert sum(not point["ran_to_end"] for point in points) > len(points) // 2, reports
    assert max(latencies) < bound, (whole, latencies, reports)
    assert same_after, reports
