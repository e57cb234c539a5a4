"""A second, independent plain-Python model of the filter language, read literally from its rules:
the reading of a filter tree (both forms, nested variant indices, every message without its
position), the meaning of every node over one document, and the attribute sort comparison.

JSON values are Python values as `json.loads(..., object_pairs_hook=Pairs)` gives them: objects
stay as their members in text order, so that repeated keys and member order are visible.
"""

import decimal
import json

TAGS = ("comparison", "range", "exists", "is_null", "is_empty", "in", "contains", "starts_with", "not", "and", "or")

# field name -> kind of JSON it accepts
VARIANTS = {
    "comparison": (("attribute", "string"), ("op", "string"), ("value", "any")),
    "range": (("attribute", "string"), ("low", "f64"), ("high", "f64")),
    "exists": (("attribute", "string"),),
    "is_null": (("attribute", "string"),),
    "is_empty": (("attribute", "string"),),
    "in": (("attribute", "string"), ("values", "sequence")),
    "contains": (("attribute", "string"), ("value", "string")),
    "starts_with": (("attribute", "string"), ("value", "string")),
    "not": (("child", "node"),),
    "and": (("left", "node"), ("right", "node")),
    "or": (("left", "node"), ("right", "node")),
}
VARIANT_NAMES = {
    "comparison": "Comparison", "range": "Range", "exists": "Exists", "is_null": "IsNull",
    "is_empty": "IsEmpty", "in": "In", "contains": "Contains", "starts_with": "StartsWith",
    "not": "Not", "and": "And", "or": "Or",
}
EXPECTED_TEXT = {"string": "a string", "f64": "f64", "sequence": "a sequence", "node": "internally tagged enum FilterAst"}

U64_MAX = 2**64 - 1
I64_MIN = -(2**63)


class Pairs(list):
    """A JSON object as written: (key, value) members in text order."""


def load(text):
    return json.loads(text, object_pairs_hook=Pairs)


def dump(value):
    """JSON text of a value whose objects may be Pairs (repeated keys written as they stand)."""
    if isinstance(value, Pairs):
        return "{" + ",".join(json.dumps(k) + ":" + dump(v) for k, v in value) + "}"
    if isinstance(value, dict):
        return "{" + ",".join(json.dumps(k) + ":" + dump(v) for k, v in value.items()) + "}"
    if isinstance(value, list):
        return "[" + ",".join(dump(v) for v in value) + "]"
    return json.dumps(value)


def last_wins(value):
    """The stored form of a metadata value: each object keeps the last value of a repeated key."""
    if isinstance(value, Pairs):
        out = {}
        for k, v in value:
            out[k] = last_wins(v)
        return out
    if isinstance(value, dict):
        return {k: last_wins(v) for k, v in value.items()}
    if isinstance(value, list):
        return [last_wins(v) for v in value]
    return value


# --- kinds, numbers and descriptions -------------------------------------------------------------


def kind(value):
    if value is None:
        return "null"
    if isinstance(value, bool):
        return "bool"
    if isinstance(value, (int, float)):
        return "number"
    if isinstance(value, str):
        return "string"
    if isinstance(value, list) and not isinstance(value, Pairs):
        return "array"
    return "object"


def is_integer_form(value):
    """An integer literal keeps an integer form only inside the unsigned or signed 64-bit range."""
    return isinstance(value, int) and not isinstance(value, bool) and I64_MIN <= value <= U64_MAX


def as_f64(value):
    return float(value)  # the nearest f64 for every integer, the float itself otherwise


def shortest_text(x):
    """Shortest round-trip digits, laid out plainly up to 16 integer digits and down to 0.0000ddd,
    in exponent form beyond: 1.0, 0.5, 1e300, 1.5e-7."""
    if x == 0:
        return "-0.0" if str(x).startswith("-") else "0.0"
    sign = "-" if x < 0 else ""
    _, digit_tuple, exponent = decimal.Decimal(repr(abs(x))).normalize().as_tuple()
    digits = "".join(map(str, digit_tuple))
    length = len(digits)
    k = exponent
    kk = length + k
    if 0 <= k and kk <= 16:
        body = digits + "0" * k + ".0"
    elif 0 < kk <= 16:
        body = digits[:kk] + "." + digits[kk:]
    elif -5 < kk <= 0:
        body = "0." + "0" * (-kk) + digits
    elif length == 1:
        body = digits + "e" + str(kk - 1)
    else:
        body = digits[0] + "." + digits[1:] + "e" + str(kk - 1)
    return sign + body


