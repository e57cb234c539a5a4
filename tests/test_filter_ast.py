"""Reading filter texts: the object and array forms, nested tags by index, and every message of
the reader, with its position at the top level and without one inside nested nodes."""

import json

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from _velkarin import HybridSearchIndex
from json_filter_reference import FILTERS, filter_text

TAG_LIST = (
    "one of `comparison`, `range`, `exists`, `is_null`, `is_empty`, `in`, `contains`, `starts_with`, "
    "`not`, `and`, `or`"
)


@pytest.fixture
def index():
    index = HybridSearchIndex(["x", "y", "z"])
    index.set_metadata_json(['{"a": 1, "price": 12}', '{"a": null, "price": 5}', '{"b": 1}'])
    return index


def failure(index, text):
    with pytest.raises(ValueError) as caught:
        index.evaluate_filter_mask(text)
    message = str(caught.value)
    prefix = "Failed to parse filter JSON: "
    assert message.startswith(prefix)
    return message[len(prefix):]


@pytest.mark.parametrize(
    "text, message",
    [
        ('{"type":"exists"}', "missing field `attribute`"),
        ('{"type":"not","child":{"type":11}}', "invalid value: integer `11`, expected variant index 0 <= i < 11"),
        (
            '{"type":"not","child":{"type":18446744073709551615}}',
            "invalid value: integer `18446744073709551615`, expected variant index 0 <= i < 11",
        ),
        ('{"type":"Exists","attribute":"a"}', f"unknown variant `Exists`, expected {TAG_LIST} at line 1 column 16"),
        ('{"type":2,"attribute":"a"}', "invalid type: integer `2`, expected variant identifier at line 1 column 9"),
        ('["exists" , 1]', "invalid type: integer `1`, expected a string"),
        ('[2, "a"]', "invalid type: integer `2`, expected variant identifier at line 1 column 2"),
        ('{"type":"not","child":{"type":-1}}', "invalid type: integer `-1`, expected variant identifier"),
        ('{"type":"not","child":{"type":1.0}}', "invalid type: floating point `1.0`, expected variant identifier"),
        ('{"type":"not","child":{"type":"nope"}}', f"unknown variant `nope`, expected {TAG_LIST}"),
        ('{"type":"not","child":{"attribute":"a"}}', "missing field `type`"),
        ('{"type":"not","child":[]}', "missing field `type`"),
        ('{"type":"not","child":{"type":"exists","type":"exists"}}', "duplicate field `type`"),
        ('{"type":"not","child":"exists"}', 'invalid type: string "exists", expected internally tagged enum FilterAst'),
        ('{"type":"not","child":null}', "invalid type: null, expected internally tagged enum FilterAst"),
        ('{"type":"and","left":["exists","a"],"right":true}', "invalid type: boolean `true`, expected internally tagged enum FilterAst"),
        ('{"type":"exists","attribute":"a","attribute":"b"}', "duplicate field `attribute`"),
        ('{"type":"exists","type":"exists","attribute":"a"}', "duplicate field `type` at line 1 column 23"),
        ('{"type":"range","attribute":"x","low":"1","high":2}', 'invalid type: string "1", expected f64'),
        ('{"type":"range","attribute":"x","low":1}', "missing field `high`"),
        ('{"type":"range","high":1,"low":[]}', "invalid type: sequence, expected f64"),
        ('{"type":"in","attribute":"t","values":"a"}', 'invalid type: string "a", expected a sequence'),
        ('{"type":"in","attribute":"t","values":{}}', "invalid type: map, expected a sequence"),
        ('{"type":"contains","attribute":"t","value":1e300}', "invalid type: floating point `1e300`, expected a string"),
        ('{"type":"contains","attribute":"t","value":0.000001}', "invalid type: floating point `1e-6`, expected a string"),
        ('{"type":"contains","attribute":"t","value":123.5}', "invalid type: floating point `123.5`, expected a string"),
        ('{"type":"contains","attribute":"t","value":-7}', "invalid type: integer `-7`, expected a string"),
        ('{"type":"starts_with","attribute":"t","value":false}', "invalid type: boolean `false`, expected a string"),
        ('{"type":"exists","attribute":"a\\"b\\\\c\\n"}', None),
        ('{"type":"exists","attribute":["a\\"b\\\\c\\n\\u0001"]}', 'invalid type: sequence, expected a string'),
        ('{"type":"comparison","attribute":"a","op":"=","value":"x\\"\\\\\\t\\u0001"}', None),
        ('["comparison","a","=",["x\\"\\\\\\t\\u0001"]]', None),
        ('["comparison","a","=","x",2]', "invalid length 4, expected 3 elements in sequence"),
        ('["exists"]', "invalid length 0, expected struct variant FilterAst::Exists with 1 element"),
        ('["exists","a","b"]', "invalid length 2, expected 1 element in sequence"),
        ('["range","a",1]', "invalid length 2, expected struct variant FilterAst::Range with 3 elements"),
        ('["comparison"]', "invalid length 0, expected struct variant FilterAst::Comparison with 3 elements"),
        ('["is_null"]', "invalid length 0, expected struct variant FilterAst::IsNull with 1 element"),
        ('["is_empty"]', "invalid length 0, expected struct variant FilterAst::IsEmpty with 1 element"),
        ('["in","a"]', "invalid length 1, expected struct variant FilterAst::In with 2 elements"),
        ('["contains","a"]', "invalid length 1, expected struct variant FilterAst::Contains with 2 elements"),
        ('["starts_with"]', "invalid length 0, expected struct variant FilterAst::StartsWith with 2 elements"),
        ('["not"]', "invalid length 0, expected struct variant FilterAst::Not with 1 element"),
        ('["and",["exists","a"]]', "invalid length 1, expected struct variant FilterAst::And with 2 elements"),
        ('["or"]', "invalid length 0, expected struct variant FilterAst::Or with 2 elements"),
        ('["not",["exists"]]', "invalid length 0, expected struct variant FilterAst::Exists with 1 element"),
        ('{"type":"exists","attribute":"a"} x', "trailing characters at line 1 column 35"),
        ('{"type":"exists"} x', "missing field `attribute`"),  # fields are read before the tail
        ('"exists"', 'invalid type: string "exists", expected internally tagged enum FilterAst at line 1 column 8'),
        ("null", "invalid type: null, expected internally tagged enum FilterAst at line 1 column 4"),
        ("true", "invalid type: boolean `true`, expected internally tagged enum FilterAst at line 1 column 4"),
        ("12", "invalid type: integer `12`, expected internally tagged enum FilterAst at line 1 column 2"),
        ("1e300", "invalid type: floating point `1e300`, expected internally tagged enum FilterAst at line 1 column 5"),
        ("[]", "missing field `type` at line 1 column 2"),
        ("{}", "missing field `type` at line 1 column 2"),
        ("", "EOF while parsing a value at line 1 column 0"),
        ('{"type":"exists",\n "attribute":"a",}', "trailing comma at line 2 column 18"),
        ('{"type":"exists","attribute":"a","x":[1,}', "expected value at line 1 column 41"),
        ('{"type":"bad","x":[1,}', f"unknown variant `bad`, expected {TAG_LIST} at line 1 column 13"),  # tag first
        ('["bad",[1,]', f"unknown variant `bad`, expected {TAG_LIST} at line 1 column 6"),
        ('{"type":"exists","attribute":"a","n":1e999}', "number out of range at line 1 column 42"),
    ],
)
def test_reader_messages(index, text, message):
    if message is None:
        assert len(index.evaluate_filter_mask(text)) == 3
    else:
        assert failure(index, text) == message


