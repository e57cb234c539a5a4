"""Ctrl-C during long native calls: the KeyboardInterrupt comes soon, and the library answers
correctly afterwards.

"Soon" is counted in work, not seconds: no thread of the child runs more than `RAISE_WORK` CPU
seconds between the signal and the KeyboardInterrupt (see interrupt_probe), so a busy machine, which
makes the child wait but not work, moves no verdict. Each long call does several times the work
before its signal."""

import pytest

from interrupt_probe import RAISE_WORK, interrupt_during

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


# Two long texts that share no affix: every pair metric below runs for seconds on them.
LONG_PAIR = """
a = "ab" * 300_000
b = "ba" * 300_000
"""


def pair_metric(call, sizes=""):
    return LONG_PAIR + sizes + f"""
long_call = lambda: {call}
small_call = lambda: ({call.replace("(a, b", '("kitten", "sitting"')}, v.levenshtein_distance("kitten", "sitting"))
"""


# The table metrics are quadratic in plain cells: shorter texts run as long.
TABLE_SIZES = """
a = "ab" * 30_000
b = "ba" * 30_000
"""

# A tree with a long string at its root: inserting or looking up another long string measures
# their distance first. The interrupted call leaves the tree as it was, down to the order of its
# listing.
BKTREE = TEXTS + """
root, long_text = texts(2, 300_000, 300_000)
tree = v.BKTree()
for text in [root] + texts(300, 3, 12):
    tree.insert(text)
listing = tree.all_values()
small_call = lambda: (tree.all_values() == listing, len(listing))
"""

BKTREE_DEDUPE = """
import random
rng = random.Random(7)
tree = v.BKTree()
for _ in range(300):
    tree.insert("".join(rng.choices("abcdefghijklmnopqrstuvwxyz", k=rng.randint(3, 12))))
listing = tree.all_values()
words = ["".join(rng.choices("abcdefghijklmnopqrstuvwxyz", k=rng.randint(3, 12))) for _ in range(60_000)]
long_call = lambda: tree.dedupe(words, 3)
small_call = lambda: (tree.all_values() == listing, len(listing))
"""

DEFAULT_PROCESS = """
text = "Hello W\u00f6rld \u03a3\u039f\u03a3 \u00df, " * 2_000_000
long_call = lambda: v.default_process(text)
small_call = lambda: v.default_process(text[:40])
"""

DEFAULT_PROCESS_ASCII = """
text = "Hello World, foo-bar! " * 10_000_000
long_call = lambda: v.default_process(text)
small_call = lambda: v.default_process(text[:40])
"""


# Few cells of long texts: the signal comes inside a pair's scan, on the calling thread or a worker.
CDIST_LONG_TEXTS = TEXTS + """
queries = texts(4, 200_000, 200_000)
choices = texts(8, 200_000, 200_000)
long_call = lambda: v.cdist(queries, choices, "ratio", None)
small_call = lambda: v.cdist(queries[:1], [queries[0][:5000]], "ratio", None)
"""


@pytest.mark.parametrize(
    "setup",
    [
        pytest.param(CDIST_LONG_TEXTS, id="cdist of long texts"),
        pytest.param(pair_metric("v.levenshtein_distance(a, b)"), id="levenshtein_distance"),
        pytest.param(pair_metric("v.levenshtein_distance(a, b, weights=(1, 1, 3))", TABLE_SIZES),
                     id="weighted levenshtein_distance"),
        pytest.param(pair_metric("v.indel_distance(a, b)"), id="indel_distance"),
        pytest.param(pair_metric("v.osa_distance(a, b)", TABLE_SIZES), id="osa_distance"),
        pytest.param(pair_metric("v.damerau_levenshtein_distance(a, b)", TABLE_SIZES),
                     id="damerau_levenshtein_distance"),
        pytest.param(pair_metric("v.gotoh_distance(a, b)", TABLE_SIZES), id="gotoh_distance"),
        pytest.param(pair_metric("v.jaro_similarity(a, b)"), id="jaro_similarity"),
        pytest.param(BKTREE + "long_call = lambda: tree.insert(long_text)\n", id="BKTree.insert"),
        pytest.param(BKTREE + "long_call = lambda: tree.dedupe([long_text] * 3, 0)\n", id="BKTree.dedupe of long texts"),
        pytest.param(BKTREE_DEDUPE, id="BKTree.dedupe of many words"),
        pytest.param(DEFAULT_PROCESS, id="default_process"),
        pytest.param(DEFAULT_PROCESS_ASCII, id="default_process of ASCII"),
    ],
)
def test_sigint_stops_long_single_calls_and_leaves_objects_unchanged(setup):
    work, same_after, report = interrupt_during(setup)
    assert work is not None, f"the call ended without KeyboardInterrupt: {report}"
    assert work < RAISE_WORK, (work, report)
    assert same_after, report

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
    work, same_after, report = interrupt_during(setup)
    assert work is not None, f"the call ended without KeyboardInterrupt: {report}"
    assert work < RAISE_WORK, (work, report)
    assert same_after, report
