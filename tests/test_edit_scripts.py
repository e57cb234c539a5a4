"""Edit scripts of Levenshtein, Indel/LCS and Hamming, as Editops and Opcodes."""
import math
import os
import random
import subprocess
import sys

import pytest
from hypothesis import given, settings, strategies as st

import velkarin
from lcs_table import lcs_length
from strategies import elements, mutate
from velkarin import Editops, Opcodes

LCS_FUNCTIONS = [velkarin.indel_editops, velkarin.lcs_seq_editops]
EDITOPS_FUNCTIONS = [
    velkarin.levenshtein_editops,
    velkarin.indel_editops,
    velkarin.lcs_seq_editops,
    velkarin.hamming_editops,
]
OPCODES_FUNCTIONS = [
    velkarin.levenshtein_opcodes,
    velkarin.indel_opcodes,
    velkarin.lcs_seq_opcodes,
    velkarin.hamming_opcodes,
]


# --- references, written from the backtracking rules -------------------------------------------


def strip(s1, s2):
    p = 0
    while p < min(len(s1), len(s2)) and s1[p] == s2[p]:
        p += 1
    e1, e2 = len(s1), len(s2)
    while e1 > p and e2 > p and s1[e1 - 1] == s2[e2 - 1]:
        e1 -= 1
        e2 -= 1
    return list(s1[p:e1]), list(s2[p:e2]), p


def forced_script(a, b, p):
    if not a:
        return [("insert", p, p + k) for k in range(len(b))]
    return [("delete", p + k, p) for k in range(len(a))]


def leftovers(ops, p, q, s):
    ops += [("delete", p + i - 1, p) for i in range(q, 0, -1)]
    ops += [("insert", p, p + j - 1) for j in range(s, 0, -1)]
    ops.reverse()
    return ops


def ref_levenshtein_script(s1, s2):
    a, b, p = strip(s1, s2)
    if not a or not b:
        return forced_script(a, b, p)
    d = [[0] * (len(b) + 1) for _ in range(len(a) + 1)]
    for i in range(len(a) + 1):
        d[i][0] = i
    for j in range(len(b) + 1):
        d[0][j] = j
    for i in range(1, len(a) + 1):
        for j in range(1, len(b) + 1):
            d[i][j] = min(d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1]))
    ops, q, s = [], len(a), len(b)
    # Deletion first, then insertion only when the upper-left cell is one more than the left one,
    # then the diagonal.
    while q and s:
        if d[q][s] == d[q - 1][s] + 1:
            ops.append(("delete", p + q - 1, p + s))
            q -= 1
        elif s >= 2 and d[q - 1][s - 1] == d[q][s - 1] + 1:
            ops.append(("insert", p + q, p + s - 1))
            s -= 1
        else:
            if a[q - 1] != b[s - 1]:
                ops.append(("replace", p + q - 1, p + s - 1))
            q -= 1
            s -= 1
    return leftovers(ops, p, q, s)


def ref_lcs_script(s1, s2):
    a, b, p = strip(s1, s2)
    if not a or not b:
        return forced_script(a, b, p)
    t = [[0] * (len(b) + 1) for _ in range(len(a) + 1)]
    for i in range(1, len(a) + 1):
        for j in range(1, len(b) + 1):
            t[i][j] = t[i - 1][j - 1] + 1 if a[i - 1] == b[j - 1] else max(t[i - 1][j], t[i][j - 1])
    ops, q, s = [], len(a), len(b)
    while q and s:
        if t[q][s] == t[q - 1][s]:
            ops.append(("delete", p + q - 1, p + s))
            q -= 1
        elif t[q][s - 1] == t[q - 1][s - 1]:
            q -= 1
            s -= 1
        else:
            ops.append(("insert", p + q, p + s - 1))
            s -= 1
    return leftovers(ops, p, q, s)


def ref_hamming_script(s1, s2):
    n, m = len(s1), len(s2)
    ops = [("replace", k, k) for k in range(min(n, m)) if s1[k] != s2[k]]
    ops += [("delete", i, m) for i in range(m, n)]
    ops += [("insert", n, j) for j in range(n, m)]
    return ops


