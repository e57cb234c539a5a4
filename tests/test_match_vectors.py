"""Pattern tables of long inputs: many distinct wide values, exact results, memory linear in the pattern."""
import random

import pytest
from hypothesis import assume, given, settings
from hypothesis import strategies as st

import _velkarin as v
from lcs_table import lcs_length
from memory_probe import UNDER_SANITIZER, run_measured
from test_edit_scripts import ref_lcs_script, ref_levenshtein_script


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
    lcs = lcs_length(a, b)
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
    assert v.indel_distance(a, b) == 600 - 2 * lcs_length(a, b)


# --- sparse rows read by every kernel ---------------------------------------------------------------

# Wide values, each in its own run of 256 and spread over the widths: two-byte code points, astral
# code points, integers past 32 bits and near the top of 64 bits. The first wide value of a pattern
# keeps a dense row; the others become sparse rows, so most of these go through the entries.
PAGES = [0x100, 0x4E00, 0x10000, 0x10FF00, 2**33, 2**64 - 2**20]


def render(values, kind):
    if kind == "bytes":
        return bytes(values)
    if kind == "str":
        return "".join(map(chr, values))
    return list(values)


def kinds_for(values):
    """Every form that holds these values exactly."""
    top = max(values, default=0)
    return ["list"] + (["str"] if top < 0x110000 else []) + (["bytes"] if top < 256 else [])


@st.composite
def sparse_pairs(draw):
    """A pattern of 65 to 300 elements over byte values and wide values on many pages, one of them
    (the "crowd") in most blocks; runs repeat values inside a block and across block borders. The
    other side is an edited copy, a reordering, or unrelated, shorter or longer."""
    rnd = draw(st.randoms(use_true_random=False))
    pages = draw(st.lists(st.sampled_from(PAGES), min_size=1, max_size=3, unique=True))
    distinct = draw(st.integers(1, 120))
    wide = [rnd.choice(pages) + 256 * k + rnd.randrange(256) for k in range(distinct)]
    wide = [w for w in wide if w < 2**64]
    # A neighbour of the first value shares its page and its dense row.
    wide.append(wide[0] ^ 1)
    low = [ord(c) for c in "abc"] + [0xE9, 0]
    crowd = rnd.choice(wide)
    crowd_share = draw(st.sampled_from([0.0, 0.1, 0.4]))
    a = []
    length = draw(st.integers(65, 300))
    while len(a) < length:
        r = rnd.random()
        value = crowd if r < crowd_share else rnd.choice(low) if r < crowd_share + 0.2 else rnd.choice(wide)
        a += [value] * (rnd.randint(1, 6) if rnd.random() < 0.15 else 1)
    a = a[:length]
    how = draw(st.sampled_from(["edit", "shuffle", "unrelated", "short"]))
    if how == "edit":
        b = list(a)
        for _ in range(draw(st.integers(0, 25))):
            p = rnd.randrange(len(b) + 1)
            op = rnd.randrange(3)
            if op == 0 and p < len(b):
                del b[p]
            elif op == 1:
                b.insert(p, rnd.choice(wide + low))
            elif p < len(b):
                b[p] = rnd.choice(wide + low)
    elif how == "shuffle":
        b = list(a)
        rnd.shuffle(b)
    elif how == "unrelated":
        b = [rnd.choice(wide + low) for _ in range(rnd.randint(65, 320))]
    else:
        b = [rnd.choice(wide + low) for _ in range(rnd.randint(0, 70))]
    if draw(st.booleans()):
        a, b = b, a
    kind_a = draw(st.sampled_from(kinds_for(a)))
    kind_b = draw(st.sampled_from(kinds_for(b)))
    return a, b, render(a, kind_a), render(b, kind_b)


def weighted_reference(a, b, insertion, deletion, substitution):
    row = [j * insertion for j in range(len(b) + 1)]
    for i, x in enumerate(a, 1):
        prev, row[0] = row[0], i * deletion
        for j, y in enumerate(b, 1):
            prev, row[j] = row[j], min(row[j] + deletion, row[j - 1] + insertion, prev + (x != y) * substitution)
    return row[-1]


