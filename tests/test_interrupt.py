"""Ctrl-C during long native calls: the KeyboardInterrupt comes soon, and the library answers
correctly afterwards."""

import pytest

from interrupt_probe import interrupt_during

# Random texts cut from one long random string: quick to make even under the sanitizers.
TEXTS = """
import random
rng = random.Random(7)
base = "".join(rng.choices("abcdefghij klmnopqrstuvwxyz", k=4_000_000))
def texts(count, low, high):
    starts = [rng.randrange(len(base) - high) for _ in range(count)]
    return [base[s:s + rng.randint(low, high)] for s in starts]
"""

CDIST = TEXTS + """
choices = texts(20_000, 10, 40)
queries = choices[:600]
long_call = lambda: v.cdist(queries, choices, "wratio", None)
small_call = lambda: v.cdist(queries[:3], choices[:4], "wratio", None)
"""

# More than 31 choices: scored on the pool with the lock released.
EXTRACT = TEXTS + """
choices = texts(150_000, 200, 400)
query = choices[7][:80]
long_call = lambda: v.extract(query, choices, "partial_ratio", None, limit=5)
small_call = lambda: v.extract(query, choices[:100], "partial_ratio", None, limit=3)
"""

# A tuple is scored on the calling thread with the lock held, read in place.
EXTRACT_TUPLE = TEXTS + """
choices = tuple(texts(150_000, 200, 400))
query = choices[7][:80]
long_call = lambda: v.extract(query, choices, "partial_ratio", None, limit=5)
small_call = lambda: v.extract(query, choices[:300], "partial_ratio", None, limit=3)
"""

# A processor of C code runs no bytecode, so the generic path has to ask for signals itself.
EXTRACT_GENERIC = TEXTS + """
choices = texts(150_000, 200, 400)
query = choices[7][:80]
long_call = lambda: v.extract(query, choices, "partial_ratio", None, processor=str.lower, limit=5)
small_call = lambda: v.extract(query, choices[:100], "partial_ratio", None, processor=str.lower, limit=3)
"""

# The library's default_process is applied natively to each choice: no call into Python at all.
EXTRACT_DEFAULT_PROCESS = TEXTS + """
choices = texts(150_000, 200, 400)
query = choices[7][:80]
long_call = lambda: v.extract(query, choices, "partial_ratio", None, processor=v.default_process, limit=5)
small_call = lambda: v.extract(query, choices[:100], "partial_ratio", None, processor=v.default_process, limit=3)
"""

BATCH_SCORES = TEXTS + """
vocabulary = sorted(set(" ".join(texts(3_000, 3, 30)).split()))
documents = [" ".join(rng.choices(vocabulary, k=12)) for _ in range(100_000)]
queries = [" ".join(rng.choices(vocabulary[:300], k=40)) for _ in range(1_000)]
index = v.BM25Index(documents)
long_call = lambda: index.get_batch_scores(queries)
small_call = lambda: [scores[:20] for scores in index.get_batch_scores(queries[:2])]
"""

# The corpus is read and indexed with the lock held, document after document.
BM25_BUILD = TEXTS + """
vocabulary = sorted(set(" ".join(texts(3_000, 3, 30)).split())) + ["\u00e9t\u00e9", "\u65e5\u672c"]
documents = [" ".join(rng.choices(vocabulary, k=8)) for _ in range(400_000)] * 8
long_call = lambda: v.BM25Index(documents)
small_call = lambda: v.BM25Index(documents[:50]).get_top_n(documents[7], 3)
"""

COSINE = """
import numpy as np
rng = np.random.default_rng(7)
a = rng.standard_normal((800, 64)).astype(np.float32)
b = rng.standard_normal((100_000, 64)).astype(np.float32)
long_call = lambda: v.cosine_similarity_matrix(a, b)
small_call = lambda: v.cosine_similarity_matrix(a[:2], b[:3])
"""

# The interrupted joiner itself answers afterwards, for a pair of its small arrays.
JOIN = TEXTS + """
import numpy as np
vectors = np.random.default_rng(7).standard_normal((105_000, 64)).astype(np.float32)
vocabulary = sorted(set(" ".join(texts(2_000, 3, 30)).split()))
joiner = v.MultiJoiner()
joiner.add_array("src", texts=[" ".join(rng.choices(vocabulary, k=4)) for _ in range(5_000)], dense=vectors[:5_000])
joiner.add_array("tgt", texts=[" ".join(rng.choices(vocabulary, k=4)) for _ in range(100_000)], dense=vectors[5_000:])
joiner.add_array("few", texts=["alpha beta", "gamma"], dense=vectors[:2])
joiner.add_array("other", texts=["beta alpha", "gamma delta", "epsilon"], dense=vectors[2:5])
long_call = lambda: joiner.join_pair("src", "tgt", n=5)
small_call = lambda: joiner.join_pair("few", "other", n=2)
"""


@pytest.mark.parametrize(
    "setup",
    [
        pytest.param(CDIST, id="cdist"),
        pytest.param(EXTRACT, id="extract on the pool"),
        pytest.param(EXTRACT_TUPLE, id="extract over a tuple"),
        pytest.param(EXTRACT_GENERIC, id="extract with a C processor"),
        pytest.param(EXTRACT_DEFAULT_PROCESS, id="extract with the library's default_process"),
        pytest.param(BM25_BUILD, id="BM25Index construction"),
        pytest.param(BATCH_SCORES, id="get_batch_scores", marks=pytest.mark.slow),
        pytest.param(COSINE, id="cosine_similarity_matrix", marks=pytest.mark.slow),
        pytest.param(JOIN, id="join_pair with dense vectors", marks=pytest.mark.slow),
    ],
)
def test_sigint_raises_soon_and_the_library_answers_afterwards(setup):
    # Each call is sized to run for several seconds without the signal.
    latency, same_after, report = interrupt_during(setup)
    assert latency is not None, f"the call ended without KeyboardInterrupt: {report}"
    assert latency < 2.0, report
    assert same_after, report
