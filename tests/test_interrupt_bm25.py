"""Ctrl-C during BM25 rankings of long queries: the KeyboardInterrupt comes soon, and the index
answers as before afterwards."""

import pytest

from interrupt_probe import interrupt_during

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
    latency, same_after, report = interrupt_during(setup)
    assert latency is not None, f"the call ended without KeyboardInterrupt: {report}"
    assert latency < 2.0, report
    assert same_after, report
