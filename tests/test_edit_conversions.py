"""Conversions between edit records, opcode blocks and matching blocks, through the classes that
offer them, checked against plain-Python references written from the rules."""
import pytest
from hypothesis import given, settings, strategies as st

from velkarin import Editop, Editops, MatchingBlock, Opcode, Opcodes

U64 = 2**64 - 1


# --- references ------------------------------------------------------------------------------------

def ref_editops_to_opcodes(ops, src_len, dest_len):
    steps = {"replace": (1, 1), "delete": (1, 0), "insert": (0, 1)}
    blocks, i, j, k = [], 0, 0, 0
    while k < len(ops):
        tag, p, q = ops[k]
        if p > i or q > j:
            blocks.append(["equal", i, p, j, q])
            i, j = p, q
        i0, j0, start = i, j, k
        di, dj = steps.get(tag, (0, 0))
        while k < len(ops) and ops[k] == (tag, i, j):
            i, j, k = min(i + di, U64), min(j + dj, U64), k + 1
        if k == start:
            # Already passed by the script (a duplicate or a record out of order): dropped.
            k += 1
            continue
        if blocks and blocks[-1][0] == tag and blocks[-1][2] == i0 and blocks[-1][4] == j0:
            blocks[-1][2], blocks[-1][4] = i, j
        else:
            blocks.append([tag, i0, i, j0, j])
    if i < src_len or j < dest_len:
        blocks.append(["equal", i, src_len, j, dest_len])
    return [tuple(b) for b in blocks]


def wsub(a, b):
    return (a - b) % 2**64


def ref_push(blocks, tag, s0, s1, d0, d1):
    if blocks and blocks[-1][0] == tag:
        blocks[-1][2], blocks[-1][4] = s1, d1
    else:
        blocks.append([tag, s0, s1, d0, d1])


def ref_normalize(given_blocks, src_len, dest_len):
    out, i, j = [], 0, 0
    for tag, s0, s1, d0, d1 in given_blocks:
        if s0 > i or d0 > j:
            g = min(wsub(d0, j), wsub(s0, i))
            if g > 0:
                if out and out[-1][0] == "equal":
                    out[-1][2], out[-1][4] = min(i + g, U64), min(j + g, U64)
                else:
                    out.append(["equal", i, min(i + g, U64), j, min(j + g, U64)])
        ref_push(out, tag, s0, s1, d0, d1)
        i, j = s1, d1
    if src_len > i or dest_len > j:
        g = min(wsub(dest_len, j), wsub(src_len, i))
        if g > 0:
            ref_push(out, "equal", i, min(i + g, U64), j, min(j + g, U64))
    return [tuple(b) for b in out]


def ref_expand(blocks):
    out = []
    for tag, s0, s1, d0, d1 in blocks:
        if tag == "replace":
            out += [("replace", s0 + k, min(d0 + k, U64)) for k in range(max(s1 - s0, 0))]
        elif tag == "delete":
            out += [("delete", s0 + k, d0) for k in range(max(s1 - s0, 0))]
        elif tag == "insert":
            out += [("insert", s0, d0 + k) for k in range(max(d1 - d0, 0))]
    return out


def ref_editops_matching_blocks(ops, src_len, dest_len):
    out, i, j = [], 0, 0
    for tag, p, q in ops:
        if p > i and q > j:
            out.append((i, j, min(p - i, q - j)))
        if tag in ("delete", "replace"):
            i = min(p + 1, U64)
        if tag in ("insert", "replace"):
            j = min(q + 1, U64)
    if src_len > i and dest_len > j:
        out.append((i, j, min(src_len - i, dest_len - j)))
    return out + [(src_len, dest_len, 0)]


def ref_opcodes_matching_blocks(blocks, src_len, dest_len):
    out = []
    for tag, s0, s1, d0, d1 in blocks:
        size = min(wsub(s1, s0), wsub(d1, d0))
        if tag == "equal" and size > 0:
            out.append((s0, d0, size))
    return out + [(src_len, dest_len, 0)]


SWAP = {"insert": "delete", "delete": "insert"}


