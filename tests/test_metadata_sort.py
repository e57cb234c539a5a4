"""search_filtered_sorted: the metadata filter, the attribute order over the best 10 n fused
results, and each result ordered by its own document's metadata."""

import functools
import json

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from _velkarin import HybridSearchIndex

NAMES = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta", "iota", "kappa"]


def corpus_of(size):
    return [f"item {NAMES[i % 10]} {i}" for i in range(size)]


def fused(index, n):
    return index.search_filtered_sorted("item", n=n)


def set_by_fused_position(index, values_in_fused_order, n):
    """Gives the document at fused position k the metadata values_in_fused_order[k]."""
    order = [text for text, _ in fused(index, n)]
    position = {text: k for k, text in enumerate(order)}
    corpus = corpus_of(index.num_docs)
    index.set_metadata_json([json.dumps(values_in_fused_order[position[text]]) for text in corpus])
    return fused(index, n)


PRICES = [{"price": 3}, {"price": None}, {"price": 1}, {}, {"price": 2}]


@pytest.mark.parametrize("reverse, positions", [(False, [2, 4, 0, 1, 3]), (True, [0, 4, 2, 1, 3])])
def test_prices_with_null_and_missing(reverse, positions):
    index = HybridSearchIndex(corpus_of(5))
    before = set_by_fused_position(index, PRICES, 5)
    after = index.search_filtered_sorted("item", n=5, sort_keys=[("price", reverse)])
    assert after == [before[k] for k in positions]


@pytest.mark.parametrize(
    "values, keys, positions",
    [
        # equal brands (compared lowercased) fall to the price, descending
        (
            [{"brand": "b", "price": 1}, {"brand": "ACME", "price": 1}, {"brand": "Acme", "price": 5}, {"brand": "acme", "price": 3}],
            [("brand", False), ("price", True)],
            [2, 3, 1, 0],
        ),
        # a brand against a null brand is decided by the first key alone
        ([{"brand": None, "price": 9}, {"brand": "z", "price": 1}], [("brand", False), ("price", True)], [1, 0]),
        # null against missing goes to the next key
        ([{"brand": None, "price": 1}, {"price": 2}], [("brand", False), ("price", True)], [1, 0]),
        # a string 10 and a number 9 are not compared: the next key decides
        ([{"v": "10", "w": 2}, {"v": 9, "w": 1}], [("v", False), ("w", False)], [1, 0]),
        ([{"v": "10", "w": 1}, {"v": 9, "w": 2}], [("v", False), ("w", False)], [0, 1]),
        # false before true, reversed true first
        ([{"f": True}, {"f": False}, {"f": True}], [("f", False)], [1, 0, 2]),
        ([{"f": False}, {"f": True}, {"f": False}], [("f", True)], [1, 0, 2]),
        # strings by their lowercased bytes: a proper prefix first
        ([{"s": "ab"}, {"s": "A"}, {"s": "É"}, {"s": "e"}], [("s", False)], [1, 0, 3, 2]),
        # arrays and objects are left to the next key
        ([{"v": [2], "w": 2}, {"v": [1], "w": 1}], [("v", False), ("w", False)], [1, 0]),
        ([{"v": {"x": 2}, "w": 2}, {"v": {"x": 1}, "w": 1}], [("v.x", False)], [1, 0]),
        # numbers of any form compare as f64
        ([{"p": 2.5}, {"p": 2}, {"p": -1}, {"p": 18446744073709551615}], [("p", False)], [2, 1, 0, 3]),
        # no key decides: the fused order stays
        ([{"p": 1}, {"p": 1.0}, {}], [("p", False)], [0, 1, 2]),
    ],
)
def test_attribute_order(values, keys, positions):
    index = HybridSearchIndex(corpus_of(len(values)))
    before = set_by_fused_position(index, values, len(values))
    assert index.search_filtered_sorted("item", n=len(values), sort_keys=keys) == [before[k] for k in positions]


def test_empty_sort_keys_leave_the_fused_order():
    index = HybridSearchIndex(corpus_of(5))
    before = set_by_fused_position(index, PRICES, 5)
    assert index.search_filtered_sorted("item", n=5, sort_keys=[]) == before
    assert index.search_filtered_sorted("item", n=5, sort_keys=None) == before