def test_control_characters_in_descriptions_are_escaped(index):
    assert failure(index, '{"type":"not","child":"a\\"b\\\\\\n\\u0001\\u007f\\u0085"}') == (
        'invalid type: string "a\\"b\\\\\\n\\u{1}\\u{7f}\\u{85}", expected internally tagged enum FilterAst'
    )


@pytest.mark.parametrize(
    "a, b",
    [
        ('{"type":"exists","attribute":"a"}', '{"attribute":"a","type":"exists"}'),
        ('{"type":"exists","attribute":"a"}', '{"type":"exists","attribute":"a","note":{"deep":[1,2,{"x":null}]}}'),
        ('["comparison","price",">=",10]', '{"type":"comparison","attribute":"price","op":">=","value":10}'),
        ('["range","price",5,12]', '{"type":"range","attribute":"price","low":5.0,"high":1.2e1}'),
        ('{"type":"not","child":{"type":2,"attribute":"a"}}', '["not",["exists","a"]]'),
        ('{"type":"not","child":[2,"a"]}', '{"type":"not","child":{"type":"exists","attribute":"a"}}'),
        ('["and",[9,["exists","a"],[3,"a"]],[0,"price","<",6]]', '["and",["or",["exists","a"],["is_null","a"]],["comparison","price","<",6]]'),
        (' \t\n{"type":"exists","attribute":"a"} \r\n', '["exists","a"]'),
        ('{"type":"exists","attribute":"\\u0061"}', '["exists","a"]'),
        ('{"typ\\u0065":"exists","attribute":"a"}', '["exists","a"]'),
    ],
)
def test_forms_read_alike(index, a, b):
    assert index.evaluate_filter_mask(a) == index.evaluate_filter_mask(b)


