"""MultiJoiner: construction, add_array, num_arrays, join, join_pair and their result rows."""

import math
import pickle
import sys

import pytest

import _velkarin as v

ROW_KEYS = [
    "src_array", "src_idx", "src_text", "tgt_array", "tgt_idx", "tgt_text",
    "score", "text_score", "sparse_score", "dense_score",
]


def text_only(**kwargs):
    return v.MultiJoiner(sparse_weight=0.0, dense_weight=0.0, **kwargs)


def new_york_joiner(**kwargs):
    joiner = text_only(**kwargs)
    joiner.add_array("src", texts=["new york"])
    joiner.add_array("tgt", texts=["new york city", "york", "boston"])
    return joiner


def pairs(rows):
    return [(r["src_idx"], r["tgt_idx"]) for r in rows]


# --- the class and its constructor ----------------------------------------------------------------


def test_class_documentation():
    assert v.MultiJoiner.__text_signature__ == (
        "(text_weight=1.0, sparse_weight=1.0, dense_weight=1.0, bm25_k1=1.5, bm25_b=0.75, bm25_variant=..., "
        "rrf_k=60, bm25_candidates=100)"
    )
    assert v.MultiJoiner.__doc__.startswith("Fuzzy full-join across multiple named arrays.\n\nEach array element")
    assert v.MultiJoiner.__doc__.endswith("rrf_k : int, default 60\n    RRF smoothing constant.")
    assert v.MultiJoiner.add_array.__text_signature__ == "($self, name, texts=None, sparse=None, dense=None)"
    assert v.MultiJoiner.add_array.__doc__.startswith("Add a named array.\n\nParameters\n----------\nname : str")
    assert v.MultiJoiner.join.__text_signature__ == "($self, n=1, score_cutoff=None)"
    assert "(src \u2260 tgt)" in v.MultiJoiner.join.__doc__
    assert v.MultiJoiner.join_pair.__doc__ == "Run the join for one specific ordered pair."
    assert v.MultiJoiner.num_arrays.__doc__ == "Number of arrays currently registered."

def test_a_joiner_does_not_pickle():
    joiner = v.MultiJoiner()
    joiner.add_array("a", texts=["x"])
    with pytest.raises(TypeError, match="cannot pickle"):
        pickle.dumps(joiner)


def test_settings_are_positional_in_order_and_not_validated():
    # Odd settings are stored as they are; they only decide which channels run.
    joiner = v.MultiJoiner(0.5, 0.0, float("nan"), -3.0, 7.0, "", 0, 0)
    assert joiner.num_arrays == 0
    joiner.add_array("a", texts=["x"], sparse=[{1: 1.0}], dense=[[1.0]])
    joiner.add_array("b", texts=["x"], sparse=[{1: 1.0}], dense=[[1.0]])
    (row,) = joiner.join()[:1]
    # Only the text channel runs (sparse 0.0, dense NaN): its fuzzy similarity is the score.
    assert (row["text_score"], row["sparse_score"], row["dense_score"]) == (row["score"], None, None)
    with pytest.raises(AttributeError):
        joiner.text_weight


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"text_weight": None}, TypeError, "argument 'text_weight': must be real number, not NoneType"),
        ({"bm25_b": "0.5"}, TypeError, "argument 'bm25_b': must be real number, not str"),
        ({"bm25_variant": None}, TypeError, "argument 'bm25_variant': 'NoneType' object cannot be converted to 'PyString'"),
        ({"rrf_k": 1.5}, TypeError, "argument 'rrf_k': 'float' object cannot be interpreted as an integer"),
        ({"bm25_candidates": -1}, OverflowError, "can't convert negative int to unsigned"),
        ({"surplus": 1}, TypeError, "MultiJoiner.__new__() got an unexpected keyword argument 'surplus'"),
    ],
)
def test_constructor_errors(kwargs, error, message):
    with pytest.raises(error) as info:
        v.MultiJoiner(**kwargs)
    assert str(info.value) == message


def test_constructor_converts_in_parameter_order():
    with pytest.raises(TypeError, match="argument 'text_weight'"):
        v.MultiJoiner(text_weight="x", rrf_k="y")
    assert v.MultiJoiner(rrf_k=Index(3), bm25_candidates=True, bm25_k1=Index(2)).num_arrays == 0


