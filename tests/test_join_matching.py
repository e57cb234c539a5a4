"""Row matching of MultiJoiner: the text index, the three channels, fusion and top-up."""

import math

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import _velkarin as v
import ieee
import join_literal_reference as literal
from float32 import f32
from join_reference import join_pair

WORDS = ["a", "b", "ab", "ba", "abc", "New", "york", "é", "ça", "", "Ça", "x²", "a÷b", "ΟΔΟΣ", "कि"]
SEPARATORS = [" ", ", ", "_", "-"]

texts = st.lists(st.sampled_from(WORDS), max_size=4).flatmap(
    lambda words: st.lists(st.sampled_from(SEPARATORS), min_size=len(words), max_size=len(words)).map(
        lambda seps: "".join(w + s for w, s in zip(words, seps))
    )
)
sparse_vectors = st.dictionaries(
    st.integers(0, 5), st.sampled_from([1.0, 0.5, -1.0, 2.0, 0.0, 0.1, 3.0]), max_size=4
)
dense_vectors = st.lists(st.sampled_from([1.0, -1.0, 0.5, 0.25, 0.0, -0.0, 0.1, 2.0]), max_size=4)
elements = st.fixed_dictionaries(
    {},
    optional={
        "text": st.one_of(st.none(), texts),
        "sparse": st.one_of(st.none(), sparse_vectors),
        "dense": st.one_of(st.none(), dense_vectors),
    },
)
joiner_settings = st.fixed_dictionaries(
    {
        "text_weight": st.sampled_from([1.0, 0.0, 0.5, 2.0, -1.0]),
        "sparse_weight": st.sampled_from([1.0, 0.0, 0.5, -1.0]),
        "dense_weight": st.sampled_from([1.0, 0.0, 3.0]),
        "bm25_k1": st.sampled_from([1.5, 1.0, 0.5, 2.0, 1.2]),
        "bm25_b": st.sampled_from([0.75, 0.0, 1.0, 0.5]),
        "bm25_variant": st.sampled_from(["BM25Okapi", "BM25L", "BM25Plus", "BM25T", "bm25l", "BM25+"]),
        "rrf_k": st.sampled_from([60, 0, 1, 7]),
        "bm25_candidates": st.sampled_from([100, 0, 1, 2]),
    }
)


def array_parts(array):
    """The three `add_array` lists of an array: an element without a part gives None, and a part
    absent from every element is not passed at all."""
    parts = {}
    for key, argument in (("text", "texts"), ("sparse", "sparse"), ("dense", "dense")):
        if any(key in e for e in array) or not array:
            parts[argument] = [e.get(key) for e in array]
    if not parts:
        parts["texts"] = [None] * len(array)
    return parts


def narrowed(array):
    out = []
    for e in array:
        e = dict(e)
        if e.get("sparse") is not None:
            e["sparse"] = {k: f32(w) for k, w in e["sparse"].items()}
        if e.get("dense") is not None:
            e["dense"] = [f32(x) for x in e["dense"]]
        out.append(e)
    return out


def same_float(a, b):
    """None only with None; floats bit for bit, NaN with NaN."""
    if a is None or b is None:
        return a is b
    return ieee.same_float(a, b)


def check_against_reference(config, source, target, n, cutoff):
    joiner = v.MultiJoiner(**config)
    joiner.add_array("src", **array_parts(source))
    joiner.add_array("tgt", **array_parts(target))
    rows = joiner.join_pair("src", "tgt", n=n, score_cutoff=cutoff)
    expected = join_pair(config, narrowed(source), narrowed(target), n, cutoff)
    flat = [(s, row) for s, per_source in enumerate(expected) for row in per_source]
    assert len(rows) == len(flat)
    for got, (s, (t, score, text, sparse, dense)) in zip(rows, flat):
        assert (got["src_idx"], got["tgt_idx"]) == (s, t)
        for key, want in (("score", score), ("text_score", text), ("sparse_score", sparse), ("dense_score", dense)):
            assert same_float(got[key], want), (key, got, want)


