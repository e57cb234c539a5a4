"""evaluate_filter_mask: the meaning of every filter node over stored metadata, sequential and
parallel, against a plain-Python reference evaluator."""

import json
import random

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from _velkarin import HybridSearchIndex
from json_filter_reference import DOCUMENTS, FILTERS, filter_text, matches


def index_with(documents):
    index = HybridSearchIndex([f"doc {i}" for i in range(len(documents))])
    index.set_metadata_json([json.dumps(d) for d in documents])
    return index


def mask(documents, node):
    return index_with(documents).evaluate_filter_mask(json.dumps(node))


FIVE = [{"a": 1}, {"a": "1"}, {}, {"a": [1, 2]}, {"a": None}]
T, F = True, False


@pytest.mark.parametrize(
    "node, expected",
    [
        ({"type": "comparison", "attribute": "a", "op": "=", "value": 1}, [T, F, F, T, F]),
        ({"type": "comparison", "attribute": "a", "op": "!=", "value": 1}, [F, T, F, F, T]),
        (
            {"type": "not", "child": {"type": "comparison", "attribute": "a", "op": "=", "value": 1}},
            [F, T, T, F, T],
        ),
        ({"type": "comparison", "attribute": "a", "op": "==", "value": 1}, [F] * 5),
        ({"type": "comparison", "attribute": "a", "op": " =", "value": 1}, [F] * 5),
        ({"type": "comparison", "attribute": "a", "op": "!=", "value": [1]}, [T, T, F, T, T]),
        ({"type": "exists", "attribute": "a"}, [T, T, F, T, T]),
        ({"type": "is_null", "attribute": "a"}, [F, F, F, F, T]),
    ],
)
def test_masks_over_five_documents(node, expected):
    assert mask(FIVE, node) == expected


@pytest.mark.parametrize(
    "node, document, expected",
    [
        (["comparison", "a", ">=", 1], {"a": 1.0}, True),
        (["comparison", "a", ">=", 1], {"a": "2"}, False),  # ordering never compares strings
        (["comparison", "a", ">=", 1], {"a": [5]}, False),  # nor arrays
        (["comparison", "a", "<", 2], {"a": True}, False),  # nor bools
        (["comparison", "a", "<=", 18446744073709551615], {"a": 18446744073709551616}, True),  # equal as f64
        (["comparison", "a", "=", 1], {"a": 1e0}, True),
        (["comparison", "a", "=", "A"], {"a": "a"}, False),
        (["comparison", "a", "=", True], {"a": 1}, False),
        (["comparison", "a", "=", None], {"a": None}, True),
        (["comparison", "a", "=", [1]], {"a": [[1]]}, False),  # arrays are never equal
        (["comparison", "a", "!=", 1], {"a": []}, True),
        (["comparison", "a", "=", 1], {"a": []}, False),
        (["comparison", "a", "!=", 1], {}, False),  # a missing attribute fails every leaf
        (["range", "x", 1, 1], {"x": 1}, True),
        (["range", "x", 1, 1], {"x": 1.0}, True),
        (["range", "x", 2, 1], {"x": 1.5}, False),
        (["range", "x", 0.5, 2.5], {"x": "1"}, False),
        (["exists", "a"], {"a": None}, True),
        (["is_null", "a"], {}, False),
        (["is_empty", "a"], {"a": []}, True),
        (["is_empty", "a"], {"a": {}}, True),
        (["is_empty", "a"], {"a": ""}, True),
        (["is_empty", "a"], {"a": 0}, False),
        (["is_empty", "a"], {"a": None}, False),
        (["in", "a", [1, "x"]], {"a": 1.0}, True),
        (["in", "a", [1, "x"]], {"a": "x"}, True),
        (["in", "a", [1, "x"]], {"a": [3, "x"]}, True),
        (["in", "a", [1, "x"]], {"a": [[1]]}, False),
        (["in", "a", []], {"a": 1}, False),
        (["in", "a", [1]], {"a": []}, False),
        (["contains", "t", ""], {"t": ""}, True),
        (["contains", "t", "ell"], {"t": "hello"}, True),
        (["contains", "t", "ELL"], {"t": "hello"}, False),
        (["contains", "t", "1"], {"t": 1}, False),
        (["starts_with", "t", "ab"], {"t": "a"}, False),
        (["starts_with", "t", ""], {"t": "x"}, True),
        (["starts_with", "t", "é"], {"t": "éa"}, True),
        (["exists", "a.b"], {"a": {"b": None}}, True),
        (["exists", "a.b"], {"a": [{"b": 1}]}, False),  # no array indexing
        (["comparison", "a.0", "=", 7], {"a": {"0": 7}}, True),
        (["comparison", "", "=", 3], {"": 3}, True),  # the empty path is the empty key
        (["exists", "a."], {"a": {"": 1}}, True),
        (["exists", "a"], 5, False),  # a document that is not an object resolves no path
        (["exists", ""], [1, 2], False),
    ],
)
def test_leaf_rules(node, document, expected):
    assert mask([document], node) == [expected]