# --- add_array ------------------------------------------------------------------------------------


def test_arrays_are_counted_and_names_may_repeat():
    joiner = v.MultiJoiner()
    joiner.add_array("a", texts=[])
    joiner.add_array("a", texts=("x", None))
    assert joiner.num_arrays == 2


def test_reading_texts_leaves_no_utf8_copy_on_the_callers_strings():
    # A str's size counts the UTF-8 form the interpreter caches on it once asked for.
    texts = ["caf\u00e9 au lait " * 20 + str(i) for i in range(3)] + ["\u6211\u4eec " * 40]
    sizes = [sys.getsizeof(t) for t in texts]
    joiner = text_only()
    joiner.add_array("a", texts=texts)
    joiner.add_array("b", texts=texts[::-1])
    assert len(joiner.join_pair("a", "b")) == len(texts)
    assert [sys.getsizeof(t) for t in texts] == sizes


def test_sparse_vectors_are_sorted_by_id_and_empty_is_not_absent():
    joiner = v.MultiJoiner(text_weight=0.0, dense_weight=0.0)
    joiner.add_array("a", sparse=[{3: 1.0, 1: 2.0}, None, {}])
    joiner.add_array("b", sparse=[{1: 0.5, 3: 4.0}])
    rows = joiner.join_pair("a", "b")
    # Element 0: the dot product 2*0.5 + 1*4; element 1 has no vector, so no channel runs;
    # element 2's empty vector runs the channel but ranks nothing.
    assert [(r["score"], r["sparse_score"]) for r in rows] == [(5.0, 5.0), (0.0, None), (0.0, 0.0)]


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({}, ValueError, "add_array: at least one of texts, sparse, dense must be provided"),
        ({"texts": None, "sparse": None, "dense": None}, ValueError,
         "add_array: at least one of texts, sparse, dense must be provided"),
        ({"texts": ["x", None], "sparse": [{1: 0.5}]}, ValueError, "add_array: sparse length mismatch"),
        ({"texts": ["x"], "sparse": [{1: 0.5, 2: 1.0}, {}], "dense": []}, ValueError,
         "add_array: sparse length mismatch"),
        ({"texts": ["x"], "sparse": [{1: 0.5}], "dense": [[1.0], [2.0]]}, ValueError,
         "add_array: dense length mismatch"),
        ({"sparse": [{}], "dense": []}, ValueError, "add_array: dense length mismatch"),
        ({"texts": "abc"}, TypeError, "argument 'texts': Can't extract `str` to `Vec`"),
        ({"texts": {"a"}}, TypeError, "argument 'texts': 'set' object cannot be converted to 'Sequence'"),
        ({"texts": [1]}, TypeError, "argument 'texts': 'int' object cannot be converted to 'PyString'"),
        ({"sparse": "ab"}, TypeError, "argument 'sparse': Can't extract `str` to `Vec`"),
        ({"sparse": {1: 1.0}}, TypeError, "argument 'sparse': 'dict' object cannot be converted to 'Sequence'"),
        ({"sparse": [[(1, 1.0)]]}, TypeError, "argument 'sparse': 'list' object cannot be converted to 'PyDict'"),
        ({"sparse": [{1.0: 1.0}]}, TypeError,
         "argument 'sparse': 'float' object cannot be interpreted as an integer"),
        ({"sparse": [{1: "x"}]}, TypeError, "argument 'sparse': must be real number, not str"),
        ({"sparse": [{-1: 1.0}]}, OverflowError, "can't convert negative int to unsigned"),
        ({"sparse": [{4294967296: 1.0}]}, OverflowError, "out of range integral type conversion attempted"),
        ({"dense": "ab"}, TypeError, "argument 'dense': Can't extract `str` to `Vec`"),
        ({"dense": [["x"]]}, TypeError, "argument 'dense': must be real number, not str"),
        ({"dense": [{1.0}]}, TypeError, "argument 'dense': 'set' object cannot be converted to 'Sequence'"),
    ],
)
def test_add_array_errors_leave_the_joiner_unchanged(kwargs, error, message):
    joiner = v.MultiJoiner()
    with pytest.raises(error) as info:
        joiner.add_array("a", **kwargs)
    assert str(info.value) == message
    assert joiner.num_arrays == 0


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda j: j.add_array(), "MultiJoiner.add_array() missing 1 required positional argument: 'name'"),
        (lambda j: j.add_array(1, texts=[]), "argument 'name': 'int' object cannot be converted to 'PyString'"),
        (lambda j: j.join_pair("a"), "MultiJoiner.join_pair() missing 1 required positional argument: 'tgt_name'"),
        (lambda j: j.join_pair("a", b"b"), "argument 'tgt_name': 'bytes' object cannot be converted to 'PyString'"),
        (lambda j: j.join(1.0), "argument 'n': 'float' object cannot be interpreted as an integer"),
        (lambda j: j.join(1, "x"), "argument 'score_cutoff': must be real number, not str"),
        (lambda j: j.join(1, 2, 3), "MultiJoiner.join() takes from 0 to 2 positional arguments but 3 were given"),
    ],
)
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as info:
        call(v.MultiJoiner())
    assert str(info.value) == message