def ref_levenshtein_distance(s1, s2):
    row = list(range(len(s2) + 1))
    for i, x in enumerate(s1, 1):
        prev, row[0] = row[0], i
        for j, y in enumerate(s2, 1):
            prev, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, prev + (x != y))
    return row[-1]


def apply_script(ops, s1, s2):
    """Runs an edit script over s1, checking that every record lands where it says."""
    out, cur = [], 0
    for tag, src, dest in ops:
        assert src >= cur
        out += s1[cur:src]
        cur = src
        if tag == "delete":
            cur += 1
        else:
            assert tag in ("insert", "replace")
            assert len(out) == dest
            out.append(s2[dest])
            cur += tag == "replace"
    return out + s1[cur:]


def as_tuples(result):
    return [tuple(op) for op in result]


def check_opcodes_cover(blocks, s1, s2):
    """Blocks touch end to end from (0, 0) to the lengths, and equal blocks really are equal."""
    i = j = 0
    for tag, a0, a1, b0, b1 in blocks:
        assert (a0, b0) == (i, j)
        if tag == "equal":
            assert s1[a0:a1] == s2[b0:b1]
        i, j = a1, b1
    assert (i, j) == (len(s1), len(s2))


# --- inputs of the three widths ------------------------------------------------------------------

ASCII = "abcd"
WIDE = "aéb€"  # at least one code point above 255 in the alphabet keeps the str at 32 bits


def make_input(kind, codes):
    if kind == "ascii":
        return "".join(ASCII[c] for c in codes)
    if kind == "bytes":
        return "".join(ASCII[c] for c in codes).encode()
    if kind == "wide":
        return "".join(WIDE[c] for c in codes) + "€"
    return [2**63 + c for c in codes]  # 64-bit elements, beyond every dense table


KINDS = ["ascii", "bytes", "wide", "u64"]

# The references are quadratic pure Python: stay at 100 examples, fewer under the sanitizer profile.
SCRIPT_SETTINGS = settings(max_examples=min(100, settings.default.max_examples), deadline=None)


@st.composite
def sequence_pairs(draw):
    """Pairs up to 300 elements; half are near-copies so that long middles survive stripping."""
    n = draw(st.integers(0, 300))
    codes1 = draw(st.lists(st.integers(0, 3), min_size=n, max_size=n))
    if draw(st.booleans()):
        rng = random.Random(draw(st.integers(0, 2**32)))
        codes2 = mutate(rng, codes1, range(4), draw(st.integers(0, 12)))
    else:
        codes2 = draw(st.lists(st.integers(0, 3), max_size=300))
    return make_input(draw(st.sampled_from(KINDS)), codes1), make_input(draw(st.sampled_from(KINDS)), codes2)


# --- properties ------------------------------------------------------------------------------------


@SCRIPT_SETTINGS
@given(sequence_pairs())
def test_levenshtein_script_is_the_one_the_rules_define(pair):
    s1, s2 = pair
    e1, e2 = elements(s1), elements(s2)
    result = velkarin.levenshtein_editops(s1, s2)
    ops = as_tuples(result)
    assert (result.src_len, result.dest_len) == (len(e1), len(e2))
    assert ops == ref_levenshtein_script(e1, e2)
    assert len(ops) == ref_levenshtein_distance(e1, e2)
    assert apply_script(ops, e1, e2) == e2


@SCRIPT_SETTINGS
@given(sequence_pairs())
def test_lcs_script_is_the_one_the_rules_define(pair):
    s1, s2 = pair
    e1, e2 = elements(s1), elements(s2)
    expected = ref_lcs_script(e1, e2)
    for function in LCS_FUNCTIONS:
        ops = as_tuples(function(s1, s2))
        assert ops == expected
    assert len(expected) == len(e1) + len(e2) - 2 * lcs_length(e1, e2)
    assert apply_script(expected, e1, e2) == e2