@settings(max_examples=400)
@given(
    joiner_settings,
    st.lists(elements, max_size=4),
    st.lists(elements, max_size=25),
    st.sampled_from([0, 1, 2, 5, 30]),
    st.sampled_from([None, 0.0, 0.3, 0.5, -1.0, 0.02]),
)
def test_rows_match_the_reference(config, source, target, n, cutoff):
    check_against_reference(config, source, target, n, cutoff)


@settings(max_examples=150)
@given(
    joiner_settings,
    st.lists(st.fixed_dictionaries({"text": texts}), min_size=1, max_size=3),
    st.lists(st.fixed_dictionaries({"text": texts}), min_size=21, max_size=40),
)
def test_long_rankings_match_the_reference(config, source, target):
    # More than twenty entries per ranking: the ordering that breaks ties by the lower index.
    check_against_reference(config, source, target, 30, None)


def unit_free_vectors(length):
    return st.lists(
        st.sampled_from([1.0, -1.0, 0.5, 0.25, 0.0, -0.0, 0.1, 3.0, 1e-3, float("inf")]),
        min_size=length,
        max_size=length,
    )


@settings(max_examples=100)
@given(st.integers(0, 5), st.data())
def test_dense_vectors_of_one_length_match_the_reference(length, data):
    # Every target vector has one length, the layout several sources share per instruction;
    # sources of other lengths, or none, mixed in.
    config = {
        "text_weight": 0.0, "sparse_weight": 0.0, "dense_weight": 1.0, "bm25_k1": 1.5, "bm25_b": 0.75,
        "bm25_variant": "BM25Okapi", "rrf_k": 60, "bm25_candidates": 100,
    }
    target = data.draw(st.lists(unit_free_vectors(length).map(lambda d: {"dense": d}), min_size=1, max_size=40))
    source_vectors = st.one_of(st.none(), unit_free_vectors(length), st.lists(st.sampled_from([1.0, -0.5]), max_size=7))
    source = data.draw(st.lists(source_vectors.map(lambda d: {"dense": d}), min_size=1, max_size=11))
    check_against_reference(config, source, target, data.draw(st.sampled_from([1, 3, 50])), None)


@settings(max_examples=60)
@given(st.data())
def test_rankings_of_many_targets_match_the_reference(data):
    # Rankings of dozens of targets with many equal scores, NaN, infinities and both zeros: the
    # long sorts must give exactly the ordering of short ones, ties by the lower index, whether the
    # targets arrive in index order (dense) or in BM25 touch order (text).
    config = data.draw(joiner_settings)
    length = data.draw(st.integers(1, 3))
    element = st.fixed_dictionaries({"text": texts, "dense": unit_free_vectors(length)})
    target = data.draw(st.lists(element, min_size=64, max_size=160))
    source = data.draw(st.lists(element, min_size=1, max_size=3))
    check_against_reference(config, source, target, data.draw(st.sampled_from([1, 7, 200])), None)


def test_rows_do_not_depend_on_how_sources_are_split():
    # Sources share worker scratch memory in runs; each must start from a clean state, so a
    # source joined in a crowd gives exactly its rows when joined alone.
    words = ["red", "green", "blue", "lamp", "desk", "chair", "oak", "steel"]
    texts = [" ".join(words[(i * k) % len(words)] for k in range(1, 2 + i % 3)) for i in range(120)]
    dense = [[((i * 7 + k) % 5) - 2.0 for k in range(3)] for i in range(120)]
    sparse = [{i % 4: 1.0, (i + 1) % 6: -0.5} if i % 3 else None for i in range(120)]
    joiner = v.MultiJoiner(rrf_k=5, bm25_candidates=3)
    joiner.add_array("src", texts=texts, dense=dense, sparse=sparse)
    joiner.add_array("tgt", texts=texts[::-1], dense=dense[::2] * 2, sparse=sparse[::-1])
    together = joiner.join_pair("src", "tgt", n=4)
    alone = []
    for i in range(120):
        single = v.MultiJoiner(rrf_k=5, bm25_candidates=3)
        single.add_array("src", texts=[texts[i]], dense=[dense[i]], sparse=[sparse[i]])
        single.add_array("tgt", texts=texts[::-1], dense=dense[::2] * 2, sparse=sparse[::-1])
        alone += [dict(row, src_idx=i) for row in single.join_pair("src", "tgt", n=4)]
    assert together == alone