@pytest.mark.parametrize(
    "node, expected",
    [
        (["and", ["exists", "a"], ["exists", "b"]], [T, F, F, F]),
        (["or", ["exists", "a"], ["exists", "b"]], [T, T, T, F]),
        (["not", ["not", ["exists", "a"]]], [T, T, F, F]),
        (["not", ["and", ["exists", "a"], ["not", ["exists", "b"]]]], [T, F, T, T]),
        (["or", ["not", ["exists", "a"]], ["and", ["exists", "a"], ["exists", "b"]]], [T, F, T, T]),
    ],
)
def test_logic_nodes(node, expected):
    documents = [{"a": 1, "b": 1}, {"a": 1}, {"b": 1}, {}]
    assert mask(documents, node) == expected


def test_deep_chains_of_not_and_right_operands():
    node = ["exists", "a"]
    for _ in range(60):
        node = ["not", node]
    node = ["and", ["exists", "a"], node]
    assert mask([{"a": 1}, {}], node) == [True, False]


@settings(max_examples=300)
@given(st.lists(DOCUMENTS, min_size=1, max_size=6), FILTERS, st.integers(0, 2**32))
def test_matches_reference(documents, node, seed):
    expected = [matches(node, d) for d in documents]
    assert index_with(documents).evaluate_filter_mask(filter_text(node, seed)) == expected


def test_parallel_mask_equals_each_document_alone():
    rng = random.Random(7)
    documents = []
    for i in range(6000):
        document = {"price": rng.choice([None, rng.randint(0, 50), rng.random() * 50, str(i)])}
        if rng.random() < 0.5:
            document["tags"] = rng.sample(["red", "blue", "green"], rng.randint(0, 2))
        documents.append(document)
    node = ["or", ["range", "price", 10, 30], ["comparison", "tags", "=", "red"]]
    expected = [matches(node, d) for d in documents]
    index = index_with(documents)
    assert index.evaluate_filter_mask(json.dumps(node)) == expected
    assert index_with(documents[:4999]).evaluate_filter_mask(json.dumps(node)) == expected[:4999]
    assert index_with(documents[:5000]).evaluate_filter_mask(json.dumps(node)) == expected[:5000]


def test_no_metadata_is_reported_before_the_text_is_read():
    index = HybridSearchIndex(["a", "b"])
    with pytest.raises(ValueError, match=r"^No metadata set\. Call set_metadata_json first\.$"):
        index.evaluate_filter_mask("{not json")


def test_unreadable_filter():
    index = index_with([{}])
    with pytest.raises(ValueError, match=r"^Failed to parse filter JSON: EOF while parsing an object at line 1 column 1$"):
        index.evaluate_filter_mask("{")


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda i: i.evaluate_filter_mask(b"{}"), TypeError, "argument 'filter_json': 'bytes' object cannot be converted to 'PyString'"),
        (lambda i: i.evaluate_filter_mask(None), TypeError, "argument 'filter_json': 'NoneType' object cannot be converted to 'PyString'"),
        (lambda i: i.evaluate_filter_mask(), TypeError, "HybridSearchIndex.evaluate_filter_mask() missing 1 required positional argument: 'filter_json'"),
    ],
)
def test_argument_errors(call, error, message):
    with pytest.raises(error) as caught:
        call(index_with([{}]))
    assert str(caught.value) == message