@SCRIPT_SETTINGS
@given(sequence_pairs())
def test_hamming_script_replaces_differences_and_pads_the_surplus(pair):
    s1, s2 = pair
    e1, e2 = elements(s1), elements(s2)
    ops = as_tuples(velkarin.hamming_editops(s1, s2))
    common = min(len(e1), len(e2))
    assert [op for op in ops if op[0] == "replace"] == [
        ("replace", k, k) for k in range(common) if e1[k] != e2[k]
    ]
    # The surplus records sit at the end of the shorter side, not merely somewhere that applies.
    assert ops == ref_hamming_script(e1, e2)
    assert apply_script(ops, e1, e2) == e2


@SCRIPT_SETTINGS
@given(sequence_pairs())
def test_opcodes_cover_both_sequences_and_match_the_editops(pair):
    s1, s2 = pair
    e1, e2 = elements(s1), elements(s2)
    for editops_function, opcodes_function in zip(EDITOPS_FUNCTIONS, OPCODES_FUNCTIONS):
        opcodes = opcodes_function(s1, s2)
        assert (opcodes.src_len, opcodes.dest_len) == (len(e1), len(e2))
        check_opcodes_cover(as_tuples(opcodes), e1, e2)
        assert opcodes == editops_function(s1, s2).as_opcodes()


@pytest.mark.skipif(
    not hasattr(velkarin, "levenshtein_distance") or not hasattr(velkarin, "indel_distance"),
    reason="the distance functions are not registered in this build",
)
@SCRIPT_SETTINGS
@given(sequence_pairs())
def test_record_counts_equal_the_module_distances(pair):
    s1, s2 = pair
    assert len(velkarin.levenshtein_editops(s1, s2)) == velkarin.levenshtein_distance(s1, s2)
    assert len(velkarin.indel_editops(s1, s2)) == velkarin.indel_distance(s1, s2)


def middle_of_length(kind, length, seed):
    """s1 whose middle after stripping has exactly `length` elements (its ends differ from s2's)."""
    rng = random.Random(seed)
    codes1 = [0] + [rng.randrange(1, 3) for _ in range(length - 2)] + [0]
    codes2 = [3] + [rng.randrange(1, 3) for _ in range(rng.randrange(0, 200))] + [3]
    return make_input(kind, codes1), make_input(kind, codes2)


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("length", [63, 64, 65, 126, 127, 128, 129, 192, 193])
def test_both_storage_forms_give_the_script_the_rules_define(kind, length):
    # Below a middle of 128 elements the script runs on two words, from 128 on blocks; the
    # script must not notice.
    for seed in range(4):
        s1, s2 = middle_of_length(kind, length, seed)
        e1, e2 = elements(s1), elements(s2)
        assert len(strip(e1, e2)[0]) == length
        assert as_tuples(velkarin.levenshtein_editops(s1, s2)) == ref_levenshtein_script(e1, e2)
        assert as_tuples(velkarin.lcs_seq_editops(s1, s2)) == ref_lcs_script(e1, e2)


# Each rendering keeps the values it is given; the end markers choose the width: é makes a str
# 32-bit and stays a byte in bytes, 2**40 sends a list through the hashed rows.
RENDER = {
    "bytes": (bytes, 233, 200),
    "str": (lambda values: "".join(map(chr, values)), 233, 0x20AC),
    "list": (list, 2**40, 2**41),
}


def mixed_middle_of_length(kind1, kind2, length, seed):
    """Values of two widths whose s1 middle has exactly `length` elements, rendered as inputs."""
    rng = random.Random(seed)
    render1, end1, _ = RENDER[kind1]
    render2, _, end2 = RENDER[kind2]
    values1 = [end1] + [rng.choice(b"ab") for _ in range(length - 2)] + [end1]
    values2 = [end2] + [rng.choice(b"ab") for _ in range(rng.randrange(0, 200))] + [end2]
    return values1, render1(values1), values2, render2(values2)