@settings(max_examples=100)
@given(
    joiner_settings,
    st.lists(st.fixed_dictionaries({"text": texts, "dense": dense_vectors}), min_size=1, max_size=3),
    st.lists(st.fixed_dictionaries({"text": texts, "dense": dense_vectors}), min_size=21, max_size=40),
    st.sampled_from([1, 3, 50]),
    st.sampled_from([None, 0.02, 0.0]),
)
def test_long_fused_rankings_match_the_reference(config, source, target, n, cutoff):
    # Text and dense both rank more than twenty targets: fused lists long enough for the
    # ordering that breaks ties by the lower index, cut to n.
    check_against_reference(config, source, target, n, cutoff)


# --- a second, literal model: whole joins over wide settings, compared row dict by row dict ------

ODD_FLOATS = [1.0, 0.0, -0.0, 0.5, 2.0, -1.0, float("nan"), float("inf"), -float("inf"), 1e-300]
literal_words = st.sampled_from(["a", "b", "ab", "A", "ba", "Straße", "ΟΔΟΣ", "x²", "日本", "é", "x", "", "कि", "Ⓐ"])
literal_texts = st.lists(literal_words, max_size=4).map(" ".join) | st.sampled_from(["", " ", "a a a", "_-_"])
literal_sparse = st.dictionaries(
    st.sampled_from([0, 1, 2, 7, 2**32 - 1]),
    st.sampled_from([1.0, -1.0, 0.5, 0.0, -0.0, 3.0, float("nan"), float("inf"), 1e39]),
    max_size=4,
)
literal_dense = st.lists(st.sampled_from([1.0, -1.0, 0.5, 0.0, -0.0, 2.0, float("nan"), 1e39]), max_size=5)
literal_settings = st.fixed_dictionaries(
    {
        "text_weight": st.sampled_from(ODD_FLOATS),
        "sparse_weight": st.sampled_from(ODD_FLOATS),
        "dense_weight": st.sampled_from(ODD_FLOATS),
        "bm25_k1": st.sampled_from([1.5, 1.0, 1.0 + 2**-52, 0.0, 2.0, -0.5, float("nan")]),
        "bm25_b": st.sampled_from([0.75, 0.0, 1.0, 1.5, -1.0]),
        "bm25_variant": st.sampled_from(["BM25Okapi", "BM25L", "BM25Plus", "BM25T", "bm25plus", "BM25+", ""]),
        "rrf_k": st.sampled_from([60, 0, 1, 2**63, 2**64 - 1]),
        "bm25_candidates": st.sampled_from([100, 0, 1, 3, 2**64 - 1]),
    }
)


@st.composite
def literal_arrays(draw, min_size=0, max_size=6):
    count = draw(st.integers(min_size, max_size))
    parts = {}
    for argument, values in (("texts", literal_texts), ("sparse", literal_sparse), ("dense", literal_dense)):
        if draw(st.booleans()):
            parts[argument] = draw(st.lists(st.none() | values, min_size=count, max_size=count))
    if not parts:
        parts["texts"] = [None] * count
    return parts


def literal_elements(parts):
    count = len(next(iter(parts.values())))
    return [
        literal.element_from_parts(*(parts.get(key, [None] * count)[i] for key in ("texts", "sparse", "dense")))
        for i in range(count)
    ]


