import array
import math
import pickle
import random
import subprocess
import sys
import textwrap

import numpy as np
import pytest
from hypothesis import given, settings, strategies as st

from _velkarin import BM25Index, BM25L, BM25Plus, BM25T, HybridSearchIndex
from float32 import dot, f32
from ieee import same_float
from lcs_table import indel_similarity
from memory_probe import UNDER_SANITIZER
from ranking_order import admit_positive, select_top_n, sort_ranked

VARIANTS = {"bm25": BM25Index, "bm25l": BM25L, "bm25+": BM25Plus, "bm25t": BM25T}


# --- reference ------------------------------------------------------------------------------------


def f32_norm(values):
    total = dot(values, values)
    return f32(math.sqrt(total)) if total > 0 else 1.0


def ranked_positions(scores, documents):
    """Positions best first in the library's order, equal scores beyond 20 by the lower document."""
    return [p for p, _ in sort_ranked(enumerate(scores), index_of=lambda e: documents[e[0]])]


def reference_search(corpus, query, query_embedding=None, n=5, rrf_k=60, bm25_candidates=100, allowed=None,
                     embeddings=None, algorithm="bm25", k1=1.5, b=0.75, delta=None):
    engine_args = {} if delta is None or algorithm not in ("bm25l", "bm25+") else {"delta": delta}
    scores = VARIANTS[algorithm](corpus, k1=k1, b=b, **engine_args).get_scores(query) if corpus else []
    if allowed is not None:
        scores = [0.0 if d < len(allowed) and not allowed[d] else s for d, s in enumerate(scores)]
    pool = max(bm25_candidates, 10 * n)
    hits = [d for d, _ in select_top_n(scores, pool, admit_positive)]
    if hits:
        candidates = hits
    else:
        candidates = [d for d in range(len(corpus)) if allowed is None or (d < len(allowed) and allowed[d])]
    fused = [0.0] * len(candidates)
    for p in range(len(hits)):
        fused[p] += 1 / (rrf_k + p + 1)
    similarities = [indel_similarity(query, corpus[d]) for d in candidates]
    for rank, p in enumerate(ranked_positions(similarities, candidates), 1):
        fused[p] += 1 / (rrf_k + rank)
    if embeddings is not None and query_embedding is not None:
        dim = len(embeddings[0]) if embeddings else 0
        if len(query_embedding) != dim:
            raise ValueError(f"query_embedding has {len(query_embedding)} dims, expected {dim}")
        qn = f32_norm(query_embedding)
        cosines = [f32(dot(embeddings[d], query_embedding) / f32(f32_norm(embeddings[d]) * qn)) for d in candidates]
        for rank, p in enumerate(ranked_positions(cosines, candidates), 1):
            fused[p] += 1 / (rrf_k + rank)
    order = ranked_positions(fused, candidates)[:n]
    return [(corpus[candidates[p]], fused[p]) for p in order]


# --- acceptance examples and edge cases -----------------------------------------------------------

FRUIT = ["apple", "apple pie", "banana"]


@pytest.mark.parametrize(
    "kwargs, expected",
    [
        ({"query": "apple"}, [("apple", 0.03278688524590164), ("apple pie", 0.03225806451612903)]),
        ({"query": "xyz"}, [("apple", 1 / 61), ("apple pie", 1 / 62), ("banana", 1 / 63)]),  # no hit: every document
        ({"query": "apple", "rrf_k": 0}, [("apple", 2.0), ("apple pie", 1.0)]),
        ({"query": "apple", "n": 0}, []),
        ({"query": "xyz", "n": 2}, [("apple", 1 / 61), ("apple pie", 1 / 62)]),
        ({"query": "apple", "n": True}, [("apple", 0.03278688524590164)]),
        ({"query": "apple", "query_embedding": [1.0] * 7}, [("apple", 0.03278688524590164), ("apple pie", 0.03225806451612903)]),
    ],
)
def test_search_without_embeddings(kwargs, expected):
    assert HybridSearchIndex(FRUIT).search(**kwargs) == expected


def test_search_filtered_without_mask_equals_search():
    index = HybridSearchIndex(FRUIT)
    for query in ["apple", "xyz", "banana pie"]:
        assert index.search_filtered(query) == index.search(query) == index.search_filtered(query, allowed=None)


@pytest.mark.parametrize(
    "query, allowed, expected",
    [
        ("xyz", [False, False, False], []),
        ("xyz", [True, False], [("apple", 1 / 61)]),  # past the mask's end: not a fallback candidate
        ("apple", [False], [("apple pie", 2 / 61)]),  # a hit past the mask's end stays
        ("apple", [True, False, True, True, True], [("apple", 2 / 61)]),
        ("apple", np.array([False, True, True]), [("apple pie", 2 / 61)]),
    ],
)
def test_search_filtered(query, allowed, expected):
    assert HybridSearchIndex(FRUIT).search_filtered(query, allowed=allowed) == expected


def test_duplicate_texts_are_separate_candidates():
    corpus = ["red apple", "green pear", "red apple"]
    results = HybridSearchIndex(corpus).search("red apple")
    # Both copies are hits with their own BM25 ranks (0 before 2), so they get different scores.
    assert results == [("red apple", 2 / 61), ("red apple", 1 / 62 + 1 / 62)]


def test_duplicate_texts_without_a_hit_are_both_listed():
    results = HybridSearchIndex(["ab", "cd", "ab"]).search("zz")
    assert results == [("ab", 1 / 61), ("cd", 1 / 62), ("ab", 1 / 63)]