def test_sort_looks_at_ten_n_results_and_returns_n():
    index = HybridSearchIndex(corpus_of(20))
    everything = set_by_fused_position(index, [{"rank": 20 - k} for k in range(20)], 20)
    assert fused(index, 2) == everything[:2]
    # 10 n = 20 results are ordered by rank; the first 2 of that order are the fused last two
    assert index.search_filtered_sorted("item", n=2, sort_keys=[("rank", False)]) == everything[::-1][:2]


def key_of(value):
    if value is None:
        return ("absent",)
    if isinstance(value, bool):
        return ("bool", value)
    if isinstance(value, (int, float)):
        return ("number", float(value))
    return ("string", value.lower().encode())


def reference_compare(a, b, keys):
    for path, reverse in keys:
        ka, kb = key_of(a.get(path)), key_of(b.get(path))
        if ka[0] == "absent" and kb[0] == "absent":
            continue
        if ka[0] == "absent" or kb[0] == "absent":
            return 1 if ka[0] == "absent" else -1
        if ka == kb:
            continue
        order = -1 if ka[1] < kb[1] else 1
        return -order if reverse else order
    return 0


def value_of(kind):
    if kind == "number":
        return st.one_of(st.integers(-3, 3), st.sampled_from([0.5, -0.0, 2.0]))
    if kind == "string":
        return st.text(alphabet="aAbBéÉ", max_size=3)
    return st.booleans()


@st.composite
def sorted_cases(draw):
    kinds = {"x": draw(st.sampled_from(["number", "string", "bool"])), "y": draw(st.sampled_from(["number", "string", "bool"]))}
    size = draw(st.integers(2, 30))
    documents = []
    for _ in range(size):
        document = {}
        for key, kind in kinds.items():
            choice = draw(st.integers(0, 4))
            if choice == 0:
                continue
            document[key] = None if choice == 1 else draw(value_of(kind))
        documents.append(document)
    keys = draw(st.lists(st.tuples(st.sampled_from(["x", "y"]), st.booleans()), min_size=1, max_size=2))
    return documents, keys


@settings(max_examples=150)
@given(sorted_cases())
def test_matches_a_reference_stable_sort(case):
    documents, keys = case
    index = HybridSearchIndex(corpus_of(len(documents)))
    before = set_by_fused_position(index, documents, len(documents))
    expected_positions = sorted(
        range(len(documents)),
        key=functools.cmp_to_key(lambda i, j: reference_compare(documents[i], documents[j], keys)),
    )
    after = index.search_filtered_sorted("item", n=len(documents), sort_keys=keys)
    assert after == [before[k] for k in expected_positions]


@settings(max_examples=60)
@given(st.lists(st.one_of(st.none(), st.booleans(), st.integers(-2, 2), st.text("aB", max_size=2), st.just([1]), st.just({})), min_size=2, max_size=40))
def test_mixed_kinds_still_return_every_result_once(values):
    index = HybridSearchIndex(corpus_of(len(values)))
    before = set_by_fused_position(index, [{"v": v} for v in values], len(values))
    after = index.search_filtered_sorted("item", n=len(values), sort_keys=[("v", False), ("v", True)])
    assert sorted(after) == sorted(before)


# --- the filter ----------------------------------------------------------------------------------


def test_filter_restricts_the_results():
    index = HybridSearchIndex(corpus_of(6))
    index.set_metadata_json([json.dumps({"keep": i % 2 == 0, "i": i}) for i in range(6)])
    results = index.search_filtered_sorted(
        "item", n=6, filter_json='["comparison", "keep", "=", true]', sort_keys=[("i", True)]
    )
    assert [text for text, _ in results] == [corpus_of(6)[i] for i in (4, 2, 0)]


def test_filter_without_metadata_is_an_error():
    index = HybridSearchIndex(corpus_of(3))
    with pytest.raises(ValueError, match=r"^No metadata set\. Call set_metadata_json first\.$"):
        index.search_filtered_sorted("item", filter_json='["exists", "a"]')
    with pytest.raises(ValueError, match=r"^No metadata set\. Call set_metadata_json first\.$"):
        index.search_filtered_sorted("item", filter_json="{not json")