@pytest.mark.parametrize("kind1, kind2", [(a, b) for a in RENDER for b in RENDER if a != b])
@pytest.mark.parametrize("length", [64, 127, 128, 192])
def test_mixed_widths_across_the_storage_forms_give_the_script_the_rules_define(kind1, kind2, length):
    for seed in range(2):
        e1, s1, e2, s2 = mixed_middle_of_length(kind1, kind2, length, seed)
        assert len(strip(e1, e2)[0]) == length
        assert as_tuples(velkarin.levenshtein_editops(s1, s2)) == ref_levenshtein_script(e1, e2)
        assert as_tuples(velkarin.indel_editops(s1, s2)) == ref_lcs_script(e1, e2)
        assert as_tuples(velkarin.hamming_editops(s1, s2)) == ref_hamming_script(e1, e2)


# --- exact scripts ---------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "function, s1, s2, expected",
    [
        (velkarin.levenshtein_editops, "abc", "abd", [("replace", 2, 2)]),
        (velkarin.levenshtein_editops, "aab", "ab", [("delete", 1, 1)]),  # the stripped prefix shifts it
        (velkarin.levenshtein_editops, "ab", "ba", [("insert", 0, 0), ("delete", 1, 2)]),  # not two replacements
        (velkarin.levenshtein_editops, "sunday", "saturday", [("insert", 1, 1), ("insert", 1, 2), ("replace", 2, 4)]),
        (velkarin.levenshtein_editops, "", "abc", [("insert", 0, 0), ("insert", 0, 1), ("insert", 0, 2)]),
        (velkarin.levenshtein_editops, "abc", "", [("delete", 0, 0), ("delete", 1, 0), ("delete", 2, 0)]),
        (velkarin.levenshtein_editops, [1, 2, 3], [1, 3], [("delete", 1, 1)]),
        (velkarin.levenshtein_editops, "über", b"uber", [("replace", 0, 0)]),  # bytes widened to code points
        (velkarin.indel_editops, "abc", "abd", [("insert", 2, 2), ("delete", 2, 3)]),
        (velkarin.lcs_seq_editops, "abc", "abd", [("insert", 2, 2), ("delete", 2, 3)]),
        (velkarin.indel_editops, "ab", "ba", [("insert", 0, 0), ("delete", 1, 2)]),
        (velkarin.indel_editops, "xab", "abx", [("delete", 0, 0), ("insert", 3, 2)]),
        (velkarin.lcs_seq_editops, "sunday", "saturday",
         [("insert", 1, 1), ("insert", 1, 2), ("insert", 2, 4), ("delete", 2, 5)]),
        (velkarin.lcs_seq_editops, "aab", "ab", [("delete", 1, 1)]),
        (velkarin.hamming_editops, "abc", "abd", [("replace", 2, 2)]),
        (velkarin.hamming_editops, "abcd", "ab", [("delete", 2, 2), ("delete", 3, 2)]),
        (velkarin.hamming_editops, "ab", "abcd", [("insert", 2, 2), ("insert", 2, 3)]),
        (velkarin.hamming_editops, "axc", "abcde", [("replace", 1, 1), ("insert", 3, 3), ("insert", 3, 4)]),
        (velkarin.hamming_editops, "", "abc", [("insert", 0, 0), ("insert", 0, 1), ("insert", 0, 2)]),
    ],
)
def test_exact_editops(function, s1, s2, expected):
    result = function(s1, s2)
    assert isinstance(result, Editops)
    assert as_tuples(result) == expected
    assert (result.src_len, result.dest_len) == (len(s1), len(s2))


@pytest.mark.parametrize(
    "function, s1, s2, expected",
    [
        (velkarin.levenshtein_opcodes, "abc", "abd", [("equal", 0, 2, 0, 2), ("replace", 2, 3, 2, 3)]),
        (velkarin.indel_opcodes, "abc", "abd",
         [("equal", 0, 2, 0, 2), ("insert", 2, 2, 2, 3), ("delete", 2, 3, 3, 3)]),
        (velkarin.lcs_seq_opcodes, "abc", "abd",
         [("equal", 0, 2, 0, 2), ("insert", 2, 2, 2, 3), ("delete", 2, 3, 3, 3)]),
        (velkarin.hamming_opcodes, "abcd", "ab", [("equal", 0, 2, 0, 2), ("delete", 2, 4, 2, 2)]),
    ],
)
def test_exact_opcodes(function, s1, s2, expected):
    result = function(s1, s2)
    assert isinstance(result, Opcodes)
    assert as_tuples(result) == expected
    assert (result.src_len, result.dest_len) == (len(s1), len(s2))