def check_opcodes(opcodes, a, b):
    """The blocks run end to end over both inputs, equal blocks are equal, the rest edits."""
    i = j = 0
    for tag, a0, a1, b0, b1 in (tuple(op) for op in opcodes):
        assert (a0, b0) == (i, j)
        if tag == "equal":
            assert a[a0:a1] == b[b0:b1]
        i, j = a1, b1
    assert (i, j) == (len(a), len(b))


def cut(distance, cutoff):
    return distance if distance <= cutoff else cutoff + 1


@settings(max_examples=min(80, settings.default.max_examples), deadline=None)
@given(sparse_pairs(), st.integers(0, 320))
def test_sparse_rows_give_the_reference_distances(pair, cutoff):
    a, b, s1, s2 = pair
    lcs = lcs_length(a, b)
    lev = lev_reference(a, b)
    indel = len(a) + len(b) - 2 * lcs
    for x, y in ((s1, s2), (s2, s1)):
        assert v.lcs_seq_similarity(x, y) == lcs
        assert v.lcs_seq_distance(x, y) == max(len(a), len(b)) - lcs
        assert v.indel_distance(x, y) == indel
        assert v.levenshtein_distance(x, y) == lev
        assert v.indel_distance(x, y, score_cutoff=cutoff) == cut(indel, cutoff)
        assert v.levenshtein_distance(x, y, score_cutoff=cutoff) == cut(lev, cutoff)
        assert v.lcs_seq_similarity(x, y, score_cutoff=cutoff) == (lcs if lcs >= cutoff else 0)


@settings(max_examples=min(30, settings.default.max_examples), deadline=None)
@given(sparse_pairs(), st.sampled_from([(1, 1, 2), (2, 3, 1), (1, 1, 1), (5, 1, 7)]))
def test_sparse_rows_under_weights_give_the_reference_distance(pair, weights):
    a, b, s1, s2 = pair
    expected = weighted_reference(a, b, *weights)
    assert v.levenshtein_distance(s1, s2, weights=weights) == expected
    assert v.levenshtein_distance(s1, s2, weights=weights, score_cutoff=expected) == expected
    if expected:
        assert v.levenshtein_distance(s1, s2, weights=weights, score_cutoff=expected - 1) == expected


@settings(max_examples=min(40, settings.default.max_examples), deadline=None)
@given(sparse_pairs())
def test_sparse_rows_give_the_scripts_the_rules_define(pair):
    a, b, s1, s2 = pair
    lev_script = ref_levenshtein_script(a, b)
    lcs_script = ref_lcs_script(a, b)
    assert [tuple(op) for op in v.levenshtein_editops(s1, s2)] == lev_script
    assert [tuple(op) for op in v.indel_editops(s1, s2)] == lcs_script
    assert [tuple(op) for op in v.lcs_seq_editops(s1, s2)] == lcs_script
    for opcodes_function, editops_function in (
        (v.levenshtein_opcodes, v.levenshtein_editops),
        (v.indel_opcodes, v.indel_editops),
        (v.lcs_seq_opcodes, v.lcs_seq_editops),
    ):
        opcodes = opcodes_function(s1, s2)
        check_opcodes(opcodes, a, b)
        assert opcodes == editops_function(s1, s2).as_opcodes()


def partial_reference(needle, hay):
    """The best window of `hay` for `needle` (len(needle) <= len(hay)): the prefixes shorter than the
    needle, the windows of its length, then the suffixes shorter than it, the first of equal scores
    kept. LCS by the plain table, one table per start, read at every end."""
    n, h = len(needle), len(hay)
    lcs_of = {}
    for start in range(h):
        row = [0] * (n + 1)
        for end in range(start + 1, min(h, start + n) + 1):
            y = hay[end - 1]
            prev = 0
            for i, x in enumerate(needle, 1):
                prev, row[i] = row[i], prev + 1 if x == y else max(row[i], row[i - 1])
            lcs_of[start, end] = row[n]
    windows = [(0, e) for e in range(1, n)] + [(g, g + n) for g in range(h - n + 1)]
    windows += [(s, h) for s in range(h - n + 1, h)]
    best = (0.0, 0, 0)
    for start, end in windows:
        w = end - start
        score = 100 * (1 - (n + w - 2 * lcs_of[start, end]) / (n + w))
        if score > best[0]:
            best = (score, start, end)
            if score == 100:
                break
    return best