def test_sparse_ids_at_the_edges_of_32_bits():
    joiner = v.MultiJoiner(text_weight=0.0, dense_weight=0.0)
    joiner.add_array("a", sparse=[{4294967295: 1.0, True: 2.0}])
    joiner.add_array("b", sparse=[{4294967295: 3.0}, {1: 1.0}])
    assert [r["score"] for r in joiner.join_pair("a", "b", n=2)] == [3.0, 2.0]


def test_two_keys_of_one_id_keep_the_weight_read_last():
    joiner = v.MultiJoiner(text_weight=0.0, dense_weight=0.0)
    joiner.add_array("a", sparse=[{Index(7): 1.0, 7: 5.0}])
    joiner.add_array("b", sparse=[{7: 1.0}])
    assert joiner.join_pair("a", "b")[0]["score"] == 5.0


class Rekeying:
    """A key whose integer conversion changes the dict being read."""

    def __init__(self, target, change):
        self.target, self.change = target, change

    def __index__(self):
        self.change(self.target)
        return 1

    def __hash__(self):
        return 12345

    def __eq__(self, other):
        return self is other


@pytest.mark.parametrize(
    "change, message",
    [
        (lambda d: d.__setitem__(99, 1.0), "dictionary changed size during iteration"),
        (lambda d: d.pop(2), "dictionary changed size during iteration"),
        (lambda d: (d.pop(2), d.__setitem__(98, 1.0)), "dictionary keys changed during iteration"),
    ],
)
def test_a_dict_changed_while_it_is_read_raises_the_internal_error(change, message):
    entries = {2: 1.0}
    entries[Rekeying(entries, change)] = 1.0
    joiner = v.MultiJoiner()
    with pytest.raises(BaseException) as info:
        joiner.add_array("a", sparse=[entries])
    # Derived from BaseException only, so that `except Exception` does not swallow it.
    assert not isinstance(info.value, Exception)
    assert type(info.value).__qualname__ == "InternalError" and type(info.value).__module__ == "velkarin"
    assert str(info.value) == message
    assert joiner.num_arrays == 0


class ClearingKey:
    def __init__(self, entries):
        self.entries = entries

    def __index__(self):
        self.entries.clear()
        return 5

    def __hash__(self):
        return 5


def test_a_key_that_empties_its_dict_raises_the_internal_error():
    entries = {1: 1.0}
    entries[ClearingKey(entries)] = 2.0
    with pytest.raises(BaseException) as info:
        v.MultiJoiner().add_array("a", sparse=[entries])
    assert type(info.value).__qualname__ == "InternalError" and not isinstance(info.value, Exception)
    assert str(info.value) == "dictionary changed size during iteration"


def test_a_runtime_error_of_a_key_hook_passes_unchanged():
    class Raising:
        def __index__(self):
            raise RuntimeError("from the hook")

    with pytest.raises(RuntimeError, match="^from the hook$"):
        v.MultiJoiner().add_array("a", sparse=[{Raising(): 1.0}])