def test_keyword_argument_and_empty_index():
    index = HybridSearchIndex([])
    index.set_metadata_json([])
    assert index.evaluate_filter_mask(filter_json='["exists", "a"]') == []


@pytest.mark.parametrize(
    "name, signature, lines",
    [
        ("set_metadata_json", "($self, json_strings)", ["json_strings : list[str]", "    JSON-serialized metadata dicts, one per document."]),
        (
            "evaluate_filter_mask",
            "($self, filter_json)",
            [
                "Evaluate a JSON filter expression against stored metadata and return a boolean mask.",
                "filter_json : str",
                "    JSON-serialized filter expression (see Python-side serialization).",
                "list[bool]",
                "    Boolean mask, True for documents that pass the filter.",
            ],
        ),
        (
            "search_filtered_sorted",
            "($self, query, query_embedding=None, n=5, rrf_k=60, bm25_candidates=100, filter_json=None, sort_keys=None)",
            [
                "query : str",
                "query_embedding : list[float] | None",
                "n : int",
                "rrf_k : int",
                "bm25_candidates : int",
                "filter_json : str | None",
                "    JSON-serialized filter expression.",
                "sort_keys : list[(str, bool)] | None",
                "    List of (attribute_path, reverse) pairs for sorting.",
            ],
        ),
    ],
)
def test_signatures_and_docstrings(name, signature, lines):
    method = getattr(HybridSearchIndex, name)
    assert method.__text_signature__ == signature
    for line in lines:
        assert line in method.__doc__.splitlines()


def test_text_without_utf8_form_raises_the_encoding_error_unchanged():
    index = index_with([{}])
    with pytest.raises(UnicodeEncodeError):
        index.evaluate_filter_mask('["exists", "\ud800"]')
    with pytest.raises(UnicodeEncodeError):
        index.set_metadata_json(['{"a": "\ud800"}'])
    with pytest.raises(UnicodeEncodeError):
        index.search_filtered_sorted("doc", filter_json='["exists", "\ud800"]')
    assert index.evaluate_filter_mask('["exists", "a"]') == [False]


# --- against a second, independent model of the rules --------------------------------------------

import filter_rules_model as model  # noqa: E402


def model_index(documents):
    index = HybridSearchIndex([f"doc {i}" for i in range(len(documents))])
    index.set_metadata_json([model.dump(d) for d in documents])
    return index


@settings(max_examples=300)
@given(st.lists(model.DOCUMENTS, min_size=1, max_size=8), st.lists(model.TREES, min_size=1, max_size=4), st.integers(0, 2**32))
def test_masks_agree_with_an_independent_model(documents, trees, seed):
    index = model_index(documents)
    stored = [model.last_wins(d) for d in documents]
    rng = random.Random(seed)
    for tree in trees:
        text = model.dump(model.write_tree(tree, rng))
        read, fault = model.read_filter(text)
        assert fault is None
        assert index.evaluate_filter_mask(text) == [model.matches(read, d) for d in stored]


@pytest.mark.parametrize("size", [4_999, 5_000, 5_001, 12_345])
def test_masks_around_the_parallel_threshold_match_the_model(size):
    rng = random.Random(size)
    shapes = [
        {"a": 1}, {"a": "1"}, {}, {"a": [1, 2]}, {"a": None}, {"a": {"b": 2.5}}, {"b": True}, {"a": ""},
        {"a": -(2**63)}, {"a": 2**64 - 1}, {"a": "x1y"}, {"a": []}, 7, None,
    ]
    documents = [rng.choice(shapes) for _ in range(size)]
    index = index_with(documents)
    trees = [
        ("or", ("comparison", "a", ">=", 1), ("not", ("starts_with", "a", "x"))),
        ("and", ("exists", "a"), ("not", ("in", "a", [1, "1", None]))),
        ("or", ("is_empty", "a"), ("range", "a.b", 2, 3)),
    ]
    for tree in trees:
        text = model.dump(model.write_tree(tree, rng))
        read, _ = model.read_filter(text)
        got = index.evaluate_filter_mask(text)
        assert len(got) == size
        assert got == [model.matches(read, d) for d in documents]
        # The same documents one by one, in a corpus too small for the pool.
        assert got[:50] == index_with(documents[:50]).evaluate_filter_mask(text)