EMBEDDED = ["apple", "apple pie", "banana", "apple tart"]
EMBEDDINGS = [[0.0, 1.0, 0.0], [1.0, 0.0, 0.0], [1.0, 1.0, 0.0], [0.6, 0.8, 0.0]]


@pytest.mark.parametrize(
    "query, query_embedding",
    [
        ("apple", [1.0, 0.0, 0.0]),  # the dense channel reverses the fuzzy order
        ("apple", [0.0, 0.0, 0.0]),  # an all-zero query: every cosine 0, candidate order kept
        ("apple", None),  # no query embedding: two channels
        ("xyz", [0.6, 0.8, 0.0]),
        ("apple", [math.nan, 0.0, 0.0]),  # NaN cosines rank last and the search completes
        ("apple", [math.inf, 1.0, 0.0]),
    ],
)
def test_search_with_embeddings(query, query_embedding):
    index = HybridSearchIndex(EMBEDDED, EMBEDDINGS)
    assert index.search(query, query_embedding) == reference_search(
        EMBEDDED, query, query_embedding, embeddings=EMBEDDINGS
    )


def test_nan_cosines_rank_after_every_number():
    # Equal BM25 scores and equal similarities: only the dense channel tells the two apart.
    index = HybridSearchIndex(["x a", "x b"], [[math.nan], [1.0]])
    first = 0.0 + 1 / 61 + 1 / 61 + 1 / 62  # document 0: NaN cosine, second in the dense ranking
    second = 0.0 + 1 / 62 + 1 / 62 + 1 / 61
    assert index.search("x", [1.0]) == [("x a", first), ("x b", second)]


def test_nan_cosines_in_a_long_ranking():
    corpus = [f"doc {i}" for i in range(30)]
    embeddings = [[math.nan, 1.0] if i % 3 == 0 else [float(i), 1.0] for i in range(30)]
    results = HybridSearchIndex(corpus, embeddings).search("doc", [1.0, 0.0], n=30)
    assert results == reference_search(corpus, "doc", [1.0, 0.0], n=30, embeddings=embeddings)


def test_rrf_k_plus_rank_saturates():
    top = 2**64 - 1
    results = HybridSearchIndex(FRUIT).search("apple", rrf_k=top)
    # rrf_k + rank stays at 2**64 - 1 instead of wrapping to 0 or 1.
    assert results == [("apple", 2 / float(top)), ("apple pie", 2 / float(top))]


def test_ten_times_n_saturates():
    # 10 n would wrap to a pool of 4; saturated, the pool takes all eight hits.
    n = 2**64 // 10 + 1
    assert (10 * n) % 2**64 == 4
    corpus = ["apple " + "x " * i for i in range(8)]
    results = HybridSearchIndex(corpus).search("apple", n=n, bm25_candidates=0)
    assert results == reference_search(corpus, "apple", n=8)


@pytest.mark.parametrize("count", [2000, 2001])
def test_parallel_channels_agree_with_the_reference(count):
    rnd = random.Random(count)
    words = ["alpha", "beta", "gamma", "delta", "épée", "zeta"]
    corpus = [" ".join(rnd.choice(words) for _ in range(rnd.randint(0, 3))) for _ in range(count)]
    embeddings = [[f32(rnd.uniform(-1, 1)) for _ in range(11)] for _ in range(count)]
    query_embedding = [0.3, -0.2, 0.9, 0.1, 0.0, 0.5, -0.5, 0.25, 1.0, -1.0, 0.125]
    index = HybridSearchIndex(corpus, embeddings)
    for query in ["omega", "beta gamma"]:
        expected = reference_search(corpus, query, query_embedding, n=50, bm25_candidates=count,
                                    embeddings=embeddings)
        assert index.search(query, query_embedding, n=50, bm25_candidates=count) == expected


@pytest.mark.parametrize("dim", [8, 19, 64])
def test_long_embeddings_rank_like_the_reference(dim):
    # Rows of eight elements or more go through the transposed vector path, with a tail after it.
    rnd = random.Random(dim)
    corpus = [f"item {i % 7}" for i in range(45)]
    embeddings = [[f32(rnd.uniform(-1, 1)) for _ in range(dim)] for _ in range(45)]
    query_embedding = [f32(rnd.uniform(-1, 1)) for _ in range(dim)]
    index = HybridSearchIndex(corpus, embeddings)
    for query in ["item", "nothing"]:
        assert index.search(query, query_embedding, n=45) == reference_search(
            corpus, query, query_embedding, n=45, embeddings=embeddings
        )


@pytest.mark.parametrize("query_embedding", [(1.0, 0.0, 0.0), np.array([1.0, 0.0, 0.0]), np.array([1, 0, 0], dtype=np.float32)])
def test_query_embedding_sequences(query_embedding):
    index = HybridSearchIndex(EMBEDDED, EMBEDDINGS)
    assert index.search("apple", query_embedding) == index.search("apple", [1.0, 0.0, 0.0])


# --- properties -----------------------------------------------------------------------------------

WORDS = ["apple", "pie", "Apple", "tart", "é", "x", ""]
texts = st.lists(st.sampled_from(WORDS), max_size=3).map(" ".join)


@st.composite
def searches(draw):
    corpus = draw(st.lists(texts, max_size=25))
    dim = draw(st.integers(0, 3))
    element = st.floats(-4, 4, width=32) | st.sampled_from([0.0, -0.0, math.nan])
    embeddings = draw(st.none() | st.lists(st.lists(element, min_size=dim, max_size=dim),
                                           min_size=len(corpus), max_size=len(corpus)))
    query_embedding = draw(st.none() | st.lists(element, min_size=dim, max_size=dim))
    allowed = draw(st.none() | st.lists(st.booleans(), max_size=30))
    algorithm = draw(st.sampled_from(sorted(VARIANTS)))
    return dict(corpus=corpus, embeddings=embeddings, algorithm=algorithm, query=draw(texts),
                query_embedding=query_embedding, n=draw(st.integers(0, 30)), rrf_k=draw(st.integers(0, 100)),
                bm25_candidates=draw(st.integers(0, 30)), allowed=allowed)