def ref_remove_subsequence(ops, other):
    rest = list(ops)
    for o in other:
        if o in rest:
            rest.remove(o)
    return rest


def blocks_of(matching):
    return [(m.a, m.b, m.size) for m in matching]


# --- strategies ------------------------------------------------------------------------------------

TAGS = st.sampled_from(["replace", "delete", "insert", "equal", "Delete", "x"])
small = st.integers(min_value=0, max_value=12)


@st.composite
def ordered_scripts(draw):
    """A script as an edit-script kernel emits it: records in script order within the lengths."""
    i = j = 0
    ops = []
    for _ in range(draw(st.integers(0, 12))):
        kind = draw(st.sampled_from(["replace", "delete", "insert", "gap"]))
        if kind == "gap":
            step = draw(st.integers(1, 3))
            i, j = i + step, j + step
        else:
            ops.append((kind, i, j))
            i += kind != "insert"
            j += kind != "delete"
    tail = draw(st.integers(0, 3))
    return ops, i + tail, j + tail


any_records = st.lists(st.tuples(TAGS, small, small), max_size=10)
any_blocks = st.lists(st.tuples(TAGS, small, small, small, small), max_size=8)
# Positions at the top of the range, where a cursor step or a gap end would leave 64 bits.
edge = st.one_of(small, st.integers(min_value=U64 - 3, max_value=U64))
edge_records = st.lists(st.tuples(TAGS, edge, edge), max_size=8)
edge_blocks = st.lists(st.tuples(TAGS, edge, edge, edge, edge), max_size=6)


# --- editops_to_opcodes --------------------------------------------------------------------------------

@pytest.mark.parametrize(
    "ops, lengths, expected",
    [
        ([], (0, 0), []),
        ([], (3, 3), [("equal", 0, 3, 0, 3)]),
        ([], (2, 5), [("equal", 0, 2, 0, 5)]),  # the sides of a gap need not be equal
        ([("replace", 1, 1), ("insert", 3, 3)], (3, 4),
         [("equal", 0, 1, 0, 1), ("replace", 1, 2, 1, 2), ("equal", 2, 3, 2, 3), ("insert", 3, 3, 3, 4)]),
        ([("delete", 0, 0), ("delete", 1, 0), ("delete", 3, 0)], (4, 1),
         [("delete", 0, 2, 0, 0), ("equal", 2, 3, 0, 0), ("delete", 3, 4, 0, 0), ("equal", 4, 4, 0, 1)]),
        ([("delete", 0, 0), ("equal", 2, 1)], (3, 3),  # an "equal" record merges into the gap before it
         [("delete", 0, 1, 0, 0), ("equal", 1, 2, 0, 1), ("equal", 2, 3, 1, 3)]),
        ([("swap", 1, 1)], (2, 2),  # an unknown tag is a block of length 0 at its position
         [("equal", 0, 1, 0, 1), ("swap", 1, 1, 1, 1), ("equal", 1, 2, 1, 2)]),
    ],
)
def test_editops_to_opcodes_examples(ops, lengths, expected):
    assert Editops(ops, *lengths).as_opcodes().as_list() == expected
    assert Opcodes(ops, *lengths).as_list() == expected


@pytest.mark.parametrize(
    "ops, lengths, expected",
    [
        ([("delete", 1, 0), ("delete", 0, 0)], (2, 0), [("equal", 0, 1, 0, 0), ("delete", 1, 2, 0, 0)]),
        ([("delete", 0, 0), ("delete", 0, 0)], (1, 0), [("delete", 0, 1, 0, 0)]),
        ([("insert", 2, 2), ("replace", 0, 0)], (3, 3),
         [("equal", 0, 2, 0, 2), ("insert", 2, 2, 2, 3), ("equal", 2, 3, 3, 3)]),
    ],
)
def test_records_the_script_has_already_passed_are_dropped_instead_of_looping(ops, lengths, expected):
    assert Editops(ops, *lengths).as_opcodes().as_list() == expected