def describe(value):
    k = kind(value)
    if k == "null":
        return "null"
    if k == "bool":
        return f"boolean `{'true' if value else 'false'}`"
    if k == "number":
        if is_integer_form(value):
            return f"integer `{value}`"
        return f"floating point `{shortest_text(float(value))}`"
    if k == "string":
        escaped = value.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace("\t", "\\t")
        return f'string "{escaped}"'
    return "sequence" if k == "array" else "map"


# --- reading a filter tree -----------------------------------------------------------------------


class Fault(Exception):
    """A reading failure; `positioned` when the top level's own reading (not a field) met it."""

    def __init__(self, message, positioned=False):
        super().__init__(message)
        self.positioned = positioned


def unknown_variant(name):
    return f"unknown variant `{name}`, expected one of " + ", ".join(f"`{t}`" for t in TAGS)


def tag_of(value, nested):
    if isinstance(value, str):
        if value not in TAGS:
            raise Fault(unknown_variant(value))
        return value
    if nested and kind(value) == "number" and is_integer_form(value) and value >= 0:
        if value > 10:
            raise Fault(f"invalid value: {describe(value)}, expected variant index 0 <= i < 11")
        return TAGS[value]
    raise Fault(f"invalid type: {describe(value)}, expected variant identifier")


def field_value(fkind, value):
    k = kind(value)
    if fkind == "any":
        return value
    if fkind == "string" and k == "string":
        return value
    if fkind == "f64" and k == "number":
        return as_f64(value)
    if fkind == "sequence" and k == "array":
        return value
    if fkind == "node" and k in ("array", "object"):
        return read_node(value, nested=True)
    raise Fault(f"invalid type: {describe(value)}, expected {EXPECTED_TEXT[fkind]}")


def read_node(value, nested=False):
    """The tree as (tag, field values...) in declaration order, or Fault with the message."""
    k = kind(value)
    if k == "object":
        tag = None
        held = []
        for name, member in value:
            if name == "type":
                if tag is not None:
                    raise Fault("duplicate field `type`")
                tag = tag_of(member, nested)
            else:
                held.append((name, member))
        if tag is None:
            raise Fault("missing field `type`")
        fields = VARIANTS[tag]
        got = {}
        for name, member in held:
            for fname, fkind in fields:
                if fname == name:
                    if fname in got:
                        raise Fault(f"duplicate field `{fname}`")
                    got[fname] = field_value(fkind, member)
        for fname, _ in fields:
            if fname not in got:
                raise Fault(f"missing field `{fname}`")
        return (tag,) + tuple(got[f] for f, _ in fields)
    if k == "array":
        if not value:
            raise Fault("missing field `type`")
        tag = tag_of(value[0], nested)
        rest = value[1:]
        fields = VARIANTS[tag]
        out = []
        for i, (_, fkind) in enumerate(fields):
            if i >= len(rest):
                count = len(fields)
                noun = "element" if count == 1 else "elements"
                raise Fault(f"invalid length {len(rest)}, expected struct variant FilterAst::{VARIANT_NAMES[tag]} with {count} {noun}")
            out.append(field_value(fkind, rest[i]))
        if len(rest) > len(fields):
            count = len(fields)
            raise Fault(f"invalid length {len(rest)}, expected {count} element{'' if count == 1 else 's'} in sequence")
        return (tag,) + tuple(out)
    raise Fault(f"invalid type: {describe(value)}, expected internally tagged enum FilterAst")