def test_sort_keys_without_metadata_are_ignored():
    index = HybridSearchIndex(corpus_of(5))
    assert index.search_filtered_sorted("item", n=5, sort_keys=[("price", True)]) == fused(index, 5)


def test_malformed_filter_with_metadata():
    index = HybridSearchIndex(corpus_of(2))
    index.set_metadata_json(["{}", "{}"])
    with pytest.raises(ValueError) as caught:
        index.search_filtered_sorted("item", filter_json='{"type":"exists"}')
    assert str(caught.value) == "Failed to parse filter JSON: missing field `attribute`"
    with pytest.raises(ValueError) as caught:
        index.search_filtered_sorted("item", filter_json="[")
    assert str(caught.value) == "Failed to parse filter JSON: EOF while parsing a list at line 1 column 1"


def test_each_result_is_sorted_by_its_own_document():
    index = HybridSearchIndex(["apple", "apple", "apple pie"])
    index.set_metadata_json(['{"p": 1, "ok": true}', '{"p": 100, "ok": false}', '{"p": 50, "ok": true}'])
    everything = index.search_filtered_sorted("apple", n=3, sort_keys=[("p", True)])
    assert [text for text, _ in everything] == ["apple", "apple pie", "apple"]
    allowed = index.search_filtered_sorted(
        "apple", n=3, filter_json='["comparison", "ok", "=", true]', sort_keys=[("p", True)]
    )
    # the filtered-out twin lends neither its place nor its price to the allowed one
    assert [text for text, _ in allowed] == ["apple pie", "apple"]


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"sort_keys": [["price", True]]}, TypeError, "argument 'sort_keys': 'list' object cannot be converted to 'PyTuple'"),
        ({"sort_keys": [("price", True, 1)]}, ValueError, "expected tuple of length 2, but got tuple of length 3"),
        ({"sort_keys": [("price",)]}, ValueError, "expected tuple of length 2, but got tuple of length 1"),
        ({"sort_keys": [("price", 1)]}, TypeError, "argument 'sort_keys': 'int' object cannot be converted to 'PyBool'"),
        ({"sort_keys": [(b"price", True)]}, TypeError, "argument 'sort_keys': 'bytes' object cannot be converted to 'PyString'"),
        ({"sort_keys": "price"}, TypeError, "argument 'sort_keys': Can't extract `str` to `Vec`"),
        ({"sort_keys": 5}, TypeError, "argument 'sort_keys': 'int' object cannot be converted to 'Sequence'"),
        ({"filter_json": 5}, TypeError, "argument 'filter_json': 'int' object cannot be converted to 'PyString'"),
        ({"filter_json": 5, "sort_keys": 5}, TypeError, "argument 'filter_json': 'int' object cannot be converted to 'PyString'"),
        ({"n": 5.0, "filter_json": 5}, TypeError, None),
        ({"bogus": 1}, TypeError, "HybridSearchIndex.search_filtered_sorted() got an unexpected keyword argument 'bogus'"),
    ],
)
def test_argument_errors(kwargs, error, message):
    index = HybridSearchIndex(corpus_of(2))
    index.set_metadata_json(["{}", "{}"])
    with pytest.raises(error) as caught:
        index.search_filtered_sorted("item", **kwargs)
    if message is None:
        assert str(caught.value).startswith("argument 'n': ")
    else:
        assert str(caught.value) == message


def test_numpy_bool_in_sort_keys():
    numpy = pytest.importorskip("numpy")
    index = HybridSearchIndex(corpus_of(3))
    before = set_by_fused_position(index, [{"p": 1}, {"p": 3}, {"p": 2}], 3)
    assert index.search_filtered_sorted("item", n=3, sort_keys=[("p", numpy.bool_(True))]) == [before[k] for k in (1, 2, 0)]


def test_positional_arguments():
    index = HybridSearchIndex(corpus_of(3))
    before = set_by_fused_position(index, [{"p": 1}, {"p": 3}, {"p": 2}], 3)
    assert index.search_filtered_sorted("item", None, 3, 60, 100, '["exists", "p"]', [("p", False)]) == [
        before[k] for k in (0, 2, 1)
    ]