@settings(max_examples=300, deadline=None)
@given(ordered_scripts())
def test_ordered_scripts_become_touching_blocks_and_expand_back(script):
    ops, src_len, dest_len = script
    blocks = Editops(ops, src_len, dest_len).as_opcodes()
    assert blocks.as_list() == ref_editops_to_opcodes(ops, src_len, dest_len)
    listed = blocks.as_list()
    if listed:
        assert listed[0][1] == 0 and listed[0][3] == 0
        assert listed[-1][2] == src_len and listed[-1][4] == dest_len
    for before, after in zip(listed, listed[1:]):
        assert (before[2], before[4]) == (after[1], after[3])
    assert blocks.as_editops().as_list() == ops
    # The pickled form of such blocks comes back unchanged through the normalising constructor.
    assert Opcodes(listed, src_len, dest_len) == blocks


@settings(max_examples=300, deadline=None)
@given(any_records, small, small)
def test_editops_to_opcodes_on_any_records_ends_and_matches_the_reference(ops, src_len, dest_len):
    assert Editops(ops, src_len, dest_len).as_opcodes().as_list() == ref_editops_to_opcodes(ops, src_len, dest_len)


@settings(max_examples=300, deadline=None)
@given(edge_records, edge_blocks, edge, edge)
def test_conversions_at_the_top_of_the_position_range_match_the_references(ops, blocks, src_len, dest_len):
    editops = Editops(ops, src_len, dest_len)
    assert editops.as_opcodes().as_list() == ref_editops_to_opcodes(ops, src_len, dest_len)
    assert blocks_of(editops.as_matching_blocks()) == ref_editops_matching_blocks(ops, src_len, dest_len)
    expected = ref_normalize(blocks, src_len, dest_len) if blocks else ref_editops_to_opcodes([], src_len, dest_len)
    opcodes = Opcodes(blocks, src_len, dest_len)
    assert opcodes.as_list() == expected
    assert blocks_of(opcodes.as_matching_blocks()) == ref_opcodes_matching_blocks(expected, src_len, dest_len)


# --- normalisation (the Opcodes constructor) --------------------------------------------------------------

@pytest.mark.parametrize(
    "blocks, lengths, expected",
    [
        ([("replace", 1, 2, 1, 2)], (3, 3), [("equal", 0, 1, 0, 1), ("replace", 1, 2, 1, 2), ("equal", 2, 3, 2, 3)]),
        ([("delete", 1, 2, 1, 1)], (3, 2), [("equal", 0, 1, 0, 1), ("delete", 1, 2, 1, 1), ("equal", 2, 3, 1, 2)]),
        # a gap of length 0 on one side places no "equal" block, so the two deletions merge
        ([("delete", 0, 1, 0, 0), ("delete", 2, 3, 0, 0)], (3, 0), [("delete", 0, 3, 0, 0)]),
        ([("equal", 0, 1, 0, 1, 99)], (1, 1), [("equal", 0, 1, 0, 1)]),  # items after the fifth are ignored
    ],
)
def test_normalize_examples(blocks, lengths, expected):
    assert Opcodes(blocks, *lengths).as_list() == expected


@settings(max_examples=300, deadline=None)
@given(any_blocks, small, small)
def test_normalize_matches_the_reference(blocks, src_len, dest_len):
    expected = ref_normalize(blocks, src_len, dest_len) if blocks else ref_editops_to_opcodes([], src_len, dest_len)
    assert Opcodes(blocks, src_len, dest_len).as_list() == expected


def test_normalize_saturates_instead_of_wrapping_at_the_top_of_the_range():
    blocks = [("delete", 5, 5, U64 - 1, U64 - 1), ("x", 0, 0, U64, U64)]
    assert Opcodes(blocks, 0, 0).as_list() == ref_normalize(blocks, 0, 0)


# --- expansion ----------------------------------------------------------------------------------------

