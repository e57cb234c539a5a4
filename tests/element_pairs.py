"""Hypothesis strategies for pairs of metric inputs over the three element widths.

Each side is drawn as a list of element values and then rendered as one Python input kind that
converts back to exactly those values: a str of ASCII characters or bytes (8-bit), a str with a
non-ASCII character (32-bit), or a list of ints (64-bit). References compute on the value lists, so
a pair of different widths also checks that widening makes a byte equal to the code point or the
integer of the same number.
"""
from hypothesis import strategies as st

BYTES = [ord("a"), ord("b"), ord("c"), 0xE9]
CODE_POINTS = [ord("a"), ord("b"), 0xE9, 0x20AC, 0x1F600]
INTEGERS = [ord("a"), 0xE9, 256, 2**40, 2**64 - 1]


@st.composite
def side(draw, width, max_size):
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


def pairs(max_size=12):
    """(values1, input1, values2, input2), each side of any of the three widths."""
    one_side = st.sampled_from([8, 32, 64]).flatmap(lambda width: side(width, max_size))
    return st.tuples(one_side, one_side).map(lambda p: (*p[0], *p[1]))
