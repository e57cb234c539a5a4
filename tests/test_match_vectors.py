"""Pattern tables of long inputs: many distinct wide values, exact results, memory linear in the pattern."""
import random

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import _velkarin as v
from memory_probe import UNDER_SANITIZER, run_measured


def lcs_reference(a, b):
    row = [0] * (len(b) + 1)
    for x in a:
        prev = 0
        for j, y in enumerate(b, 1):
            prev, row[j] = row[j], prev + 1 if x == y else max(row[j], row[j - 1])
    return row[-1]


def lev_reference(a, b):
    row = list(range(len(b) + 1))
    for i, x in enumerate(a, 1):
        prev, row[0] = row[0], i
        for j, y in enumerate(b, 1):
            prev, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, prev + (x != y))
    return row[-1]


def apply_script(ops, a, b):
    out, cur = [], 0
    for tag, src, dest in ops:
        out += a[cur:src]
        cur = src
        if tag == "delete":
            cur += 1
        else:
            out.append(b[dest])
            cur += tag == "replace"
    return out + a[cur:]


@st.composite
def spread_pairs(draw):
    """Patterns of 65 to 400 elements (two to seven words) over up to 200 wide values that each sit
    in a run of 256 values of their own, mixed with a few ASCII letters: most values occur in some
    blocks and not in others. The second input is a near-copy or unrelated."""
    distinct = draw(st.integers(2, 200))
    base = draw(st.sampled_from([0x10000, 0x400, 2**40]))
    alphabet = [base + 256 * k for k in range(distinct)] + [ord("a"), ord("b")]
    rnd = draw(st.randoms(use_true_random=False))
    a = [rnd.choice(alphabet) for _ in range(draw(st.integers(65, 400)))]
    if draw(st.booleans()):
        b = list(a)
        for _ in range(draw(st.integers(0, 20))):
            b[rnd.randrange(len(b))] = rnd.choice(alphabet)
        del b[rnd.randrange(len(b)):][: draw(st.integers(0, 10))]
    else:
        b = [rnd.choice(alphabet) for _ in range(draw(st.integers(1, 400)))]
    as_text = base < 2**21 and draw(st.booleans())
    convert = (lambda s: "".join(map(chr, s))) if as_text else list
    return a, b, convert(a), convert(b)


@settings(max_examples=min(60, settings.default.max_examples), deadline=None)
@given(spread_pairs())
def test_many_wide_values_give_the_reference_results(pair):
    a, b, s1, s2 = pair
    lcs = lcs_reference(a, b)
    lev = lev_reference(a, b)
    assert v.lcs_seq_similarity(s1, s2) == lcs
    assert v.indel_distance(s1, s2) == len(a) + len(b) - 2 * lcs
    assert v.levenshtein_distance(s1, s2) == lev
    assert v.levenshtein_distance(s2, s1) == lev
    for editops, count in ((v.lcs_seq_editops, len(a) + len(b) - 2 * lcs), (v.levenshtein_editops, lev)):
        ops = [tuple(op) for op in editops(s1, s2)]
        assert len(ops) == count
        assert apply_script(ops, a, b) == b


# (call, expected result). Inputs: `astral`, 300,000 distinct code points above 0xFFFF; `left` and
# `right`, 100,000 distinct integers each, none shared; `repeated`, one wide value outside the first
# one's run of 256, 299,999 times. A row of the pattern for every distinct wide
# value would need gigabytes here.
LONG = 300_000 if not UNDER_SANITIZER else 20_000
LISTS = 100_000 if not UNDER_SANITIZER else 5_000
SETUP = f"""
astral = "".join(chr(0x10000 + k) for k in range({LONG}))
repeated = "\U00010000" + "\U00020000" * ({LONG} - 1)
left = list(range(10**9, 10**9 + {LISTS}))
right = [10**10 + k * 7919 % {LISTS} for k in range({LISTS})]
"""


@pytest.mark.parametrize(
    "call, expected",
    [
        ("v.indel_distance(astral, 'abc')", LONG + 3),
        ("v.indel_distance('abc', astral)", LONG + 3),
        ("len(v.lcs_seq_editops(astral, 'abc'))", LONG + 3),
        ("len(v.lcs_seq_editops('abc', astral))", LONG + 3),
        ("v.levenshtein_distance(left, right)", LISTS),
        ("v.indel_distance(repeated, 'abc')", LONG + 3),
    ],
)
def test_long_inputs_of_distinct_wide_values_stay_in_linear_memory(call, expected):
    result, growth_mb = run_measured(SETUP, call)
    assert result == expected
    if not UNDER_SANITIZER:
        assert growth_mb < 100


def test_long_pattern_of_distinct_values_against_a_shuffled_copy():
    # Every value occurs once, so every row is one entry; the order decides the distance.
    rng = random.Random(5)
    a = [2**40 + 256 * k for k in range(300)]
    b = a[:]
    rng.shuffle(b)
    assert v.levenshtein_distance(a, b) == lev_reference(a, b)
    assert v.indel_distance(a, b) == 600 - 2 * lcs_reference(a, b)