@pytest.mark.parametrize(
    "block, expected",
    [
        (("replace", 1, 3, 5, 5), [("replace", 1, 5), ("replace", 2, 6)]),  # dest_end is not consulted
        (("insert", 2, 2, 2, 4), [("insert", 2, 2), ("insert", 2, 3)]),
        (("delete", 0, 2, 7, 9), [("delete", 0, 7), ("delete", 1, 7)]),
        (("equal", 0, 5, 0, 5), []),
        (("delete", 5, 2, 0, 0), []),  # an end below the start counts as empty
        (("insert", 0, 0, 9, 3), []),
        (("replace", 0, 2, U64, U64), [("replace", 0, U64), ("replace", 1, U64)]),
    ],
)
def test_opcode_expansion(block, expected):
    assert Editops([block], 0, 0).as_list() == expected


@settings(max_examples=200, deadline=None)
@given(any_blocks, small, small)
def test_as_editops_matches_the_reference(blocks, src_len, dest_len):
    opcodes = Opcodes(blocks, src_len, dest_len)
    assert opcodes.as_editops().as_list() == ref_expand(opcodes.as_list())
    assert (opcodes.as_editops().src_len, opcodes.as_editops().dest_len) == (src_len, dest_len)


@pytest.mark.parametrize(
    "make",
    [
        lambda: Editops([("insert", 0, 0, 0, 2**62)], 0, 0),
        lambda: Editops([("delete", 0, U64, 0, 0)], 0, 0),
        lambda: Editops([("replace", 0, 2, 0, 0), ("replace", 2**63, U64, 0, 0)], 0, 0),
        lambda: Opcodes([("insert", 0, 0, 0, 2**62)], 0, 2**62).as_editops(),
        # 2**40 operations of 48 bytes: within the list limit, but no allocator can give 48 TB.
        lambda: Opcodes([("delete", 0, 2**40, 0, 0)], 2**40, 0).as_editops(),
        lambda: Opcodes([("replace", 0, 2**36, 0, 2**36)], 2**36, 2**36).as_editops(),
    ],
)
def test_an_expansion_larger_than_any_list_raises_memory_error(make):
    with pytest.raises(MemoryError):
        make()


def test_a_large_expansion_that_fits_in_memory_is_made():
    editops = Opcodes([("delete", 0, 3_000_000, 0, 0)], 3_000_000, 0).as_editops()
    assert len(editops) == 3_000_000 and editops[2_999_999] == Editop("delete", 2_999_999, 0)


# --- matching blocks ----------------------------------------------------------------------------------------

@pytest.mark.parametrize(
    "ops, lengths, expected",
    [
        ([("replace", 1, 1), ("insert", 3, 3)], (3, 4), [(0, 0, 1), (2, 2, 1), (3, 4, 0)]),
        ([], (3, 3), [(0, 0, 3), (3, 3, 0)]),
        ([], (0, 4), [(0, 4, 0)]),
    ],
)
def test_editops_matching_blocks_examples(ops, lengths, expected):
    assert blocks_of(Editops(ops, *lengths).as_matching_blocks()) == expected


def test_opcodes_matching_blocks_example_and_empty_list():
    assert Opcodes([("replace", 1, 2, 1, 2)], 3, 3).as_matching_blocks() == [
        MatchingBlock(0, 0, 1), MatchingBlock(2, 2, 1), MatchingBlock(3, 3, 0)]
    empty = Opcodes([], 0, 0)
    empty.src_len, empty.dest_len = 7, 9
    assert blocks_of(empty.as_matching_blocks()) == [(7, 9, 0)]


@settings(max_examples=300, deadline=None)
@given(any_records, small, small)
def test_editops_matching_blocks_match_the_reference(ops, src_len, dest_len):
    assert blocks_of(Editops(ops, src_len, dest_len).as_matching_blocks()) == ref_editops_matching_blocks(
        ops, src_len, dest_len)


@settings(max_examples=300, deadline=None)
@given(any_blocks, small, small)
def test_opcodes_matching_blocks_match_the_reference(blocks, src_len, dest_len):
    opcodes = Opcodes(blocks, src_len, dest_len)
    assert blocks_of(opcodes.as_matching_blocks()) == ref_opcodes_matching_blocks(opcodes.as_list(), src_len, dest_len)