@settings(max_examples=300)
@given(searches())
def test_search_filtered_matches_the_reference(case):
    index = HybridSearchIndex(case["corpus"], case["embeddings"], algorithm=case["algorithm"])
    try:
        expected = reference_search(**case)
    except ValueError as error:
        with pytest.raises(ValueError, match=f"^{error}$"):
            index.search_filtered(case["query"], case["query_embedding"], case["n"], case["rrf_k"],
                                  case["bm25_candidates"], case["allowed"])
        return
    results = index.search_filtered(case["query"], case["query_embedding"], case["n"], case["rrf_k"],
                                    case["bm25_candidates"], case["allowed"])
    assert [t for t, _ in results] == [t for t, _ in expected]
    assert all(same_float(s, e) for (_, s), (_, e) in zip(results, expected))


# --- construction ---------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "args, kwargs, error, message",
    [
        ((["a", "b"], [[1.0] * 3] * 3), {}, ValueError, "embeddings length (3) must match corpus length (2)"),
        ((["a", "b", "c"], [[1, 2, 3], [1, 2, 3], [1, 2]]), {}, ValueError, "embedding 2 has 2 dims, expected 3"),
        ((["a"],), {"algorithm": "BM25"}, ValueError,
         "Unknown BM25 algorithm 'BM25'. Expected 'bm25', 'bm25l', 'bm25+', or 'bm25t'"),
        ((["a"],), {"algorithm": "bm25 "}, ValueError,
         "Unknown BM25 algorithm 'bm25 '. Expected 'bm25', 'bm25l', 'bm25+', or 'bm25t'"),
        # the whole text is named, also past a NUL character
        ((["a"],), {"algorithm": "bm25\x00l"}, ValueError,
         "Unknown BM25 algorithm 'bm25\x00l'. Expected 'bm25', 'bm25l', 'bm25+', or 'bm25t'"),
        ((["a"],), {"algorithm": "BM25é"}, ValueError,
         "Unknown BM25 algorithm 'BM25é'. Expected 'bm25', 'bm25l', 'bm25+', or 'bm25t'"),
        # the embeddings are checked before the algorithm
        ((["a", "b"], [[1.0]]), {"algorithm": "nope"}, ValueError, "embeddings length (1) must match corpus length (2)"),
        (("abc",), {}, TypeError, "argument 'corpus': Can't extract `str` to `Vec`"),
        (({"a"},), {}, TypeError, "argument 'corpus': 'set' object cannot be converted to 'Sequence'"),
        ((["a", 1],), {}, TypeError, "argument 'corpus': 'int' object cannot be converted to 'PyString'"),
        ((["a"], [["1.0"]]), {}, TypeError, "argument 'embeddings': must be real number, not str"),
        ((["a"], "x"), {}, TypeError, "argument 'embeddings': Can't extract `str` to `Vec`"),
        ((["a"],), {"k1": None}, TypeError, "argument 'k1': must be real number, not NoneType"),
        ((["a"],), {"b": "0.5"}, TypeError, "argument 'b': must be real number, not str"),
        ((["a"],), {"algorithm": b"bm25"}, TypeError, "argument 'algorithm': 'bytes' object cannot be converted to 'PyString'"),
        ((["a"],), {"delta": []}, TypeError, "argument 'delta': must be real number, not list"),
        ((), {}, TypeError, "HybridSearchIndex.__new__() missing 1 required positional argument: 'corpus'"),
        ((["a"],), {"alpha": 1}, TypeError, "HybridSearchIndex.__new__() got an unexpected keyword argument 'alpha'"),
        ((["a"], None, 1, 1, None, None, 7), {}, TypeError,
         "HybridSearchIndex.__new__() takes from 1 to 6 positional arguments but 7 were given"),
    ],
)
def test_constructor_errors(args, kwargs, error, message):
    with pytest.raises(error) as caught:
        HybridSearchIndex(*args, **kwargs)
    assert str(caught.value) == message


def test_a_lone_surrogate_in_the_corpus_raises_unicode_encode_error():
    with pytest.raises(UnicodeEncodeError):
        HybridSearchIndex(["ok", "\ud800"])


@pytest.mark.parametrize(
    "args, num_docs, has_vectors, dim",
    [
        (([],), 0, False, 0),
        (([], []), 0, True, 0),  # an empty embeddings list is still embeddings
        ((FRUIT,), 3, False, 0),
        ((FRUIT, None), 3, False, 0),
        ((FRUIT, [[1.0, 2.0]] * 3), 3, True, 2),
        ((FRUIT, [[], [], []]), 3, True, 0),
        ((["a", "b"], np.ones((2, 4))), 2, True, 4),
    ],
)
def test_properties(args, num_docs, has_vectors, dim):
    index = HybridSearchIndex(*args)
    assert (index.num_docs, index.has_vectors, index.dim, index.has_metadata) == (num_docs, has_vectors, dim, False)


def test_properties_are_read_only_and_documented():
    index = HybridSearchIndex(FRUIT)
    with pytest.raises(AttributeError):
        index.num_docs = 4
    docs = {name: getattr(HybridSearchIndex, name).__doc__ for name in ["num_docs", "has_vectors", "dim"]}
    assert docs == {
        "num_docs": "Number of documents in the index.",
        "has_vectors": "Whether the index has dense vector embeddings.",
        "dim": "Embedding dimensionality (0 if no embeddings).",
    }
    assert "metadata" in HybridSearchIndex.has_metadata.__doc__