def top_level(value):
    """The tag stage of the top level: its faults carry a position."""
    try:
        k = kind(value)
        if k == "object":
            seen = False
            for name, member in value:
                if name == "type":
                    if seen:
                        raise Fault("duplicate field `type`")
                    tag_of(member, nested=False)
                    seen = True
            if not seen:
                raise Fault("missing field `type`")
        elif k == "array":
            if not value:
                raise Fault("missing field `type`")
            tag_of(value[0], nested=False)
        else:
            raise Fault(f"invalid type: {describe(value)}, expected internally tagged enum FilterAst")
    except Fault as fault:
        fault.positioned = True
        raise


def read_filter(text):
    """(tree, None), or (None, (message without position, whether it has one)), for valid JSON."""
    value = load(text)
    try:
        top_level(value)
        return read_node(value), None
    except Fault as fault:
        return None, (str(fault), fault.positioned)


# --- meaning over one document -------------------------------------------------------------------

ABSENT = object()


def lookup(document, path):
    current = document
    for piece in path.split("."):
        if not isinstance(current, dict):
            return ABSENT
        if piece not in current:
            return ABSENT
        current = current[piece]
    return current


def plain(value):
    """Operands keep their Pairs objects; for equality only the kind matters, so dicts are fine."""
    return last_wins(value)


def scalar_equal(a, b):
    ka, kb = kind(a), kind(b)
    if ka != kb or ka in ("array", "object"):
        return False
    if ka == "number":
        return as_f64(a) == as_f64(b)
    if ka == "string":
        return a.encode() == b.encode()
    return a == b


def comparison(op, v, operand):
    if op == "=":
        if kind(v) == "array":
            return any(scalar_equal(e, operand) for e in v)
        return scalar_equal(v, operand)
    if op == "!=":
        if kind(v) == "array":
            return not any(scalar_equal(e, operand) for e in v)
        return not scalar_equal(v, operand)
    if op in ("<", ">", "<=", ">="):
        if kind(v) != "number" or kind(operand) != "number":
            return False
        x, y = as_f64(v), as_f64(operand)
        return {"<": x < y, ">": x > y, "<=": x <= y, ">=": x >= y}[op]
    return False


def matches(tree, document):
    tag = tree[0]
    if tag == "not":
        return not matches(tree[1], document)
    if tag == "and":
        return matches(tree[1], document) and matches(tree[2], document)
    if tag == "or":
        return matches(tree[1], document) or matches(tree[2], document)
    v = lookup(document, tree[1])
    if v is ABSENT:
        return False
    if tag == "exists":
        return True
    if tag == "is_null":
        return v is None
    if tag == "is_empty":
        return (kind(v) == "string" and len(v.encode()) == 0) or (kind(v) in ("array", "object") and len(v) == 0)
    if tag == "range":
        return kind(v) == "number" and tree[2] <= as_f64(v) <= tree[3]
    if tag == "contains":
        return kind(v) == "string" and tree[2].encode() in v.encode()
    if tag == "starts_with":
        return kind(v) == "string" and v.encode().startswith(tree[2].encode())
    if tag == "in":
        values = tree[2]
        if kind(v) == "array":
            return any(scalar_equal(e, w) for e in v for w in values)
        return any(scalar_equal(w, v) for w in values)
    return comparison(tree[2], v, tree[3])


# --- the attribute sort --------------------------------------------------------------------------


def sort_less(a, b, keys):
    """Whether the document a must come before b: key after key, values before null or missing."""
    for path, reverse in keys:
        va, vb = lookup(a, path), lookup(b, path)
        a_value = va is not ABSENT and va is not None
        b_value = vb is not ABSENT and vb is not None
        if not a_value and not b_value:
            continue
        if a_value != b_value:
            return a_value
        ka, kb = kind(va), kind(vb)
        if ka != kb or ka in ("array", "object"):
            continue
        if ka == "number":
            x, y = as_f64(va), as_f64(vb)
        elif ka == "string":
            x, y = va.lower().encode(), vb.lower().encode()
        else:
            x, y = va, vb
        if x == y:
            continue
        return (x > y) if reverse else (x < y)
    return False


def stable_sort(items, less):
    """Insertion sort: an item moves before an earlier one only when `less` says so."""
    out = []
    for item in items:
        j = len(out)
        while j > 0 and less(item, out[j - 1]):
            j -= 1
        out.insert(j, item)
    return out