def test_a_delete_moves_only_the_source_cursor_of_the_editops_matching_blocks():
    # The destination cursor stays where the last insert or replace left it, so the tail block
    # after a lone delete starts at destination 0, unlike the opcode form's.
    editops = Editops([("delete", 1, 1)], 3, 2)
    assert blocks_of(editops.as_matching_blocks()) == [(0, 0, 1), (2, 0, 1), (3, 2, 0)]
    assert blocks_of(editops.as_opcodes().as_matching_blocks()) == [(0, 0, 1), (2, 1, 1), (3, 2, 0)]


# --- inversion and removal ----------------------------------------------------------------------------------

@settings(max_examples=200, deadline=None)
@given(any_records, any_blocks, small, small)
def test_inverse_swaps_tags_positions_and_lengths(ops, blocks, src_len, dest_len):
    editops = Editops(ops, src_len, dest_len)
    inverted = editops.inverse()
    assert inverted.as_list() == [(SWAP.get(t, t), q, p) for t, p, q in ops]
    assert (inverted.src_len, inverted.dest_len) == (dest_len, src_len)
    assert inverted.inverse() == editops

    opcodes = Opcodes(blocks, src_len, dest_len)
    inverted = opcodes.inverse()
    assert inverted.as_list() == [(SWAP.get(t, t), d0, d1, s0, s1) for t, s0, s1, d0, d1 in opcodes.as_list()]
    assert (inverted.src_len, inverted.dest_len) == (dest_len, src_len)
    assert inverted.inverse() == opcodes


def test_remove_subsequence_example():
    ops = Editops([("delete", 0, 0), ("insert", 2, 1), ("delete", 0, 0)], 3, 2)
    rest = ops.remove_subsequence(Editops([("delete", 0, 0), ("replace", 9, 9)], 0, 0))
    assert rest.as_list() == [("insert", 2, 1), ("delete", 0, 0)]
    assert (rest.src_len, rest.dest_len) == (3, 2)
    assert len(ops.remove_subsequence(ops)) == 0


@settings(max_examples=300, deadline=None)
@given(st.lists(st.tuples(st.sampled_from(["delete", "insert"]), st.integers(0, 2), st.integers(0, 2)), max_size=12),
       st.lists(st.tuples(st.sampled_from(["delete", "insert"]), st.integers(0, 2), st.integers(0, 2)), max_size=12))
def test_remove_subsequence_matches_the_reference(ops, other):
    rest = Editops(ops, 5, 5).remove_subsequence(Editops(other, 0, 0))
    assert rest.as_list() == ref_remove_subsequence(ops, other)


# --- the record readers of the constructors -------------------------------------------------------------------

class TupleChild(tuple):
    pass


@pytest.mark.parametrize(
    "item, records",
    [
        (("delete", 1, 2), [("delete", 1, 2)]),
        (TupleChild(("delete", 1, 2)), [("delete", 1, 2)]),
        (Editop("x", 4, 5), [("x", 4, 5)]),
        (["delete", 1, 2], []),       # lists are not read
        (("delete", 1), []),
        (("delete", -1, 2), []),
        ((b"delete", 1, 2), []),
        (("equal", 0, 1, 0, 1, 7), []),  # an opcode item, expanded to nothing
        (("delete", 0, 1, 0, 0, 7), [("delete", 0, 0)]),
        (("equal", 0, 1, 0), []),
        (Opcode("insert", 1, 1, 0, 1), [("insert", 1, 0)]),
    ],
)
def test_editops_constructor_reads_items(item, records):
    assert Editops([item], 9, 9).as_list() == records


def test_opcodes_constructor_prefers_blocks_and_ignores_records_beside_them():
    mixed = Opcodes([("delete", 0, 0), ("replace", 1, 2, 1, 2), ("insert", 2, 1)], 3, 3)
    assert mixed == Opcodes([("replace", 1, 2, 1, 2)], 3, 3)
    assert Opcodes([("equal", 0, 1, 0), ["equal", 0, 1, 0, 1]], 2, 2).as_list() == [("equal", 0, 2, 0, 2)]