def test_an_empty_corpus_searches_to_nothing():
    assert HybridSearchIndex([]).search("apple") == []
    assert HybridSearchIndex([], []).search("apple", []) == []
    with pytest.raises(ValueError, match=r"^query_embedding has 1 dims, expected 0$"):
        HybridSearchIndex([], []).search("apple", [1.0])


@pytest.mark.parametrize(
    "algorithm, delta",
    [
        (None, None),
        ("bm25", 0.3),  # the delta is kept but unused
        ("bm25l", None),  # 0.5
        ("bm25l", 0.2),
        ("bm25+", None),  # 1.0
        ("bm25+", 3.0),
        ("bm25t", None),
    ],
)
def test_the_engine_is_the_named_variant(algorithm, delta):
    corpus = ["apple pie banana", "apple", "pie pie pie banana", "apple apple tart banana", "banana"]
    index = HybridSearchIndex(corpus, algorithm=algorithm, delta=delta)
    for query in ["apple banana", "pie", "tart apple"]:
        expected = reference_search(corpus, query, algorithm=algorithm or "bm25", delta=delta, bm25_candidates=2)
        assert index.search(query, bm25_candidates=2) == expected


def test_k1_and_b_are_passed_to_the_engine():
    corpus = ["apple apple apple pie", "apple", "pie pie apple tart tart tart"]
    for k1, b in [(2, 0.0), (0.5, 1.0)]:
        index = HybridSearchIndex(corpus, k1=k1, b=b)
        assert index.search("apple", n=3) == reference_search(corpus, "apple", n=3, k1=k1, b=b)


# --- the embeddings' block ------------------------------------------------------------------------
# Rows are written straight to their place in one block (on large pages from 2 MB; each road is
# checked in test_dense_vector.py); a row of another length or past the corpus's count is still read
# to its end, so errors keep their order.

BLOCK_ROWS, BLOCK_DIM = 1500, 384  # 2.3 MB of float32: past the large-page threshold


def block_values():
    """Distinct float64 values in every cell, so a row out of place or a shifted element shows."""
    return np.random.default_rng(5).standard_normal((BLOCK_ROWS, BLOCK_DIM)) * 1e3


def stored(index):
    """The float32 rows an index holds, read back through its pickled form."""
    return index.__reduce__()[1][1]


def test_an_unpickled_index_searches_like_its_original():
    values = block_values()
    corpus = [f"w{i % 7} w{i % 11}" for i in range(BLOCK_ROWS)]
    index = HybridSearchIndex(corpus, values.astype(np.float32))
    again = pickle.loads(pickle.dumps(index))
    for query, n in [("w3", 10), ("w3 w5", 200), ("nothing", 50)]:
        query_embedding = values[n].tolist()
        assert again.search(query, query_embedding, n) == index.search(query, query_embedding, n)


def rows_then(last, count=BLOCK_ROWS):
    """`count` - 1 good rows of BLOCK_DIM elements, written to the block before `last` is read."""
    return [[0.5] * BLOCK_DIM] * (count - 1) + [last]


class FailingAt:
    """A sequence whose rows fail with KeyError at `position`."""
    def __init__(self, rows, position):
        self.rows, self.position = rows, position

    def __len__(self):
        return len(self.rows)

    def __getitem__(self, i):
        if i == self.position:
            raise KeyError("broken")
        return self.rows[i]


@pytest.mark.parametrize(
    "corpus_length, embeddings, error, message",
    [
        (BLOCK_ROWS, lambda: rows_then(["x"] * BLOCK_DIM), TypeError,
         "argument 'embeddings': must be real number, not str"),
        (BLOCK_ROWS, lambda: rows_then(7), TypeError,
         "argument 'embeddings': 'int' object cannot be converted to 'Sequence'"),
        (BLOCK_ROWS, lambda: FailingAt(rows_then([0.5] * BLOCK_DIM), BLOCK_ROWS - 1), KeyError, "'broken'"),
        # a row longer than the first is counted to its end, whatever its road
        (BLOCK_ROWS, lambda: rows_then([0.5] * (BLOCK_DIM + 5)), ValueError, f"embedding {BLOCK_ROWS - 1} has 389 dims, expected 384"),
        (BLOCK_ROWS, lambda: rows_then(np.zeros(BLOCK_DIM + 1)), ValueError,
         f"embedding {BLOCK_ROWS - 1} has 385 dims, expected 384"),
        (BLOCK_ROWS, lambda: rows_then((0.5,) * 3), ValueError, f"embedding {BLOCK_ROWS - 1} has 3 dims, expected 384"),
        # a conversion error after a ragged row, or in a row past the corpus's count, comes first
        (BLOCK_ROWS, lambda: [[0.5] * BLOCK_DIM, [0.5]] + rows_then([None], BLOCK_ROWS - 1), TypeError,
         "argument 'embeddings': must be real number, not NoneType"),
        (BLOCK_ROWS - 1, lambda: rows_then([0.5] * (BLOCK_DIM - 1) + ["x"]), TypeError,
         "argument 'embeddings': must be real number, not str"),
        # then the count, then the first ragged row
        (BLOCK_ROWS - 1, lambda: rows_then([0.5] * BLOCK_DIM), ValueError,
         f"embeddings length ({BLOCK_ROWS}) must match corpus length ({BLOCK_ROWS - 1})"),
        (BLOCK_ROWS + 1, lambda: np.zeros((BLOCK_ROWS, BLOCK_DIM), dtype=np.float32), ValueError,
         f"embeddings length ({BLOCK_ROWS}) must match corpus length ({BLOCK_ROWS + 1})"),
        (BLOCK_ROWS - 1, lambda: [[0.5]] + rows_then([0.5] * BLOCK_DIM), ValueError,
         f"embeddings length ({BLOCK_ROWS + 1}) must match corpus length ({BLOCK_ROWS - 1})"),
        (3, lambda: [[1.0], [2.0, 3.0], [4.0, 5.0, 6.0]], ValueError, "embedding 1 has 2 dims, expected 1"),
        # a last row longer than the others, in a block small enough for the sanitizer to see past it
        (2, lambda: [[1.0, 2.0], np.zeros(3)], ValueError, "embedding 1 has 3 dims, expected 2"),
        (2, lambda: [[1.0, 2.0], array.array("d", [0, 0, 0])], ValueError, "embedding 1 has 3 dims, expected 2"),
        # an array's rows are only counted when their count is wrong (3.10 has no buffer protocol
        # for us, and reads arrays row by row)
        pytest.param(3, lambda: np.zeros((2**40, 0), dtype=np.float32), ValueError,
                     f"embeddings length ({2**40}) must match corpus length (3)",
                     marks=pytest.mark.skipif(sys.version_info < (3, 11), reason="no buffer protocol on 3.10")),
    ],
)
def test_errors_found_after_rows_were_written(corpus_length, embeddings, error, message):
    with pytest.raises(error) as caught:
        HybridSearchIndex([""] * corpus_length, embeddings())
    assert str(caught.value) == message