@pytest.mark.parametrize("function", EDITOPS_FUNCTIONS)
@pytest.mark.parametrize("s", ["", "abc", "ab€", b"xyz", [1, 2, 3]])
def test_equal_inputs_give_an_empty_script(function, s):
    result = function(s, s)
    assert len(result) == 0
    assert (result.src_len, result.dest_len) == (len(s), len(s))


@pytest.mark.parametrize("function", OPCODES_FUNCTIONS)
@pytest.mark.parametrize("s, expected", [("", []), ("abc", [("equal", 0, 3, 0, 3)])])
def test_equal_inputs_give_one_equal_block(function, s, expected):
    result = function(s, s)
    assert as_tuples(result) == expected
    assert (result.src_len, result.dest_len) == (len(s), len(s))


def test_processor_output_decides_the_lengths():
    result = velkarin.levenshtein_editops("ABc", "abd", processor=str.lower)
    assert as_tuples(result) == [("replace", 2, 2)]
    assert (result.src_len, result.dest_len) == (3, 3)


# --- errors ----------------------------------------------------------------------------------------


class NA:
    def __str__(self):
        return "<NA>"


ALL_FUNCTIONS = EDITOPS_FUNCTIONS + OPCODES_FUNCTIONS


@pytest.mark.parametrize("function", ALL_FUNCTIONS)
@pytest.mark.parametrize("missing", [None, math.nan, NA(), "<NA>"])
@pytest.mark.parametrize("position", [0, 1])
def test_missing_input_raises_without_calling_the_processor(function, missing, position):
    calls = []

    def processor(s):
        calls.append(s)
        return "abc"

    args = [missing, "abc"] if position == 0 else ["abc", missing]
    with pytest.raises(TypeError, match=r"^expected str, bytes, or sequence$"):
        function(*args, processor=processor)
    assert calls == []


@pytest.mark.parametrize("function", ALL_FUNCTIONS)
def test_score_cutoff_is_an_unexpected_keyword(function):
    with pytest.raises(TypeError, match="score_cutoff"):
        function("a", "b", score_cutoff=1)


@pytest.mark.parametrize("function", ALL_FUNCTIONS)
def test_unconvertible_input_and_processor_result_raise_type_error(function):
    with pytest.raises(TypeError, match=r"^expected str, bytes, or sequence$"):
        function(5, "abc")
    with pytest.raises(TypeError, match=r"^expected str, bytes, or sequence$"):
        function("abc", "abd", processor=lambda s: None)


@pytest.mark.parametrize("function", [velkarin.levenshtein_editops, velkarin.levenshtein_opcodes])
def test_levenshtein_scripts_take_no_weights(function):
    with pytest.raises(TypeError, match="weights"):
        function("a", "b", weights=(1, 1, 1))


@pytest.mark.parametrize("function", [velkarin.hamming_editops, velkarin.hamming_opcodes])
def test_hamming_without_padding_refuses_unequal_lengths(function):
    with pytest.raises(ValueError, match=r"^Sequences are not the same length\.$"):
        function("abcd", "ab", pad=False)
    # The lengths that count are those after the processor.
    outputs = iter(["abc", "ab"])
    with pytest.raises(ValueError, match=r"^Sequences are not the same length\.$"):
        function("ab", "ab", pad=False, processor=lambda s: next(outputs))


@pytest.mark.parametrize("function", [velkarin.hamming_editops, velkarin.hamming_opcodes])
@pytest.mark.parametrize("pad", [0, 1, None, "yes"])
@pytest.mark.parametrize("s1", ["ab", None])  # pad is converted before the missing test
def test_pad_must_be_a_bool(function, pad, s1):
    with pytest.raises(TypeError, match=r"^argument 'pad': "):
        function(s1, "ab", pad=pad)


@pytest.mark.parametrize("function", [velkarin.hamming_editops, velkarin.hamming_opcodes])
def test_pad_accepts_numpy_bool_scalars(function):
    np = pytest.importorskip("numpy")
    assert function("abcd", "ab", pad=np.bool_(True)) == function("abcd", "ab")
    with pytest.raises(ValueError, match=r"^Sequences are not the same length\.$"):
        function("abcd", "ab", pad=np.bool_(False))


