"""Hypothesis inputs for the metric tests and the plain element view the references work on.

`seq_pairs`: pairs of one width (ASCII, wide code points, 64-bit integers, or a str against bytes),
lengths 0 to 300, random or a few edits apart. `pairs`: short pairs whose two sides may have
different widths, drawn as element values and rendered as an input that converts back to exactly
those values: a str of ASCII characters or bytes (8-bit), a str with a non-ASCII character
(32-bit), or a list of ints (64-bit). References compute on the values, so a pair of different
widths also checks that widening makes a byte equal to the code point or the integer of the same
number."""

from hypothesis import strategies as st

# Small alphabets make long common subsequences and many equal positions likely. The first two
# wide letters of "unicode" and "wide" share one run of 256 values, the rest lie in other runs or
# below 256, so the two-letter cut holds one run only and the full alphabet spreads over several.
ALPHABETS = {
    "ascii": "abcd",
    "unicode": "жзé€a",
    "wide": [70000, 70001, 256, 0, 1, 2**40, 2**64 - 1],
}


def elements(seq):
    """The element values a metric compares: code points, bytes or the integers themselves."""
    if isinstance(seq, str):
        return [ord(c) for c in seq]
    return list(seq)


def _build(kind, items):
    if kind == "wide":
        return list(items)
    return "".join(items)


def mutate(rnd, items, alphabet, edits):
    """`items` after `edits` random deletions, insertions and substitutions drawn from `alphabet`."""
    out = list(items)
    for _ in range(edits):
        op = rnd.randrange(3)
        if op == 0 and out:
            del out[rnd.randrange(len(out))]
        elif op == 1:
            out.insert(rnd.randrange(len(out) + 1), rnd.choice(alphabet))
        elif out:
            out[rnd.randrange(len(out))] = rnd.choice(alphabet)
    return out


@st.composite
def seq_pairs(draw, max_len=300, same_length=False):
    """(kind, s1, s2); kind "mixed" pairs a non-ASCII str with bytes of the same letters in Latin-1."""
    kind = draw(st.sampled_from(["ascii", "unicode", "wide", "mixed"]))
    alphabet = ALPHABETS["unicode" if kind == "mixed" else kind]
    alphabet = alphabet[: draw(st.sampled_from([2, len(alphabet)]))]
    rnd = draw(st.randoms(use_true_random=False))
    # Lengths straddling the word and block seams are drawn as often as the rest.
    n = draw(st.one_of(st.integers(0, max_len), st.sampled_from([63, 64, 65, 127, 128, 129])))
    n = min(n, max_len)
    a = [rnd.choice(alphabet) for _ in range(n)]
    if same_length:
        b = [x if rnd.random() < 0.8 else rnd.choice(alphabet) for x in a]
    elif draw(st.booleans()):
        b = mutate(rnd, a, alphabet, draw(st.integers(0, 12)))
    else:
        b = [rnd.choice(alphabet) for _ in range(draw(st.integers(0, max_len)))]
    if kind == "mixed":
        latin1 = "".join(b).replace("€", "a").replace("ж", "é").replace("з", "e")
        if not same_length or len(latin1) == len(a):
            return kind, "".join(a), latin1.encode("latin-1")
    return kind, _build(kind, a), _build(kind, b)


BYTES = [ord("a"), ord("b"), ord("c"), 0xE9]
CODE_POINTS = [ord("a"), ord("b"), 0xE9, 0x20AC, 0x1F600]
INTEGERS = [ord("a"), 0xE9, 256, 2**40, 2**64 - 1]


@st.composite
def _side(draw, width, max_size):
    if width == 8:
        values = draw(st.lists(st.sampled_from(BYTES), max_size=max_size))
        if all(v < 0x80 for v in values) and draw(st.booleans()):
            return values, "".join(map(chr, values))
        return values, bytes(values)
    if width == 32:
        # One forced non-ASCII character keeps the str out of the 8-bit form.
        values = draw(st.lists(st.sampled_from(CODE_POINTS), max_size=max_size - 1))
        values.insert(draw(st.integers(0, len(values))), 0x20AC)
        return values, "".join(map(chr, values))
    values = draw(st.lists(st.sampled_from(INTEGERS), max_size=max_size))
    return values, list(values)


def mixed_width_pairs(max_size=12):
    """(values1, input1, values2, input2), each side of any of the three widths."""
    one_side = st.sampled_from([8, 32, 64]).flatmap(lambda width: _side(width, max_size))
    return st.tuples(one_side, one_side).map(lambda p: (*p[0], *p[1]))