def resident_kib():
    with open("/proc/self/status") as status:
        return int(next(line.split()[1] for line in status if line.startswith("VmRSS:")))


@pytest.mark.skipif(UNDER_SANITIZER, reason="the sanitizer's allocator holds freed memory back")
def test_a_failed_build_frees_the_rows_written():
    embeddings = rows_then([0.5] * BLOCK_DIM + [None])
    corpus = [""] * BLOCK_ROWS
    for _ in range(3):  # the allocator's own first growth
        with pytest.raises(TypeError):
            HybridSearchIndex(corpus, embeddings)
    before = resident_kib()
    for _ in range(40):  # each writes 2.3 MB of rows before the last one fails
        with pytest.raises(TypeError):
            HybridSearchIndex(corpus, embeddings)
    assert resident_kib() - before < 20 * 1024


def test_a_long_first_row_of_too_few_rows_gets_the_count_error():
    # Room for 2**22 rows of 2**24 floats is past any address space: the rows are only counted and
    # the shape's error comes, not MemoryError. (Under the address sanitizer this needs its allocator
    # to return null rather than abort, as scripts/sanitize.sh sets.)
    corpus = [""] * 2**22
    with pytest.raises(ValueError, match=r"^embeddings length \(1\) must match corpus length \(4194304\)$"):
        HybridSearchIndex(corpus, [np.zeros(2**24, dtype=np.float32)])


# A child's preamble: 4,096 rows of 4,096 floats, and the address space limited to 32 MB more than
# it holds once they are made, too little for the block they would fill.
WITHOUT_ROOM_FOR_THE_BLOCK = textwrap.dedent(
    """
        import resource
        import numpy as np
        from _velkarin import HybridSearchIndex

        rows = np.ones((4096, 4096), dtype=np.float32)  # 64 MB, and as much again for the block
        corpus = [""] * 4096
        HybridSearchIndex(corpus[:1], rows[:1])  # the thread pool and the module's state exist
        with open("/proc/self/status") as status:
            size = next(int(line.split()[1]) for line in status if line.startswith("VmSize:")) * 1024
        soft, hard = resource.getrlimit(resource.RLIMIT_AS)
        resource.setrlimit(resource.RLIMIT_AS, (size + (32 << 20), hard))
    """
)


@pytest.mark.skipif(UNDER_SANITIZER, reason="the sanitizer's shadow memory needs the address space")
def test_no_room_for_the_block_raises_memory_error_and_the_next_build_works():
    script = WITHOUT_ROOM_FOR_THE_BLOCK + textwrap.dedent(
        """
        for embeddings in (rows, list(rows)):
            try:
                HybridSearchIndex(corpus, embeddings)
            except MemoryError:
                pass
            else:
                raise AssertionError("built without room")
        resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
        index = HybridSearchIndex(corpus, rows)
        print(index.num_docs, index.dim)
        """
    )
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr[-2000:]
    assert done.stdout.split() == ["4096", "4096"]


@pytest.mark.skipif(UNDER_SANITIZER, reason="the sanitizer's shadow memory needs the address space")
def test_argument_errors_come_before_the_want_of_room_for_the_block():
    # Without room for the block, a misspelt algorithm and a wrong count are still what is reported.
    script = WITHOUT_ROOM_FOR_THE_BLOCK + textwrap.dedent(
        """
        for embeddings in (rows, list(rows)):
            for count, algorithm in ((4096, "nope"), (4096, "bm25"), (4097, "bm25")):
                try:
                    HybridSearchIndex(corpus[:1] * count, embeddings, algorithm=algorithm)
                except (MemoryError, ValueError) as error:
                    print(f"{type(error).__name__}: {error}")
        """
    )
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr[-2000:]
    assert done.stdout.splitlines() == [
        "ValueError: Unknown BM25 algorithm 'nope'. Expected 'bm25', 'bm25l', 'bm25+', or 'bm25t'",
        "MemoryError: ",
        "ValueError: embeddings length (4096) must match corpus length (4097)",
    ] * 2