@pytest.mark.parametrize("function", [velkarin.hamming_editops, velkarin.hamming_opcodes])
def test_pad_false_allows_equal_lengths(function):
    assert as_tuples(function("abc", "abd", pad=False))[-1][0] == "replace"


@pytest.mark.parametrize(
    "function, signature",
    [
        (velkarin.levenshtein_editops, "(s1, s2, *, processor=None)"),
        (velkarin.levenshtein_opcodes, "(s1, s2, *, processor=None)"),
        (velkarin.indel_editops, "(s1, s2, *, processor=None)"),
        (velkarin.indel_opcodes, "(s1, s2, *, processor=None)"),
        (velkarin.lcs_seq_editops, "(s1, s2, *, processor=None)"),
        (velkarin.lcs_seq_opcodes, "(s1, s2, *, processor=None)"),
        (velkarin.hamming_editops, "(s1, s2, *, pad=True, processor=None)"),
        (velkarin.hamming_opcodes, "(s1, s2, *, pad=True, processor=None)"),
    ],
)
def test_text_signature_and_no_docstring(function, signature):
    assert function.__text_signature__ == signature
    assert function.__doc__ is None


@pytest.mark.parametrize("function", ALL_FUNCTIONS)
@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        (("a",), {}, "{}() missing 1 required positional argument: 's2'"),
        (("a", "b", None), {}, "{}() takes 2 positional arguments but 3 were given"),  # processor is keyword-only
        (("a", "b"), {"s2": "c"}, "{}() got multiple values for argument 's2'"),
    ],
)
def test_argument_errors_name_the_function(function, args, kwargs, message):
    with pytest.raises(TypeError) as info:
        function(*args, **kwargs)
    assert str(info.value) == message.format(function.__name__)


class MissingProbe:
    """Records whether the missing test looked at it."""

    def __init__(self):
        self.looked = False

    def __float__(self):
        self.looked = True
        return 1.0

    def __iter__(self):
        return iter("ab")


@pytest.mark.parametrize("function", ALL_FUNCTIONS)
def test_s2_is_not_tested_once_s1_is_missing(function):
    probe = MissingProbe()
    with pytest.raises(TypeError, match=r"^expected str, bytes, or sequence$"):
        function(None, probe)
    assert not probe.looked
    assert function("ab", probe).dest_len == 2
    assert probe.looked


# --- memory ----------------------------------------------------------------------------------------

MEMORY_PROBE = """
import resource, velkarin
with open("/proc/self/status") as status:
    vm_kib = next(int(line.split()[1]) for line in status if line.startswith("VmSize:"))
# Room for about 100 MB more: the stored columns of two 50,000-element inputs need several times that.
resource.setrlimit(resource.RLIMIT_AS, ((vm_kib + 100_000) * 1024, resource.RLIM_INFINITY))
a = "ab" * 25_000
b = "ba" * 25_000
for function in (velkarin.{name}, velkarin.indel_editops, velkarin.lcs_seq_opcodes):
    try:
        function(a, b)
    except MemoryError:
        continue
    raise SystemExit(f"{{function.__name__}} did not raise MemoryError")
# The interpreter is still usable after the failed allocations.
assert velkarin.levenshtein_editops("abc", "abd").as_list() == [("replace", 2, 2)]
print("ok")
"""


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="address-space limit via /proc and setrlimit")
@pytest.mark.skipif(
    "libasan" in os.environ.get("LD_PRELOAD", ""),
    reason="the sanitizer's allocator aborts on exhaustion instead of failing the allocation",
)
@pytest.mark.parametrize("name", ["levenshtein_editops", "levenshtein_opcodes"])
def test_scripts_too_large_for_memory_raise_memory_error(name):
    result = subprocess.run(
        [sys.executable, "-c", MEMORY_PROBE.format(name=name)],
        capture_output=True, text=True, env=dict(os.environ), timeout=120,
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "ok"