def assert_same_rows(got, want):
    assert [list(row) for row in got] == [list(literal.KEYS)] * len(got)
    assert len(got) == len(want)
    for g, w in zip(got, want):
        for key in literal.KEYS:
            if isinstance(w[key], float):
                assert same_float(g[key], w[key]), (key, g, w)
            else:
                assert g[key] == w[key] and type(g[key]) is type(w[key]), (key, g, w)


@settings(max_examples=300, deadline=None)
@given(
    literal_settings,
    st.lists(literal_arrays(), min_size=0, max_size=3),
    st.sampled_from([0, 1, 2, 4, 2**64 - 1]),
    st.sampled_from([None, 0.0, -0.0, 0.3, -1.0, float("nan"), float("-inf"), 1e-9]),
)
def test_whole_joins_match_the_literal_model(config, arrays, n, cutoff):
    joiner = v.MultiJoiner(**config)
    for i, parts in enumerate(arrays):
        joiner.add_array("arr%d" % (i % 2), **parts)
    got = joiner.join(n=n, score_cutoff=cutoff)
    stored = [("arr%d" % (i % 2), literal_elements(parts)) for i, parts in enumerate(arrays)]
    assert_same_rows(got, literal.join(config, stored, n, cutoff))


@settings(max_examples=100, deadline=None)
@given(
    literal_settings,
    literal_arrays(min_size=1, max_size=3),
    literal_arrays(min_size=21, max_size=30),
    st.sampled_from([1, 5, 40]),
)
def test_long_pairs_and_self_joins_match_the_literal_model(config, source, target, n):
    joiner = v.MultiJoiner(**config)
    joiner.add_array("s", **source)
    joiner.add_array("t", **target)
    stored_s, stored_t = ("s", literal_elements(source)), ("t", literal_elements(target))
    assert_same_rows(joiner.join_pair("s", "t", n=n), literal.join_pair(config, stored_s, stored_t, n, None))
    assert_same_rows(joiner.join_pair("t", "t", n=n), literal.join_pair(config, stored_t, stored_t, n, None))


def seeded_array(seed, count, dense_length):
    import random

    rng = random.Random(seed)
    vocabulary = ["oak", "Oak", "desk", "lamp", "Straße", "straße", "日本", "x²", "red", "a", "b"]
    texts, sparse, dense = [], [], []
    for _ in range(count):
        texts.append(None if rng.random() < 0.1 else " ".join(rng.choices(vocabulary, k=rng.randint(0, 4))))
        sparse.append(None if rng.random() < 0.3 else {rng.choice([0, 3, 9, 2**32 - 1]): rng.choice([1.0, -0.5, 2.0])
                                                        for _ in range(rng.randint(0, 3))})
        length = dense_length if dense_length is not None else rng.randint(0, 4)
        dense.append(None if rng.random() < 0.1 else [rng.choice([1.0, -1.0, 0.5, 0.0]) for _ in range(length)])
    return {"texts": texts, "sparse": sparse, "dense": dense}


@pytest.mark.parametrize(
    "config",
    [
        {},
        {"sparse_weight": 0.0, "bm25_candidates": 5, "rrf_k": 0},
        {"bm25_variant": "BM25T", "bm25_k1": 1.0, "dense_weight": 2.0},
        {"bm25_variant": "BM25L", "text_weight": 0.0},
        {"bm25_variant": "BM25Plus", "bm25_b": 0.0, "dense_weight": 0.0},
    ],
)
@pytest.mark.parametrize("dense_length", [None, 9])
def test_many_sources_over_many_targets_match_the_literal_model(config, dense_length):
    # Enough sources for several worker parts and enough targets for the pool's tokenizing and
    # the packed layout of vectors of one length.
    defaults = {
        "text_weight": 1.0, "sparse_weight": 1.0, "dense_weight": 1.0, "bm25_k1": 1.5, "bm25_b": 0.75,
        "bm25_variant": "BM25Okapi", "rrf_k": 60, "bm25_candidates": 100,
    }
    full = {**defaults, **config}
    source, target = seeded_array(1, 40, dense_length), seeded_array(2, 600, dense_length)
    joiner = v.MultiJoiner(**full)
    joiner.add_array("s", **source)
    joiner.add_array("t", **target)
    want = literal.join_pair(full, ("s", literal_elements(source)), ("t", literal_elements(target)), 7, None)
    assert_same_rows(joiner.join_pair("s", "t", n=7), want)