@pytest.mark.skipif(UNDER_SANITIZER, reason="the sanitizer's allocator hides the figure")
@pytest.mark.parametrize(
    "road", ["rows", "rows.astype(np.float64)", "list(rows)", "[array.array('f', row.tobytes()) for row in rows]", "rows.tolist()"]
)
def test_the_build_holds_the_embeddings_once(road):
    # 32 MB of float32 rows: the build's peak rises by the block, not by a second copy of it. The
    # peak is reset to the resident size just before the build (a child's peak may start as its
    # parent's, which would hide the rise).
    script = textwrap.dedent(
        f"""
        import array
        import numpy as np
        from _velkarin import HybridSearchIndex

        def kib(field):
            with open("/proc/self/status") as status:
                return next(int(line.split()[1]) for line in status if line.startswith(field + ":"))

        rows = np.random.default_rng(1).standard_normal((2048, 4096)).astype(np.float32)
        embeddings = {road}
        corpus = [""] * 2048
        with open("/proc/self/clear_refs", "w") as clear:
            clear.write("5")
        start = kib("VmRSS")
        index = HybridSearchIndex(corpus, embeddings)
        print(index.dim, (kib("VmHWM") - start) / 1024)
        """
    )
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr[-2000:]
    dim, growth_mb = done.stdout.split()
    assert dim == "4096"
    assert float(growth_mb) < 32 * 1.25


@st.composite
def shaped_rows(draw):
    """Rows of a few lengths, some with an element that cannot be converted, each on its own road."""
    element = st.floats(width=32, allow_nan=False) | st.just("bad")
    rows = draw(st.lists(st.lists(element, max_size=5), max_size=6))
    roads = draw(st.lists(st.sampled_from([list, tuple, "array"]), min_size=len(rows), max_size=len(rows)))
    given_rows = [
        np.array(row, dtype=np.float64) if road == "array" and "bad" not in row else (tuple if road is tuple else list)(row)
        for row, road in zip(rows, roads)
    ]
    return draw(st.integers(0, 6)), rows, given_rows


@settings(max_examples=300)
@given(shaped_rows())
def test_shape_errors_come_after_every_row_is_read(case):
    corpus_length, rows, given_rows = case
    try:
        index = HybridSearchIndex([""] * corpus_length, given_rows)
        outcome = stored(index)
    except (TypeError, ValueError) as error:
        outcome = (type(error), str(error))
    if any("bad" in row for row in rows):
        expected = (TypeError, "argument 'embeddings': must be real number, not str")
    elif len(rows) != corpus_length:
        expected = (ValueError, f"embeddings length ({len(rows)}) must match corpus length ({corpus_length})")
    elif any(len(row) != len(rows[0]) for row in rows):
        ragged = next(i for i, row in enumerate(rows) if len(row) != len(rows[0]))
        expected = (ValueError, f"embedding {ragged} has {len(rows[ragged])} dims, expected {len(rows[0])}")
    else:
        expected = [[f32(v) for v in row] for row in rows]
    assert outcome == expected


# --- search arguments -----------------------------------------------------------------------------


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"query": b"x"}, TypeError, "argument 'query': 'bytes' object cannot be converted to 'PyString'"),
        ({"query": "x", "query_embedding": []}, ValueError, "query_embedding has 0 dims, expected 3"),
        ({"query": "x", "query_embedding": [1, 2, 3, 4]}, ValueError, "query_embedding has 4 dims, expected 3"),
        ({"query": "x", "query_embedding": "abc"}, TypeError, "argument 'query_embedding': Can't extract `str` to `Vec`"),
        ({"query": "x", "query_embedding": {1.0}}, TypeError,
         "argument 'query_embedding': 'set' object cannot be converted to 'Sequence'"),
        ({"query": "x", "n": -1}, OverflowError, "can't convert negative int to unsigned"),
        ({"query": "x", "n": 5.0}, TypeError, "argument 'n': 'float' object cannot be interpreted as an integer"),
        ({"query": "x", "rrf_k": None}, TypeError, "argument 'rrf_k': 'NoneType' object cannot be interpreted as an integer"),
        ({"query": "x", "bm25_candidates": 2**64}, OverflowError, "int too big to convert"),
        ({"query": "x", "unknown": 1}, TypeError, "HybridSearchIndex.search() got an unexpected keyword argument 'unknown'"),
        ({}, TypeError, "HybridSearchIndex.search() missing 1 required positional argument: 'query'"),
    ],
)
def test_search_argument_errors(kwargs, error, message):
    index = HybridSearchIndex(["a b", "c d", "e f"], [[1.0, 0.0, 0.0]] * 3)
    with pytest.raises(error) as caught:
        index.search(**kwargs)
    assert str(caught.value) == message


@pytest.mark.parametrize(
    "allowed, message",
    [
        ("abc", "argument 'allowed': Can't extract `str` to `Vec`"),
        ([1, 0], "argument 'allowed': 'int' object cannot be converted to 'PyBool'"),
        (5, "argument 'allowed': 'int' object cannot be converted to 'Sequence'"),
    ],
)
def test_search_filtered_mask_errors(allowed, message):
    with pytest.raises(TypeError) as caught:
        HybridSearchIndex(FRUIT).search_filtered("apple", allowed=allowed)
    assert str(caught.value) == message


def test_arguments_are_converted_in_parameter_order():
    index = HybridSearchIndex(FRUIT, [[1.0]] * 3)
    with pytest.raises(TypeError, match="argument 'query'"):
        index.search(1, "bad", -1)
    with pytest.raises(TypeError, match="argument 'query_embedding'"):
        index.search("a", "bad", -1)
    with pytest.raises(OverflowError):
        index.search_filtered("a", [1.0], -1, allowed="bad")