class LyingLength:
    """A sequence whose length claims far more items than its iteration gives."""

    def __init__(self, items):
        self.items = items

    def __len__(self):
        return sys.maxsize

    def __getitem__(self, index):
        return self.items[index]

    def __iter__(self):
        return iter(self.items)


def test_reservations_from_lengths_and_n_are_capped():
    joiner = v.MultiJoiner()
    joiner.add_array("a", texts=LyingLength(["x"]), sparse=LyingLength([{1: 1.0}]), dense=[LyingLength([1.0])])
    joiner.add_array("b", texts=["x", "y"])
    rows = joiner.join_pair("a", "b", n=2**64 - 1)
    assert pairs(rows) == [(0, 0), (0, 1)]
    assert len(joiner.join(n=2**64 - 1)) == 4


def test_borrows_conflict_while_add_array_reads_its_arguments():
    joiner = v.MultiJoiner()

    class Reentrant:
        def __float__(self):
            with pytest.raises(RuntimeError, match="Already mutably borrowed"):
                joiner.num_arrays
            with pytest.raises(RuntimeError, match="Already mutably borrowed"):
                joiner.join()
            return 1.0

    joiner.add_array("a", dense=[[Reentrant()]])
    assert joiner.num_arrays == 1


def test_add_array_during_a_conversion_of_join_is_refused():
    joiner = v.MultiJoiner()

    class Reentrant:
        def __index__(self):
            with pytest.raises(RuntimeError, match="Already borrowed"):
                joiner.add_array("x", texts=[])
            return 1

    assert joiner.join(n=Reentrant()) == []
    assert joiner.num_arrays == 0


# --- join and join_pair ---------------------------------------------------------------------------


def test_text_only_rows_are_fuzzy_similarities_then_the_top_up():
    rows = new_york_joiner().join_pair("src", "tgt", n=3)
    assert rows == [
        {"src_array": "src", "src_idx": 0, "src_text": "new york", "tgt_array": "tgt", "tgt_idx": 0,
         "tgt_text": "new york city", "score": 0.7619047619047619, "text_score": 0.7619047619047619,
         "sparse_score": None, "dense_score": None},
        {"src_array": "src", "src_idx": 0, "src_text": "new york", "tgt_array": "tgt", "tgt_idx": 1,
         "tgt_text": "york", "score": 0.6666666666666667, "text_score": 0.6666666666666667,
         "sparse_score": None, "dense_score": None},
        {"src_array": "src", "src_idx": 0, "src_text": "new york", "tgt_array": "tgt", "tgt_idx": 2,
         "tgt_text": "boston", "score": 0.0, "text_score": 0.0, "sparse_score": None, "dense_score": None},
    ]
    assert all(list(row) == ROW_KEYS for row in rows)


@pytest.mark.parametrize(
    "cutoff, expected",
    [
        (0.5, [0.7619047619047619, 0.6666666666666667]),  # nothing topped up above a positive cutoff
        (0.7, [0.7619047619047619]),
        (0.0, [0.7619047619047619, 0.6666666666666667, 0.0]),
        (-1.0, [0.7619047619047619, 0.6666666666666667, 0.0]),
        (float("nan"), []),  # a NaN cutoff lets nothing through and tops nothing up
    ],
)
def test_score_cutoff(cutoff, expected):
    rows = new_york_joiner().join_pair("src", "tgt", n=3, score_cutoff=cutoff)
    assert [r["score"] for r in rows] == expected


def test_no_candidates_for_the_fuzzy_rerank_scores_every_hit_zero():
    rows = new_york_joiner(bm25_candidates=0).join_pair("src", "tgt", n=3)
    assert [(r["tgt_idx"], r["score"]) for r in rows] == [(0, 0.0), (1, 0.0), (2, 0.0)]


def test_text_and_dense_agreeing_on_the_first_target():
    joiner = v.MultiJoiner(sparse_weight=0.0)
    joiner.add_array("src", texts=["new york"], dense=[[1.0, 0.0]])
    joiner.add_array("tgt", texts=["new york city", "york", "boston"], dense=[[1.0, 0.0], [0.5, 0.5], [0.0, 1.0]])
    best = joiner.join_pair("src", "tgt")[0]
    assert best["score"] == (2 / 61 + 1 / 61) / 2 == 0.02459016393442623
    assert (best["text_score"], best["sparse_score"], best["dense_score"]) == (0.7619047619047619, None, 1.0)