LN2_F32 = float(f32(math.log(2.0)))


def fallback_sum(idf, weight):
    # The sparse fallback's score: idf x weight, both f32, multiplied in f32.
    return float(f32(f32(idf) * f32(weight)))


def bm25t_weight(g, c):
    mean = math.log(c + 1.0)
    k = (g - mean) * (g - mean)
    return ((k + 1.0) * c) / (k + c)


@pytest.mark.parametrize(
    "variant, k1, targets, expected",
    [
        # Two targets a a b and b: avgdl 2, norm 1.375 for the first.
        ("BM25Okapi", 1.5, ["a a b", "b"], fallback_sum(LN2_F32, 2.5 * 2 / (1.375 * 1.5 + 2))),
        ("bm25l", 1.5, ["a a b", "b"], fallback_sum(LN2_F32, 2.5 * 2 / (1.375 * 1.5 + 2))),
        ("BM25+", 1.5, ["a a b", "b"], fallback_sum(LN2_F32, 2.5 * 2 / (1.375 * 1.5 + 2))),
        ("", 1.5, ["a a b", "b"], fallback_sum(LN2_F32, 2.5 * 2 / (1.375 * 1.5 + 2))),
        ("BM25Plus", 1.5, ["a a b", "b"], fallback_sum(LN2_F32, 1.0 + 2.5 * 2 / (1.375 * 1.5 + 2))),
        # norm 1 and tf 1: 2.5 x 1.5 / (0.5 + 2.5).
        ("BM25L", 1.5, ["a", "b"], fallback_sum(LN2_F32, 1.25)),
        # g = 1 exactly at k1 = 1; a a beside b: norm 1.25, c = 1.6.
        ("BM25T", 1.0, ["a a", "b"], fallback_sum(LN2_F32, bm25t_weight(1.0, 1.6))),
        ("BM25T", 2.0, ["a a", "b"], fallback_sum(LN2_F32, bm25t_weight(math.log(2.0) * 2.0, 1.6))),
        # A target without text counts in N (idf ln(1 + 2.5/1.5)) and lowers avgdl to 4/3.
        (
            "BM25Okapi", 1.5, ["a a b", "b", None],
            fallback_sum(f32(math.log(1.0 + 2.5 / 1.5)), 2.5 * 2 / ((3 * 0.75 / (4 / 3) + 0.25) * 1.5 + 2)),
        ),
    ],
)
def test_weights_of_each_variant_through_the_sparse_fallback(variant, k1, targets, expected):
    joiner = v.MultiJoiner(text_weight=0.0, dense_weight=0.0, bm25_variant=variant, bm25_k1=k1)
    joiner.add_array("q", texts=["a"])
    joiner.add_array("t", texts=targets)
    (row,) = joiner.join_pair("q", "t")
    assert (row["tgt_idx"], row["score"], row["sparse_score"], row["text_score"]) == (0, expected, expected, None)


def test_a_repeated_query_token_adds_its_contribution_each_time():
    joiner = v.MultiJoiner(text_weight=0.0, dense_weight=0.0)
    joiner.add_array("q", texts=["a a a zzz"])
    joiner.add_array("t", texts=["a", "b"])
    (row,) = joiner.join_pair("q", "t", n=1, score_cutoff=0.1)
    once = f32(LN2_F32 * 1.0)
    assert row["score"] == float(f32(f32(once + once) + once))