def test_an_index_with_embeddings_ignores_a_missing_query_embedding():
    index = HybridSearchIndex(FRUIT, [[1.0], [2.0], [3.0]])
    assert index.search("apple") == HybridSearchIndex(FRUIT).search("apple")


def test_a_dimension_mismatch_raises_even_for_n_zero():
    with pytest.raises(ValueError, match=r"^query_embedding has 2 dims, expected 1$"):
        HybridSearchIndex(FRUIT, [[1.0], [2.0], [3.0]]).search("apple", [1.0, 2.0], n=0)


# --- documentation and pickling -------------------------------------------------------------------


def test_class_documentation():
    assert HybridSearchIndex.__text_signature__ == "(corpus, embeddings=None, k1=1.5, b=0.75, algorithm=None, delta=None)"
    assert HybridSearchIndex.__doc__.startswith(
        "Hybrid search index combining BM25 text retrieval, fuzzy string matching,\n"
        "and dense vector (embedding) similarity via 3-way Reciprocal Rank Fusion.\n\n"
    )
    assert HybridSearchIndex.__doc__.endswith("\nDesigned for million-scale corpora.")
    assert HybridSearchIndex.__module__ == "velkarin"
    assert HybridSearchIndex.search.__text_signature__ == "($self, query, query_embedding=None, n=5, rrf_k=60, bm25_candidates=100)"
    assert HybridSearchIndex.search.__doc__.startswith("3-way hybrid search: BM25 + Fuzzy + Dense via Reciprocal Rank Fusion.")
    assert "This is the key to million-scale performance." in HybridSearchIndex.search.__doc__
    assert HybridSearchIndex.search_filtered.__text_signature__ == (
        "($self, query, query_embedding=None, n=5, rrf_k=60, bm25_candidates=100, allowed=None)"
    )
    assert HybridSearchIndex.search_filtered.__doc__ == "3-way hybrid search with an optional allowed mask."
    assert HybridSearchIndex.__reduce__.__doc__ == "Pickle support."


@pytest.mark.parametrize(
    "args, kwargs, reduced_args",
    [
        ((FRUIT,), {}, (FRUIT, None, 1.5, 0.75, "bm25", None)),
        ((FRUIT, [[0.1], [1e40], [-0.0]]), {"k1": 2, "algorithm": "bm25l"},
         (FRUIT, [[f32(0.1)], [math.inf], [-0.0]], 2.0, 0.75, "bm25l", None)),
        ((["a", "a"],), {"b": 0.25, "algorithm": "bm25+", "delta": 0.3}, (["a", "a"], None, 1.5, 0.25, "bm25+", 0.3)),
        (([], []), {"algorithm": None}, ([], [], 1.5, 0.75, "bm25", None)),
    ],
)
def test_reduce(args, kwargs, reduced_args):
    cls, reduced = HybridSearchIndex(*args, **kwargs).__reduce__()
    assert cls is HybridSearchIndex
    assert reduced[0] == reduced_args[0] and reduced[2:] == reduced_args[2:]
    assert type(reduced[2]) is float
    if reduced_args[1] is None:
        assert reduced[1] is None
    else:
        assert [[(v, math.copysign(1, v)) for v in row] for row in reduced[1]] == [
            [(v, math.copysign(1, v)) for v in row] for row in reduced_args[1]
        ]


def test_pickle_round_trip():
    corpus = ["red apple", "green pear", "red apple", "yellow banana"]
    embeddings = [[0.1, 0.2], [0.3, -0.4], [0.5, 0.6], [-0.7, 0.8]]
    index = HybridSearchIndex(corpus, embeddings, k1=1.2, b=0.5, algorithm="bm25t")
    again = pickle.loads(pickle.dumps(index))
    assert type(again) is HybridSearchIndex
    assert (again.num_docs, again.dim, again.has_vectors, again.has_metadata) == (4, 2, True, False)
    for query in ["red apple", "pear", "nothing"]:
        assert again.search(query, [0.3, 0.1]) == index.search(query, [0.3, 0.1])
    assert again.__reduce__()[1] == index.__reduce__()[1]


def same_reduced(x, y):
    """Two __reduce__ argument tuples hold the same values (NaN equal to NaN, signs of zero kept)."""
    if isinstance(x, float) and isinstance(y, float):
        return same_float(x, y)
    if isinstance(x, (list, tuple)) and isinstance(y, (list, tuple)):
        return type(x) is type(y) and len(x) == len(y) and all(same_reduced(a, b) for a, b in zip(x, y))
    return type(x) is type(y) and x == y


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
@pytest.mark.parametrize(
    "algorithm, delta, embeddings",
    [
        ("bm25", None, None),
        ("bm25l", None, [[0.5, -0.0], [math.nan, 1.0], [math.inf, 2.0], [0.1, 0.2]]),
        ("bm25l", 0.25, []),
        ("bm25+", 3.0, [[1.0, 0.0], [0.0, 1.0], [1.0, 1.0], [-1.0, 0.5]]),
        ("bm25t", None, [[1e-45, 3e38], [-1e40, 0.0], [2.0, 2.0], [0.0, 0.0]]),
    ],
)
def test_pickle_round_trips_every_protocol_and_variant(protocol, algorithm, delta, embeddings):
    corpus = ["red apple", "green pear", "red apple", "épée ΣΑΣ"]
    if embeddings == []:
        corpus = []
    index = HybridSearchIndex(corpus, embeddings, k1=1.3, b=0.6, algorithm=algorithm, delta=delta)
    again = pickle.loads(pickle.dumps(index, protocol))
    assert type(again) is HybridSearchIndex
    assert same_reduced(again.__reduce__(), index.__reduce__())
    assert (again.num_docs, again.dim, again.has_vectors, again.has_metadata) == (
        index.num_docs, index.dim, index.has_vectors, False)
    query_embedding = [0.3, -0.1] if index.dim == 2 else None
    for query in ["red apple", "pear", "ΣΑΣ", "nothing", ""]:
        for n in [1, 5]:
            assert again.search(query, query_embedding, n) == index.search(query, query_embedding, n)