def test_unknown_operator_reads_fine(index):
    assert index.evaluate_filter_mask('{"type":"comparison","attribute":"a","op":"==","value":1}') == [False] * 3


def test_empty_values_read_fine(index):
    assert index.evaluate_filter_mask('{"type":"in","attribute":"a","values":[]}') == [False] * 3


def test_nesting_limit_counts_the_filter_node():
    index = HybridSearchIndex(["x"])
    index.set_metadata_json(['{"a": 1}'])
    node = '["exists","a"]'
    for _ in range(126):
        node = '["not",' + node + "]"
    assert index.evaluate_filter_mask(node) == [True]  # 127 levels, an even count of not
    deeper = '["not",' + node + "]"
    assert failure(index, deeper) == "recursion limit exceeded at line 1 column 890"  # the 128th "["


@settings(max_examples=200)
@given(FILTERS, st.integers(0, 2**32), st.integers(0, 2**32))
def test_any_two_writings_of_a_tree_agree(node, seed_a, seed_b):
    index = HybridSearchIndex(["x", "y", "z", "w"])
    index.set_metadata_json(
        [json.dumps(d) for d in [{"a": 1, "b": "ab"}, {"a": {"b": None, "c": [1, "a"]}}, {}, {"": 0.5, "c": True}]]
    )
    assert index.evaluate_filter_mask(filter_text(node, seed_a)) == index.evaluate_filter_mask(filter_text(node, seed_b))


# --- every message against a second, independent model of the reading rules ---------------------

import random  # noqa: E402
import re  # noqa: E402

import filter_rules_model as model  # noqa: E402

POSITION = re.compile(r" at line (\d+) column (\d+)$")
FIELD_NAMES = ["type", "attribute", "op", "value", "low", "high", "values", "child", "left", "right", "note"]
TAG_VALUES = st.one_of(
    st.sampled_from(model.TAGS + ("Exists", "nope", "", "in ")),
    st.integers(-2, 12),
    st.sampled_from([2**64 - 1, 2**64, 1.0, -0.0, 2.5, True, None, [], {}]),
)


def broken_nodes(children):
    """Node-like values: right and wrong tags, fields of every kind, too few or too many."""
    field_value = st.one_of(model.SCALARS, children, st.lists(model.SCALARS, max_size=2))
    return st.one_of(
        st.lists(st.tuples(st.sampled_from(FIELD_NAMES), st.one_of(TAG_VALUES, field_value)), max_size=5).map(model.Pairs),
        st.builds(lambda tag, rest: [tag] + rest, TAG_VALUES, st.lists(field_value, max_size=4)),
        st.builds(lambda tag, rest: model.Pairs([("type", tag)] + rest), st.sampled_from(model.TAGS),
                  st.lists(st.tuples(st.sampled_from(FIELD_NAMES[1:]), field_value), max_size=4)),
        st.builds(lambda tag, rest: [tag] + rest, st.sampled_from(model.TAGS), st.lists(field_value, max_size=4)),
    )