@st.composite
def needle_in_hay(draw):
    a, b, _, _ = draw(sparse_pairs())
    needle, rest = (a, b) if len(a) <= 140 else (a[:140], b)
    assume(needle)
    rnd = draw(st.randoms(use_true_random=False))
    # Part of the needle, edited, sits inside the hay somewhere.
    piece = list(needle[rnd.randrange(len(needle) // 2 + 1):])
    for _ in range(rnd.randrange(6) if piece else 0):
        piece[rnd.randrange(len(piece))] = rnd.choice(needle)
    hay = rest[: rnd.randrange(40)] + piece + rest[: rnd.randrange(40)]
    if len(hay) < len(needle):
        hay += rest[: len(needle) - len(hay)] + needle[: max(0, len(needle) - len(hay) - len(rest))]
    kind_n = draw(st.sampled_from(kinds_for(needle)))
    kind_h = draw(st.sampled_from(kinds_for(hay)))
    return needle, hay, render(needle, kind_n), render(hay, kind_h)


@settings(max_examples=min(15, settings.default.max_examples), deadline=None)
@given(needle_in_hay())
def test_partial_ratio_of_long_needles_over_sparse_rows(case):
    needle, hay, s1, s2 = case
    best = partial_reference(needle, hay)
    expected = best[0] if len(needle) < len(hay) else max(best[0], partial_reference(hay, needle)[0])
    assert v.fuzz_partial_ratio(s1, s2) == pytest.approx(expected, abs=1e-9)
    assert v.fuzz_partial_ratio(s2, s1) == pytest.approx(expected, abs=1e-9)
    if len(needle) < len(hay):
        score, start, end = best
        alignment = tuple(v.fuzz_partial_ratio_alignment(s1, s2))
        assert alignment == pytest.approx((score, 0, len(needle), start, end), abs=1e-9)


@pytest.mark.parametrize("blocks", [2, 4, 5, 9])
@pytest.mark.parametrize("kind", ["str", "list"])
def test_one_wide_value_in_every_block_and_one_in_the_last_only(blocks, kind):
    # A sparse value in every block beside one whose only entry is the last block: the wavefront's
    # gathered groups and the row reader must put each entry in its own block.
    first, everywhere, last_only = 0x10000, 0x20000, 0x30000
    a = [first] + [ord("a")] * (64 * blocks - 2) + [last_only]
    for block in range(blocks):
        a[64 * block + 7] = everywhere
    b = list(a)
    b[64 * (blocks - 1) + 7], b[-1] = b[-1], b[64 * (blocks - 1) + 7]
    b.insert(100, last_only)
    s1, s2 = render(a, kind), render(b, kind)
    assert v.levenshtein_distance(s1, s2) == lev_reference(a, b)
    assert v.indel_distance(s1, s2) == len(a) + len(b) - 2 * lcs_length(a, b)
    assert [tuple(op) for op in v.levenshtein_editops(s1, s2)] == ref_levenshtein_script(a, b)


@settings(max_examples=min(100, settings.default.max_examples), deadline=None)
@given(st.sampled_from(PAGES), st.integers(17, 64), st.integers(0, 190), st.booleans(), st.randoms(use_true_random=False),
       st.sampled_from(["str", "list"]))
def test_short_patterns_with_a_page_of_wide_values(page, n, m, second_page, rnd, kind):
    # One-word patterns with short texts: the wide values of one page share a small table, a value
    # on a second page sends the pattern to the map; text values on other pages match nothing.
    values = [page + k for k in range(0, 256, 37)] + [ord("a"), ord("b")]
    a = [rnd.choice(values) for _ in range(n)]
    if second_page:
        a[rnd.randrange(n)] = page + 256 * 7
    others = values + [page + 256 * 7, page + 256 * 9]
    b = [rnd.choice(others) for _ in range(m)]
    if kind == "str" and max(a + b) >= 0x110000:
        kind = "list"
    s1, s2 = render(a, kind), render(b, kind)
    assert v.levenshtein_distance(s1, s2) == lev_reference(a, b)
    assert v.levenshtein_distance(s2, s1) == lev_reference(a, b)
    assert v.indel_distance(s1, s2) == len(a) + len(b) - 2 * lcs_length(a, b)