def test_copies_rebuild_through_the_pickled_form():
    import copy

    index = HybridSearchIndex(["a b", "b c"], [[1.0], [2.0]], algorithm="bm25+", delta=0.5)
    for duplicate in (copy.copy(index), copy.deepcopy(index)):
        assert duplicate is not index
        assert duplicate.__reduce__() == index.__reduce__()
        assert duplicate.search("b", [1.0]) == index.search("b", [1.0])


@pytest.mark.parametrize(
    "args, kwargs, error, message",
    [
        (("abc", "x"), {}, TypeError, "argument 'corpus': Can't extract `str` to `Vec`"),
        ((["a"], "x"), {"k1": None}, TypeError, "argument 'embeddings': Can't extract `str` to `Vec`"),
        ((["a"], None, None, None), {}, TypeError, "argument 'k1': must be real number, not NoneType"),
        ((["a"], None, 1.0, None, 5), {}, TypeError, "argument 'b': must be real number, not NoneType"),
        ((["a"], None, 1.0, 1.0, 5, "x"), {}, TypeError, "argument 'algorithm': 'int' object cannot be converted to 'PyString'"),
        # every argument is converted before the embeddings' shape and the algorithm are checked
        ((["a"], [[1.0], [2.0]], 1.0, 1.0, "nope", "x"), {}, TypeError, "argument 'delta': must be real number, not str"),
        ((["a", "b"], [[1.0], [2.0, 3.0]], 1.0, 1.0, "nope"), {}, ValueError, "embedding 1 has 2 dims, expected 1"),
    ],
)
def test_constructor_converts_in_parameter_order(args, kwargs, error, message):
    with pytest.raises(error) as caught:
        HybridSearchIndex(*args, **kwargs)
    assert str(caught.value) == message


def test_conversion_code_can_search_the_same_index():
    index = HybridSearchIndex(FRUIT, [[1.0], [2.0], [3.0]])
    seen = []

    class Reentrant:
        def __float__(self):
            seen.append(index.search("apple"))
            return 1.0

    assert index.search("apple", [Reentrant()]) == index.search("apple", [1.0])
    assert seen == [index.search("apple")]


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: HybridSearchIndex(["a"], corpus=["b"]), "HybridSearchIndex.__new__() got multiple values for argument 'corpus'"),
        (lambda: HybridSearchIndex(embeddings=None), "HybridSearchIndex.__new__() missing 1 required positional argument: 'corpus'"),
        (lambda: HybridSearchIndex(FRUIT).search("a", query="b"), "HybridSearchIndex.search() got multiple values for argument 'query'"),
        (lambda: HybridSearchIndex(FRUIT).search("a", None, 1, 2, 3, 4),
         "HybridSearchIndex.search() takes from 1 to 5 positional arguments but 6 were given"),
        (lambda: HybridSearchIndex(FRUIT).search_filtered(allowed=None),
         "HybridSearchIndex.search_filtered() missing 1 required positional argument: 'query'"),
        (lambda: HybridSearchIndex(FRUIT).search_filtered("a", None, 1, 2, 3, None, 7),
         "HybridSearchIndex.search_filtered() takes from 1 to 6 positional arguments but 7 were given"),
        (lambda: HybridSearchIndex(FRUIT).search_filtered("a", mask=None),
         "HybridSearchIndex.search_filtered() got an unexpected keyword argument 'mask'"),
    ],
)
def test_argument_matching_messages(call, message):
    with pytest.raises(TypeError) as caught:
        call()
    assert str(caught.value) == message


def test_keyword_arguments_in_any_order():
    index = HybridSearchIndex(algorithm="bm25l", delta=0.2, corpus=FRUIT, b=0.5, k1=1.1, embeddings=[[1.0]] * 3)
    assert index.__reduce__()[1] == (FRUIT, [[1.0]] * 3, 1.1, 0.5, "bm25l", 0.2)
    assert index.search_filtered(allowed=[True], bm25_candidates=1, rrf_k=0, n=1, query_embedding=[1.0],
                                 query="apple") == index.search_filtered("apple", [1.0], 1, 0, 1, [True])


def test_borrows_of_the_search_methods_and_the_metadata_setter():
    index = HybridSearchIndex(["a", "b"], [[1.0], [2.0]])

    class SetsMetadata:
        def __float__(self):
            index.set_metadata_json(["{}", "{}"])
            return 1.0

    # The search holds its shared borrow while it converts the query embedding.
    for search in (index.search, index.search_filtered):
        with pytest.raises(RuntimeError, match="^Already borrowed$"):
            search("a", [SetsMetadata()])
    assert not index.has_metadata

    inner = []

    class SearchesWhileSet(list):
        def __iter__(self):
            for method in (lambda: index.search("a"), lambda: index.num_docs, lambda: index.__reduce__()):
                with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
                    method()
                inner.append(True)
            return super().__iter__()

    index.set_metadata_json(SearchesWhileSet(["{}", "{}"]))
    assert inner == [True] * 3 and index.has_metadata
    assert index.search("a") == HybridSearchIndex(["a", "b"]).search("a")