def test_metadata_cannot_change_while_a_search_converts_its_arguments():
    index = HybridSearchIndex(corpus_of(3))
    index.set_metadata_json(['{"p": 1}', '{"p": 2}', '{"p": 3}'])

    class Keys(list):
        def __iter__(self):
            with pytest.raises(RuntimeError, match="^Already borrowed$"):
                index.set_metadata_json(["{}", "{}", "{}"])
            return iter([("p", True)])

    results = index.search_filtered_sorted("item", n=3, sort_keys=Keys())
    assert [text for text, _ in results] == [corpus_of(3)[i] for i in (2, 1, 0)]


@pytest.mark.parametrize("n", [2**64 - 1, 2**63, 2**62])
def test_ten_n_saturates_for_huge_n(n):
    index = HybridSearchIndex(["item a", "item b", "c"])
    index.set_metadata_json(['{"p": 2}', '{"p": 1}', "{}"])
    results = index.search_filtered_sorted("item", n=n, filter_json='["exists", "p"]', sort_keys=[("p", False)])
    assert [text for text, _ in results] == ["item b", "item a"]


# --- against a second, independent model of the filter and the attribute order ------------------

import random  # noqa: E402

import filter_rules_model as model  # noqa: E402

SORT_VALUES = st.one_of(
    st.none(), st.booleans(), model.NUMBERS, model.TEXTS, st.sampled_from(["Acme", "ACME", "acme", "Ábc", "ábc", "ΣΑΣ", "σας"])
)


@st.composite
def consistent_documents(draw, size):
    """Under each of x and y.z one kind of value (or null, or missing), so the order is determined."""
    kinds = [draw(st.sampled_from(["number", "string", "bool"])) for _ in range(2)]
    by_kind = {"number": model.NUMBERS, "string": SORT_VALUES.filter(lambda v: isinstance(v, str)), "bool": st.booleans()}
    documents = []
    for _ in range(size):
        groups = [[("k", draw(st.booleans()))]]
        for path, kind in zip(("x", "y"), kinds):
            choice = draw(st.integers(0, 5))
            if choice == 0:
                continue
            value = None if choice == 1 else draw(by_kind[kind])
            if path == "y":
                value = model.Pairs([("z", value)] if draw(st.integers(0, 4)) else [])
            group = [(path, value)]
            # now and then the same key twice: the last one counts
            if draw(st.integers(0, 5)) == 0:
                group.insert(0, (path, draw(SORT_VALUES)))
            groups.append(group)
        documents.append(model.Pairs(member for group in draw(st.permutations(groups)) for member in group))
    return documents


@st.composite
def sort_cases(draw):
    size = draw(st.integers(2, 45))
    documents = draw(consistent_documents(size))
    keys = draw(st.lists(st.tuples(st.sampled_from(["x", "y.z", "nope"]), st.booleans()), min_size=1, max_size=3))
    n = draw(st.sampled_from([size, max(1, size // 10), 2]))
    use_filter = draw(st.booleans())
    return documents, keys, n, use_filter


@settings(max_examples=100, deadline=None)
@given(sort_cases())
def test_order_and_filter_agree_with_an_independent_model(case):
    documents, keys, n, use_filter = case
    size = len(documents)
    index = HybridSearchIndex(corpus_of(size))
    index.set_metadata_json([model.dump(d) for d in documents])
    stored = dict(zip(corpus_of(size), (model.last_wins(d) for d in documents)))
    tree = ("or", ("comparison", "k", "=", True), ("range", "x", 0, 1)) if use_filter else None
    filter_json = model.dump(model.write_tree(tree, random.Random(size))) if tree else None
    # the fused order of the 10 n results the sort sees
    before = index.search_filtered_sorted("item", n=10 * n, filter_json=filter_json)[: 10 * n]
    if tree:
        assert all(model.matches(tree, stored[text]) for text, _ in before)
        allowed = sum(model.matches(tree, d) for d in stored.values())
        assert len(before) == min(allowed, 10 * n)
    expected = model.stable_sort(before, lambda a, b: model.sort_less(stored[a[0]], stored[b[0]], keys))[:n]
    assert index.search_filtered_sorted("item", n=n, filter_json=filter_json, sort_keys=keys) == expected