def test_join_over_every_ordered_pair():
    joiner = v.MultiJoiner()
    joiner.add_array("a", dense=[[1.0], [2.0]])
    joiner.add_array("b", dense=[[1.0], [0.5], [-1.0]])
    assert [(r["src_array"], r["src_idx"]) for r in joiner.join()] == [("a", 0), ("a", 1), ("b", 0), ("b", 1), ("b", 2)]
    rows = joiner.join(n=5)
    assert len(rows) == 12
    for array, count, other in (("a", 2, 3), ("b", 3, 2)):
        for s in range(count):
            assert sorted(r["tgt_idx"] for r in rows if (r["src_array"], r["src_idx"]) == (array, s)) == list(range(other))
    assert joiner.join(n=0) == []


def test_arrays_are_paired_by_position_not_by_name():
    joiner = v.MultiJoiner()
    joiner.add_array("x", texts=["first"])
    joiner.add_array("x", texts=["second"])
    joiner.add_array("y", texts=["third"])
    assert [(r["src_text"], r["tgt_text"]) for r in joiner.join()] == [
        ("first", "second"), ("first", "third"), ("second", "first"),
        ("second", "third"), ("third", "first"), ("third", "second"),
    ]
    assert [r["src_text"] for r in joiner.join_pair("x", "y")] == ["first"]
    assert [(r["src_idx"], r["tgt_idx"]) for r in joiner.join_pair("x", "x")] == [(0, 0)]


@pytest.mark.parametrize("arrays", [[], ["a"]])
def test_join_of_fewer_than_two_arrays_is_empty(arrays):
    joiner = v.MultiJoiner()
    for name in arrays:
        joiner.add_array(name, texts=["t"])
    assert joiner.join(n=3) == []


@pytest.mark.parametrize(
    "registered, src, tgt, missing",
    [([], "a", "b", "a"), (["b"], "a", "b", "a"), (["a"], "a", "b", "b"), (["a"], "a", "b\0c%s", "b\0c%s")],
)
def test_join_pair_with_an_unknown_name(registered, src, tgt, missing):
    joiner = v.MultiJoiner()
    for name in registered:
        joiner.add_array(name, texts=[])
    with pytest.raises(KeyError) as info:
        joiner.join_pair(src, tgt)
    assert info.value.args == (f"unknown array '{missing}'",)


def test_a_source_without_evidence_gets_the_first_targets_with_zero():
    joiner = v.MultiJoiner()
    joiner.add_array("a", texts=[None], sparse=[None])
    joiner.add_array("b", texts=["x", "y", "z"])
    rows = joiner.join_pair("a", "b", n=2)
    assert [(r["tgt_idx"], r["score"], r["src_text"]) for r in rows] == [(0, 0.0, None), (1, 0.0, None)]
    assert all(r["text_score"] is r["sparse_score"] is r["dense_score"] is None for r in rows)


def test_an_empty_target_array_gives_no_rows():
    joiner = v.MultiJoiner()
    joiner.add_array("a", texts=["x"])
    joiner.add_array("b", texts=[])
    assert joiner.join() == []


@pytest.mark.parametrize(
    "source, targets, expected",
    [
        # Negative dense scores are ranked above the top-up entries at 0.0.
        ([1.0], [None, [-1.0], None, [-2.0]], [(1, -1.0), (3, -2.0), (0, 0.0), (2, 0.0)]),
        # Lengths differ: compared over the shorter; an empty vector scores -0.0 and is ranked.
        ([1.0, 2.0, 3.0], [[1.0, 1.0], [], None], [(0, 3.0), (1, -0.0), (2, 0.0)]),
    ],
)
def test_dense_only_rows(source, targets, expected):
    joiner = v.MultiJoiner(text_weight=0.0, sparse_weight=0.0)
    joiner.add_array("a", dense=[source])
    joiner.add_array("b", dense=targets)
    rows = joiner.join_pair("a", "b", n=len(targets))
    got = [(r["tgt_idx"], r["score"]) for r in rows]
    assert got == expected
    assert [math.copysign(1, s) for _, s in got] == [math.copysign(1, s) for _, s in expected]