# --- strategies ----------------------------------------------------------------------------------

from hypothesis import strategies as st  # noqa: E402

KEYS = ["a", "b", "", "0", "B", "a.b"]
PATHS = st.one_of(st.sampled_from(["a", "b", "a.b"]), st.sampled_from(["", "0", "a.a", "b.a", "a.", ".a", "a.b.a", "A"]))
TEXTS = st.one_of(
    st.sampled_from(["", "a", "ab", "A", "b", "é"]),
    st.text(alphabet=["a", "b", "A", "é", "É", ".", "\"", "\\", "\n", "ß", "ς"], max_size=4),
)
NUMBERS = st.one_of(
    st.integers(-1, 2),
    st.sampled_from([0.5, -0.0, 1.0, 2.0]),
    st.sampled_from([2**53, 2**53 + 1, 2**63, -(2**63), 2**64 - 1, 2**64, -(2**63) - 1, 10**30,
                     9007199254740992.0, 1e300, -1.5, 1e-7]),
)
SCALARS = st.one_of(st.none(), st.booleans(), NUMBERS, TEXTS)


def pairs_of(children):
    return st.lists(st.tuples(st.sampled_from(KEYS), children), max_size=4).map(Pairs)


JSON_VALUES = st.recursive(SCALARS, lambda children: st.one_of(st.lists(children, max_size=3), pairs_of(children)), max_leaves=6)
ATTRIBUTE_VALUES = st.one_of(
    SCALARS, SCALARS, st.lists(SCALARS, max_size=3), pairs_of(SCALARS), st.just([]), st.just(Pairs()), JSON_VALUES
)


@st.composite
def documents(draw):
    """Mostly objects whose a and b are often present, with repeated keys now and then."""
    if draw(st.integers(0, 9)) == 0:
        return draw(JSON_VALUES)
    members = []
    for key in ("a", "b"):
        if draw(st.integers(0, 3)) > 0:
            members.append((key, draw(ATTRIBUTE_VALUES)))
    members += draw(st.lists(st.tuples(st.sampled_from(KEYS), ATTRIBUTE_VALUES), max_size=2))
    return Pairs(draw(st.permutations(members)))


DOCUMENTS = documents()

OPS = st.one_of(st.sampled_from(["=", "!=", "<", ">", "<=", ">="]), st.sampled_from(["==", " =", "", "=<"]))


@st.composite
def leaves(draw):
    tag = draw(st.sampled_from(TAGS[:8]))
    path = draw(PATHS)
    if tag == "comparison":
        return (tag, path, draw(OPS), draw(st.one_of(SCALARS, SCALARS, JSON_VALUES)))
    if tag == "range":
        return (tag, path, draw(NUMBERS), draw(NUMBERS))
    if tag == "in":
        return (tag, path, draw(st.lists(st.one_of(SCALARS, SCALARS, JSON_VALUES), max_size=3)))
    if tag in ("contains", "starts_with"):
        return (tag, path, draw(TEXTS))
    return (tag, path)


TREES = st.recursive(
    leaves(),
    lambda children: st.one_of(
        st.tuples(st.just("not"), children),
        st.tuples(st.sampled_from(["and", "or"]), children, children),
    ),
    max_leaves=5,
)


def write_tree(tree, rng, nested=False):
    """One of the many writings of a tree: object or array form, members in any order, an ignored
    extra member, and inside other nodes the tag possibly given by its index."""
    tag = tree[0]
    fields = VARIANTS[tag]
    values = []
    for (name, fkind), value in zip(fields, tree[1:]):
        values.append((name, write_tree(value, rng, True) if fkind == "node" else value))
    written_tag = TAGS.index(tag) if nested and rng.random() < 0.3 else tag
    if rng.random() < 0.5:
        return [written_tag] + [v for _, v in values]
    members = [("type", written_tag)] + values
    if rng.random() < 0.3:
        members.append(("note", [1, {"type": 99}]))
    rng.shuffle(members)
    return Pairs(members)
