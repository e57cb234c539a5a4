"""Plain-Python references for metadata paths, filter evaluation and the attribute sort, written
from the rules of the filter language, plus hypothesis strategies for metadata and filter trees.

A filter tree here is a tuple: ("comparison", attribute, op, value), ("range", attribute, low,
high), ("exists"|"is_null"|"is_empty", attribute), ("in", attribute, values),
("contains"|"starts_with", attribute, text), ("not", child), ("and"|"or", left, right).
"""

import json
import random

from hypothesis import strategies as st

TAGS = ["comparison", "range", "exists", "is_null", "is_empty", "in", "contains", "starts_with", "not", "and", "or"]
FIELDS = {
    "comparison": ["attribute", "op", "value"],
    "range": ["attribute", "low", "high"],
    "exists": ["attribute"],
    "is_null": ["attribute"],
    "is_empty": ["attribute"],
    "in": ["attribute", "values"],
    "contains": ["attribute", "value"],
    "starts_with": ["attribute", "value"],
    "not": ["child"],
    "and": ["left", "right"],
    "or": ["left", "right"],
}
NODE_FIELDS = {"child", "left", "right"}

MISSING = object()


def lookup(document, path):
    current = document
    for piece in path.split("."):
        if not isinstance(current, dict) or piece not in current:
            return MISSING
        current = current[piece]
    return current


def kind(value):
    if value is None:
        return "null"
    if isinstance(value, bool):
        return "bool"
    if isinstance(value, (int, float)):
        return "number"
    if isinstance(value, str):
        return "string"
    if isinstance(value, list):
        return "array"
    return "object"


def scalar_equal(a, b):
    ka, kb = kind(a), kind(b)
    if ka in ("array", "object") or ka != kb:
        return False
    if ka == "number":
        return float(a) == float(b)
    return a == b


def leaf_matches(node, v):
    tag = node[0]
    if tag == "exists":
        return True
    if tag == "is_null":
        return v is None
    if tag == "is_empty":
        return kind(v) in ("string", "array", "object") and len(v) == 0
    if tag == "range":
        return kind(v) == "number" and float(node[2]) <= float(v) <= float(node[3])
    if tag == "contains":
        return kind(v) == "string" and node[2] in v
    if tag == "starts_with":
        return kind(v) == "string" and v.startswith(node[2])
    if tag == "in":
        elements = v if kind(v) == "array" else [v]
        return any(scalar_equal(e, w) for e in elements for w in node[2])
    op, operand = node[2], node[3]
    if op == "=":
        if kind(v) == "array":
            return any(scalar_equal(e, operand) for e in v)
        return scalar_equal(v, operand)
    if op == "!=":
        if kind(v) == "array":
            return not any(scalar_equal(e, operand) for e in v)
        return not scalar_equal(v, operand)
    if op in ("<", ">", "<=", ">=") and kind(v) == "number" and kind(operand) == "number":
        x, y = float(v), float(operand)
        return {"<": x < y, ">": x > y, "<=": x <= y, ">=": x >= y}[op]
    return False


def matches(node, document):
    tag = node[0]
    if tag == "not":
        return not matches(node[1], document)
    if tag == "and":
        return matches(node[1], document) and matches(node[2], document)
    if tag == "or":
        return matches(node[1], document) or matches(node[2], document)
    v = lookup(document, node[1])
    if v is MISSING:
        return False
    return leaf_matches(node, v)


def to_json(node, rng, nested=False):
    """One of the written forms of a tree: object form with members in any order and an ignored
    extra member, or array form; nested tags sometimes as their variant index."""
    tag = node[0]
    fields = FIELDS[tag]
    values = [to_json(v, rng, True) if name in NODE_FIELDS else v for name, v in zip(fields, node[1:])]
    tag_value = TAGS.index(tag) if nested and rng.random() < 0.3 else tag
    if rng.random() < 0.5:
        return [tag_value] + values
    members = [("type", tag_value)] + list(zip(fields, values))
    if rng.random() < 0.3:
        members.append(("note", [1, {"x": None}]))
    rng.shuffle(members)
    return dict(members)


def filter_text(node, seed=0):
    return json.dumps(to_json(node, random.Random(seed)))


# --- strategies ----------------------------------------------------------------------------------

KEYS = st.sampled_from(["a", "b", "c", ""])
PATHS = st.sampled_from(["a", "b", "a.b", "a.c", "", "b.", "c"])
SHORT_TEXT = st.text(alphabet="abA é", max_size=3)
NUMBERS = st.one_of(
    st.integers(min_value=-3, max_value=3),
    st.sampled_from([2**64 - 1, 2**64, -(2**63), 0.5, -0.0, 1.0, 2.0]),
    st.floats(min_value=-4, max_value=4, allow_nan=False).map(lambda x: round(x, 1)),
)
SCALARS = st.one_of(st.none(), st.booleans(), NUMBERS, SHORT_TEXT)
JSON_VALUES = st.recursive(
    SCALARS,
    lambda inner: st.one_of(st.lists(inner, max_size=3), st.dictionaries(KEYS, inner, max_size=3)),
    max_leaves=6,
)
DOCUMENTS = st.one_of(st.dictionaries(KEYS, JSON_VALUES, max_size=4), JSON_VALUES)
OPS = st.sampled_from(["=", "!=", "<", ">", "<=", ">=", "==", ""])

LEAVES = st.one_of(
    st.tuples(st.just("comparison"), PATHS, OPS, JSON_VALUES),
    st.tuples(st.just("range"), PATHS, NUMBERS, NUMBERS),
    st.tuples(st.sampled_from(["exists", "is_null", "is_empty"]), PATHS),
    st.tuples(st.just("in"), PATHS, st.lists(JSON_VALUES, max_size=3)),
    st.tuples(st.sampled_from(["contains", "starts_with"]), PATHS, SHORT_TEXT),
)
FILTERS = st.recursive(
    LEAVES,
    lambda inner: st.one_of(
        st.tuples(st.just("not"), inner),
        st.tuples(st.sampled_from(["and", "or"]), inner, inner),
    ),
    max_leaves=5,
)