def test_a_negative_sparse_product_is_no_evidence():
    joiner = v.MultiJoiner(text_weight=0.0, dense_weight=0.0)
    joiner.add_array("a", sparse=[{1: 1.0}])
    joiner.add_array("b", sparse=[{1: -1.0}, {1: 0.5}])
    assert [(r["tgt_idx"], r["sparse_score"]) for r in joiner.join_pair("a", "b", n=2)] == [(1, 0.5), (0, 0.0)]


def test_sparse_channel_falls_back_to_bm25_without_a_vector():
    joiner = v.MultiJoiner(text_weight=0.0, dense_weight=0.0)
    joiner.add_array("a", texts=["apple"])
    joiner.add_array("b", texts=["pear", "apple"])
    (row,) = joiner.join_pair("a", "b")
    # One of two targets holds the term: idf = ln 2 in f32; a one-token target of average length
    # has the Okapi weight 1.0.
    assert row["tgt_idx"] == 1 and row["sparse_score"] == row["score"] == 0.6931471824645996


# --- faults that must not come back ---------------------------------------------------------------


def test_a_target_whose_bm25_sum_stays_zero_is_ranked_once():
    # k1 = -1 makes every Okapi weight 0, so the query's repeated token adds 0.0 twice.
    joiner = v.MultiJoiner(sparse_weight=0.0, bm25_k1=-1.0, bm25_b=0.0)
    joiner.add_array("a", texts=["a a"], dense=[[1.0]])
    joiner.add_array("b", texts=["a a"], dense=[[1.0]])
    (row,) = joiner.join_pair("a", "b")
    # One BM25 rank, one fuzzy rank and one dense rank, each first: counted twice the score would
    # hold 1/62 terms as well.
    assert row["score"] == (2 / 61 + 1 / 61) / 2
    assert row["text_score"] == 1.0


def test_a_zero_bm25_sum_is_one_fallback_hit():
    joiner = v.MultiJoiner(text_weight=0.0, bm25_k1=-1.0, bm25_b=0.0)
    joiner.add_array("a", texts=["a a"], dense=[[1.0]])
    joiner.add_array("b", texts=["a a", "b"], dense=[[1.0], [2.0]])
    rows = joiner.join_pair("a", "b", n=2)
    # Target 0: sparse rank 1 and dense rank 2; target 1: dense rank 1 only.
    assert [(r["tgt_idx"], r["score"]) for r in rows] == [(0, (1 / 61 + 1 / 62) / 2), (1, (1 / 61) / 2)]


@pytest.mark.parametrize("count", [3, 30])
def test_nan_scores_rank_last(count):
    joiner = v.MultiJoiner(text_weight=0.0, sparse_weight=0.0)
    joiner.add_array("a", dense=[[1.0]])
    values = [float("nan") if i % 3 == 0 else float(i) for i in range(count)]
    joiner.add_array("b", dense=[[x] for x in values])
    rows = joiner.join_pair("a", "b", n=count)
    numbers = sorted((x for x in values if not math.isnan(x)), reverse=True)
    assert [r["score"] for r in rows[: len(numbers)]] == numbers
    assert all(math.isnan(r["score"]) for r in rows[len(numbers):])
    assert [r["tgt_idx"] for r in rows[len(numbers):]] == [i for i in range(count) if i % 3 == 0]


def test_infinite_weights_give_nan_scores_in_list_order():
    joiner = v.MultiJoiner(text_weight=float("inf"), sparse_weight=0.0, dense_weight=float("inf"))
    joiner.add_array("a", texts=["x"], dense=[[1.0]])
    joiner.add_array("b", texts=["y", "x"], dense=[[2.0], [1.0]])
    rows = joiner.join_pair("a", "b", n=2)
    assert all(math.isnan(r["score"]) for r in rows)
    # The text hit is touched first, then the dense-only target.
    assert [r["tgt_idx"] for r in rows] == [1, 0]


