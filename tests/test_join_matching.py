"""Row matching of MultiJoiner: the text index, the three channels, fusion and top-up."""

import math

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import _velkarin as v
from join_reference import f32, join_pair

WORDS = ["a", "b", "ab", "ba", "abc", "New", "york", "é", "ça", ""]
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
    if a is None or b is None:
        return a is b
    return (math.isnan(a) and math.isnan(b)) or (a == b and math.copysign(1, a) == math.copysign(1, b))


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