BROKEN = st.recursive(model.SCALARS, broken_nodes, max_leaves=6)


def nodes_of(written):
    """Every node of a written tree, outermost first."""
    yield written
    members = list(written) if isinstance(written, model.Pairs) else list(enumerate(written))
    for name, value in members[1:] if isinstance(written, list) and not isinstance(written, model.Pairs) else members:
        if name in ("child", "left", "right") or isinstance(name, int):
            if isinstance(value, list):
                yield from nodes_of(value)


def corrupt(written, rng, replacement):
    """One fault at one node of a well-written tree, at any depth."""
    node = rng.choice(list(nodes_of(written)))
    choice = rng.randrange(5)
    if isinstance(node, model.Pairs):
        if choice == 0:
            node.insert(rng.randint(0, len(node)), ("type", replacement))
        elif choice == 1 and node:
            del node[rng.randrange(len(node))]
        elif choice == 2 and node:
            node.insert(rng.randint(0, len(node)), node[rng.randrange(len(node))])
        else:
            position = rng.randrange(len(node) + 1)
            name = rng.choice(FIELD_NAMES)
            node.insert(position, (name, replacement))
    else:
        if choice == 0 and node:
            node[0] = replacement
        elif choice == 1 and node:
            del node[rng.randrange(len(node))]
        elif choice == 2:
            node.append(replacement)
        elif node:
            node[rng.randrange(len(node))] = replacement
    return written


CORRUPTED = st.builds(
    lambda tree, seed, replacement: corrupt(model.write_tree(tree, random.Random(seed)), random.Random(seed), replacement),
    model.TREES, st.integers(0, 2**32), st.one_of(TAG_VALUES, model.SCALARS, st.just([])),
)


@settings(max_examples=800)
@given(st.one_of(BROKEN, CORRUPTED, CORRUPTED, model.TREES.map(lambda t: model.write_tree(t, random.Random(len(str(t)))))))
def test_every_message_agrees_with_an_independent_model(value):
    index = HybridSearchIndex(["x", "y"])
    index.set_metadata_json(['{"a": 1}', '{"a": [2, "b"]}'])
    text = model.dump(value)
    tree, fault = model.read_filter(text)
    if fault is None:
        documents = [{"a": 1}, {"a": [2, "b"]}]
        assert index.evaluate_filter_mask(text) == [model.matches(tree, d) for d in documents]
        return
    message, positioned = fault
    got = failure(index, text)
    position = POSITION.search(got)
    assert (position is not None) == positioned, got
    if position:
        got = got[: position.start()]
        assert position.group(1) == "1" and 1 <= int(position.group(2)) <= len(text.encode())
    assert got == message


@pytest.mark.parametrize(
    "number, description",
    [
        ("1e300", "floating point `1e300`"),
        ("1E0", "floating point `1.0`"),
        ("0.5", "floating point `0.5`"),
        ("1e16", "floating point `1e16`"),
        ("1e15", "floating point `1000000000000000.0`"),
        ("0.00001", "floating point `0.00001`"),
        ("1.5e-7", "floating point `1.5e-7`"),
        ("-0.0", "floating point `-0.0`"),
        ("18446744073709551616", "floating point `1.8446744073709552e19`"),
        ("18446744073709551615", "integer `18446744073709551615`"),
        ("-9223372036854775808", "integer `-9223372036854775808`"),
        ("-9223372036854775809", "floating point `-9.223372036854776e18`"),
    ],
)
def test_number_descriptions(index, number, description):
    assert failure(index, f'["exists", {number}]') == f"invalid type: {description}, expected a string"
    assert model.describe(model.load(number)) == description