def test_the_largest_rrf_constant_saturates_instead_of_wrapping():
    joiner = v.MultiJoiner(sparse_weight=0.0, rrf_k=2**64 - 1)
    joiner.add_array("a", texts=["x"], dense=[[1.0]])
    joiner.add_array("b", texts=["x"], dense=[[1.0]])
    # rrf_k + 1 stays at 2**64 - 1 (as a float, 2**64): three equal terms over a weight of 2.
    assert joiner.join_pair("a", "b")[0]["score"] == (3 / 2**64) / 2


def test_docstrings_in_full():
    assert v.MultiJoiner.__doc__ == (
        "Fuzzy full-join across multiple named arrays.\n\nEach array element may carry a text string, a sparse "
        "vector, and/or a dense vector.\nAll active channels are fused with weighted Reciprocal Rank Fusion (RRF)."
        "\n\nParameters\n----------\ntext_weight : float, default 1.0\nsparse_weight : float, default 1.0\n"
        "dense_weight : float, default 1.0\nbm25_k1 : float, default 1.5\nbm25_b : float, default 0.75\n"
        "rrf_k : int, default 60\n    RRF smoothing constant."
    )
    assert v.MultiJoiner.add_array.__doc__ == (
        "Add a named array.\n\nParameters\n----------\nname : str\n    Unique array name.\n"
        "texts : list[str | None] | None\n    Text per element. None disables the text channel for this array.\n"
        "sparse : list[dict[int, float]] | None\n    Sparse vectors as {token_id: weight}. Sorted by key internally.\n"
        "dense : list[list[float]] | None\n    Dense embedding vectors. Assumed pre-normalised for cosine similarity."
    )
    assert v.MultiJoiner.join.__doc__ == (
        "Run the full join across every ordered pair of arrays (src \u2260 tgt).\n\nParameters\n----------\n"
        "n : int, default 1\n    Number of top target matches to return per source element.\n\nReturns\n-------\n"
        "list[dict]\n    Each row: src_array, src_idx, src_text, tgt_array, tgt_idx, tgt_text,\n"
        "    score, text_score, sparse_score, dense_score."
    )
    assert v.MultiJoiner.join_pair.__text_signature__ == "($self, src_name, tgt_name, n=1, score_cutoff=None)"


@pytest.mark.parametrize(
    "call, error, message",
    [
        # Every conversion comes before the name lookup, and the names are converted first.
        (lambda j: j.join_pair("missing", "x", n=-1), OverflowError, "can't convert negative int to unsigned"),
        (lambda j: j.join_pair("missing", "x", 1, "c"), TypeError, "argument 'score_cutoff': must be real number, not str"),
        (lambda j: j.join_pair(1, 2, n=-1), TypeError, "argument 'src_name': 'int' object cannot be converted to 'PyString'"),
        (lambda j: j.join(-1, "c"), OverflowError, "can't convert negative int to unsigned"),
        (lambda j: j.join(None), TypeError, "argument 'n': 'NoneType' object cannot be interpreted as an integer"),
        # add_array converts name, texts, sparse, dense in this order before any count check.
        (lambda j: j.add_array(1, texts="x"), TypeError, "argument 'name': 'int' object cannot be converted to 'PyString'"),
        (lambda j: j.add_array("a", texts=[1], sparse="x"), TypeError,
         "argument 'texts': 'int' object cannot be converted to 'PyString'"),
        (lambda j: j.add_array("a", texts=["a", "b"], sparse=[{}], dense="x"), TypeError,
         "argument 'dense': Can't extract `str` to `Vec`"),
        (lambda j: j.add_array("a", sparse=[{2**32: 1.0}], dense=[["x"]]), OverflowError,
         "out of range integral type conversion attempted"),
    ],
)
def test_conversions_run_in_parameter_order_before_anything_else(call, error, message):
    joiner = v.MultiJoiner()
    joiner.add_array("x", texts=["t"])
    with pytest.raises(error) as info:
        call(joiner)
    assert type(info.value) is error and str(info.value) == message
    assert joiner.num_arrays == 1


def test_none_is_no_default_of_the_constructor():
    with pytest.raises(TypeError) as info:
        v.MultiJoiner(bm25_variant=None)
    assert str(info.value) == "argument 'bm25_variant': 'NoneType' object cannot be converted to 'PyString'"
    with pytest.raises(TypeError, match="^argument 'rrf_k': "):
        v.MultiJoiner(rrf_k=None)
