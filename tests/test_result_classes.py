"""The result classes Editop, Opcode, MatchingBlock, ScoreAlignment, Editops and Opcodes."""
import copy
import decimal
import math
import pickle
import weakref

import pytest
from hypothesis import assume, given, settings, strategies as st

import _velkarin
from velkarin import Editop, Editops, MatchingBlock, Opcode, Opcodes, ScoreAlignment

ALL_CLASSES = [Editop, Editops, Opcode, Opcodes, MatchingBlock, ScoreAlignment]


def raises(exc, message, call):
    with pytest.raises(exc) as info:
        call()
    assert type(info.value) is exc
    assert str(info.value) == message
    return info.value


class IndexRaising:
    """An object whose integer conversion fails with a given error."""

    def __init__(self, error):
        self.error = error

    def __index__(self):
        raise self.error


class NarrowTypeError(TypeError):
    pass


def type_error_caused_by_value_error():
    try:
        raise ValueError("root")
    except ValueError as root:
        error = TypeError("inner")
        error.__cause__ = root
        return error


# --- the class frame -------------------------------------------------------------------------------

def test_the_six_classes_are_registered_first_in_order():
    assert _velkarin.__all__[:6] == ["Editop", "Editops", "Opcode", "Opcodes", "MatchingBlock", "ScoreAlignment"]


@pytest.mark.parametrize(
    "cls, signature",
    [
        (Editop, "(tag, src_pos, dest_pos)"),
        (Editops, "(ops, src_len, dest_len)"),
        (Opcode, '(tag="equal", src_start=0, src_end=0, dest_start=0, dest_end=0)'),
        (Opcodes, "(ops, src_len, dest_len)"),
        (MatchingBlock, "(a, b, size)"),
        (ScoreAlignment, "(score, src_start, src_end, dest_start, dest_end)"),
    ],
)
def test_class_identity_and_documentation(cls, signature):
    assert cls.__module__ == "velkarin"
    assert cls.__qualname__ == cls.__name__
    assert cls.__text_signature__ == signature
    assert cls.__doc__ is None


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_classes_cannot_be_subclassed(cls):
    with pytest.raises(TypeError):
        type("Child", (cls,), {})


SAMPLES = [
    Editop("delete", 1, 2),
    Opcode("equal", 0, 3, 0, 3),
    MatchingBlock(0, 0, 3),
    ScoreAlignment(50.5, 1, 2, 3, 4),
    Editops([("delete", 0, 0), ("weird tag", 5, 7)], 2, 8),
    Opcodes([("delete", 0, 0), ("insert", 2, 1)], 2, 2),
    _velkarin.levenshtein_opcodes("kitten", "sitting"),
]


@pytest.mark.parametrize("obj", SAMPLES, ids=lambda o: type(o).__name__)
def test_pickle_and_copy_round_trip(obj):
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        back = pickle.loads(pickle.dumps(obj, protocol))
        assert type(back) is type(obj) and back == obj and back is not obj
    assert copy.copy(obj) == obj
    assert copy.deepcopy(obj) == obj


@pytest.mark.parametrize("obj", SAMPLES, ids=lambda o: type(o).__name__)
def test_instances_have_no_dict_and_no_weak_references(obj):
    with pytest.raises(AttributeError):
        obj.not_a_field = 1
    with pytest.raises(TypeError):
        weakref.ref(obj)


@pytest.mark.parametrize("obj", SAMPLES, ids=lambda o: type(o).__name__)
def test_ordering_is_not_defined(obj):
    with pytest.raises(TypeError):
        obj < obj


# --- Editop and Opcode ---------------------------------------------------------------------------------

@pytest.mark.parametrize(
    "obj, text",
    [
        (Opcode(), "Opcode(tag='equal', src_start=0, src_end=0, dest_start=0, dest_end=0)"),
        (Editop("delete", 1, 2), "Editop(tag='delete', src_pos=1, dest_pos=2)"),
        (Editop("it's", 2**64 - 1, 0), "Editop(tag='it's', src_pos=18446744073709551615, dest_pos=0)"),
        (Opcode(src_end=True), "Opcode(tag='equal', src_start=0, src_end=1, dest_start=0, dest_end=0)"),
    ],
)
def test_record_repr(obj, text):
    assert repr(obj) == text


class Attrs:
    def __init__(self, **fields):
        self.__dict__.update(fields)


@pytest.mark.parametrize(
    "other, equal",
    [
        (("delete", 1, 2), True),
        (["delete", 1, 2], True),
        (Attrs(tag="delete", src_pos=1, dest_pos=2), True),   # any object with the three attributes
        (Editop("delete", 1, 2), True),
        (("delete", 1), False),
        (("delete", -1, 2), False),
        (("Delete", 1, 2), False),                            # tags compare byte for byte
        (Attrs(tag="delete", src_pos=1), False),
        (5, False),
        (None, False),
    ],
)
def test_editop_equality(other, equal):
    op = Editop("delete", 1, 2)
    assert (op == other) is equal
    assert (op != other) is (not equal)


@pytest.mark.parametrize(
    "other, equal",
    [
        (("equal", 0, 3, 0, 3), True),
        (["equal", 0, 3, 0, 3], True),
        (Opcode("equal", 0, 3, 0, 3), True),
        (Attrs(tag="equal", src_start=0, src_end=3, dest_start=0, dest_end=3), False),  # no attribute rule
        (("equal", 0, 3, 0), False),
        (("equal", 0, 3, 0, 3, 0), False),
    ],
)
def test_opcode_equality(other, equal):
    assert (Opcode("equal", 0, 3, 0, 3) == other) is equal


@pytest.mark.parametrize(
    "obj, index, entry",
    [
        (Editop("delete", 1, 2), -3, "delete"),
        (Editop("delete", 1, 2), 0, "delete"),
        (Editop("delete", 1, 2), 2, 2),
        (Editop("delete", 1, 2), True, 1),
        (Opcode("insert", 1, 2, 3, 4), -5, "insert"),
        (Opcode("insert", 1, 2, 3, 4), -1, 4),
        (ScoreAlignment(7, 1, 2, 3, 4), 0, 7.0),
        (ScoreAlignment(7, 1, 2, 3, 4), -5, 7.0),
        (ScoreAlignment(7, 1, 2, 3, 4), 4, 4),
        (ScoreAlignment(7, 1, 2, 3, 4), -1, 4),
    ],
)
def test_record_indexing(obj, index, entry):
    got = obj[index]
    assert got == entry and type(got) is type(entry)


@pytest.mark.parametrize(
    "obj, index",
    [(Editop("delete", 1, 2), 3), (Editop("delete", 1, 2), -4), (Opcode(), 5), (Opcode(), -6),
     (ScoreAlignment(1, 0, 0, 0, 0), 5), (ScoreAlignment(1, 0, 0, 0, 0), -6)],
)
def test_record_index_out_of_range(obj, index):
    raises(IndexError, "index out of range", lambda: obj[index])


def test_record_index_that_is_not_an_integer():
    err = raises(TypeError, "argument 'idx': 'str' object cannot be interpreted as an integer",
                 lambda: Editop("a", 1, 2)["x"])
    assert err is not None
    with pytest.raises(TypeError, match="^argument 'idx': "):
        Opcode()[0:1]
    with pytest.raises(OverflowError):
        Editop("a", 1, 2)[2**63]


def test_records_iterate_and_unpack_but_have_no_length():
    tag, src_pos, dest_pos = Editop("insert", 4, 5)
    assert (tag, src_pos, dest_pos) == ("insert", 4, 5)
    assert tuple(Opcode("replace", 1, 2, 3, 4)) == ("replace", 1, 2, 3, 4)
    assert list(ScoreAlignment(1.5, 1, 2, 3, 4)) == [1.5, 1, 2, 3, 4]
    for obj in (Editop("a", 1, 2), Opcode(), MatchingBlock(1, 2, 3), ScoreAlignment(1, 0, 0, 0, 0)):
        with pytest.raises(TypeError):
            len(obj)
    with pytest.raises(TypeError):
        iter(MatchingBlock(1, 2, 3))
    with pytest.raises(TypeError):
        MatchingBlock(1, 2, 3)[0]


def test_reduce_names_the_class_and_the_entries():
    assert Editop("delete", 1, 2).__reduce__() == (Editop, ("delete", 1, 2))
    assert Opcode("equal", 0, 1, 2, 3).__reduce__() == (Opcode, ("equal", 0, 1, 2, 3))
    assert MatchingBlock(1, 2, 3).__reduce__() == (MatchingBlock, (1, 2, 3))
    assert Editop.__reduce__.__text_signature__ == "($self)"


def test_record_hash_follows_the_fields():
    assert hash(Editop("delete", 1, 2)) == hash(Editop("delete", 1, 2))
    assert hash(Opcode("equal", 0, 3, 0, 3)) == hash(Opcode("equal", 0, 3, 0, 3))
    op = Editop("delete", 1, 2)
    before = hash(op)
    op.tag = "insert"
    assert hash(op) != before
    assert len({Editop("a", 1, 2), Editop("a", 1, 2), Editop("b", 1, 2)}) == 2


@pytest.mark.parametrize(
    "call, exc, message",
    [
        (lambda: Editop("a", 1), TypeError, "Editop.__new__() missing 1 required positional argument: 'dest_pos'"),
        (lambda: Editop(5, 1, 2), TypeError, "argument 'tag': 'int' object cannot be converted to 'str'"),
        (lambda: Editop("a", 1.0, 2), TypeError,
         "argument 'src_pos': 'float' object cannot be interpreted as an integer"),
        (lambda: Opcode(bogus=1), TypeError, "Opcode.__new__() got an unexpected keyword argument 'bogus'"),
        (lambda: MatchingBlock(1, 2, 3, 4), TypeError,
         "MatchingBlock.__new__() takes 3 positional arguments but 4 were given"),
        (lambda: ScoreAlignment("x", 0, 0, 0, 0), TypeError, "argument 'score': must be real number, not str"),
        # an explicit None does not select a parameter's default
        (lambda: Opcode(None), TypeError, "argument 'tag': 'NoneType' object cannot be converted to 'str'"),
        (lambda: Opcode("equal", None), TypeError,
         "argument 'src_start': 'NoneType' object cannot be interpreted as an integer"),
    ],
)
def test_constructor_errors(call, exc, message):
    raises(exc, message, call)


@pytest.mark.parametrize(
    "convert, name",
    [
        (lambda value: Editop("a", value, 2), "src_pos"),
        (lambda value: setattr(MatchingBlock(1, 2, 3), "size", value), "size"),
        (lambda value: Editop("a", 1, 2)[value], "idx"),
        (lambda value: Editops([], 0, value), "dest_len"),
    ],
)
def test_only_an_exact_type_error_gets_the_argument_name_and_keeps_its_cause(convert, name):
    err = raises(TypeError, f"argument '{name}': inner",
                 lambda: convert(IndexRaising(type_error_caused_by_value_error())))
    assert type(err.__cause__) is ValueError
    raises(NarrowTypeError, "narrow", lambda: convert(IndexRaising(NarrowTypeError("narrow"))))
    raises(KeyError, "'key'", lambda: convert(IndexRaising(KeyError("key"))))


@pytest.mark.parametrize(
    "call",
    [lambda: Editop("a", -1, 2), lambda: Opcode("a", 2**64), lambda: ScoreAlignment(1, -1, 0, 0, 0),
     lambda: MatchingBlock(0, 0, -5)],
)
def test_out_of_range_unsigned_arguments_raise_overflow_error_without_a_prefix(call):
    with pytest.raises(OverflowError) as info:
        call()
    assert "argument" not in str(info.value)


def test_constructors_take_keywords_and_index_objects():
    class Seven:
        def __index__(self):
            return 7

    assert Editop(dest_pos=3, tag="x", src_pos=Seven()) == ("x", 7, 3)
    assert Opcode("delete", src_end=2) == ("delete", 0, 2, 0, 0)
    assert ScoreAlignment(score=True, src_start=0, src_end=0, dest_start=0, dest_end=0).score == 1.0
    with pytest.raises(UnicodeEncodeError):
        Editop("\ud800", 1, 2)


@pytest.mark.parametrize(
    "obj, field, value",
    [
        (Editop("delete", 1, 2), "src_pos", 9),
        (Editop("delete", 1, 2), "tag", "insert"),
        (Opcode(), "dest_end", 2**64 - 1),
        (MatchingBlock(1, 2, 3), "size", 0),
        (ScoreAlignment(1, 2, 3, 4, 5), "score", -2.5),
        (Editops([], 0, 0), "src_len", 100),
        (Opcodes([], 0, 0), "dest_len", 4),
    ],
)
def test_properties_read_and_write(obj, field, value):
    setattr(obj, field, value)
    assert getattr(obj, field) == value


@pytest.mark.parametrize(
    "obj, field",
    [(Editop("d", 1, 2), "tag"), (Editop("d", 1, 2), "src_pos"), (MatchingBlock(1, 2, 3), "size"),
     (ScoreAlignment(1, 0, 0, 0, 0), "score"), (Editops([], 0, 0), "src_len"), (Opcodes([], 0, 0), "dest_len")],
)
def test_failed_property_writes_leave_the_field_alone(obj, field):
    before = getattr(obj, field)
    raises(AttributeError, "can't delete attribute", lambda: delattr(obj, field))
    if field in ("tag", "score"):
        with pytest.raises(TypeError, match=f"^argument '{field}': "):
            setattr(obj, field, None)
    else:
        with pytest.raises(OverflowError) as info:
            setattr(obj, field, -1)
        assert "argument" not in str(info.value)
        with pytest.raises(TypeError, match=f"^argument '{field}': "):
            setattr(obj, field, "x")
    assert getattr(obj, field) == before


# --- MatchingBlock and ScoreAlignment -------------------------------------------------------------------

def test_matching_block_compares_only_with_its_own_class_and_is_unhashable():
    block = MatchingBlock(0, 0, 3)
    assert repr(block) == "MatchingBlock(a=0, b=0, size=3)"
    assert block == MatchingBlock(0, 0, 3)
    assert block != MatchingBlock(0, 0, 4)
    assert (block == (0, 0, 3)) is False and (block != (0, 0, 3)) is True
    with pytest.raises(TypeError):
        {block}
    assert MatchingBlock.__hash__ is None


def test_score_alignment_equality():
    assert ScoreAlignment(0.0, 1, 2, 3, 4) == ScoreAlignment(-0.0, 1, 2, 3, 4)
    nan = ScoreAlignment(math.nan, 1, 2, 3, 4)
    assert nan != nan
    assert ScoreAlignment(1, 1, 2, 3, 4) != (1.0, 1, 2, 3, 4)
    with pytest.raises(TypeError):
        hash(ScoreAlignment(1, 1, 2, 3, 4))


@pytest.mark.parametrize(
    "score, printed",
    [
        (100, "100"),
        (50.5, "50.5"),
        (0.1, "0.1"),
        (-0.0, "-0"),
        (0.0, "0"),
        (1e21, "1" + "0" * 21),
        (1e-7, "0.0000001"),
        (0.001, "0.001"),
        (123456.789, "123456.789"),
        (-2.5e-3, "-0.0025"),
        (math.nan, "NaN"),
        (-math.nan, "NaN"),   # never a sign on NaN
        (math.inf, "inf"),
        (-math.inf, "-inf"),
        (5e-324, "0." + "0" * 323 + "5"),
        (2**53 + 0.0, "9007199254740992"),
    ],
)
def test_score_printing(score, printed):
    assert repr(ScoreAlignment(score, 0, 3, 0, 3)) == (
        f"ScoreAlignment(score={printed}, src_start=0, src_end=3, dest_start=0, dest_end=3)")


def printed_score(value):
    text = repr(ScoreAlignment(value, 0, 0, 0, 0))
    return text[len("ScoreAlignment(score="):text.index(", src_start")]


@settings(max_examples=300, deadline=None)
@given(st.floats(allow_nan=False, allow_infinity=False))
def test_scores_print_positionally_with_the_interpreters_shortest_digits(value):
    text = printed_score(value)
    assert "e" not in text and "E" not in text and "+" not in text
    assert float(text) == value and math.copysign(1, float(text)) == math.copysign(1, value)
    # The interpreter's repr also uses the shortest round-trip digits, nearest the value.
    assert decimal.Decimal(text) == decimal.Decimal(repr(value))
    assert not text.endswith(".0") and not (("." in text) and text.endswith("0"))


class Untruthful:
    def __bool__(self):
        raise ZeroDivisionError("no truth value")


class AnswersEquality:
    """A foreign object whose reflected `==` answers with a given object."""

    def __init__(self, answer):
        self.answer = answer

    def __eq__(self, other):
        return self.answer


@pytest.mark.parametrize(
    "obj, defers",
    [
        (MatchingBlock(0, 0, 1), True),
        (ScoreAlignment(1, 0, 0, 0, 0), True),
        (Editops([], 0, 0), True),
        (Opcodes([], 0, 0), True),
        (Editop("a", 1, 2), False),  # answers False itself and never asks the other side
        (Opcode(), False),
    ],
    ids=lambda v: type(v).__name__,
)
def test_inequality_negates_the_truth_of_the_full_equality_protocol(obj, defers):
    if defers:
        assert (obj != AnswersEquality("non-empty")) is False
        assert (obj != AnswersEquality(0)) is True
        with pytest.raises(ZeroDivisionError):
            obj != AnswersEquality(Untruthful())
    else:
        assert (obj != AnswersEquality(Untruthful())) is True


# --- Editops ---------------------------------------------------------------------------------------------

R0, R1, R2 = ("delete", 0, 0), ("insert", 2, 1), ("replace", 3, 3)


def three():
    return Editops([R0, R1, R2], 4, 5)


@pytest.mark.parametrize(
    "ops, lengths, records",
    [
        ([("delete", 0, 0), ("insert", 2, 1)], (2, 2), [("delete", 0, 0), ("insert", 2, 1)]),
        ([("replace", 1, 3, 1, 3)], (4, 4), [("replace", 1, 1), ("replace", 2, 2)]),
        ([("x", 9, 9), ("delete", 0, 2, 0, 0), Editop("y", 1, 1)], (3, 3),  # opcode blocks expand in place
         [("x", 9, 9), ("delete", 0, 0), ("delete", 1, 0), ("y", 1, 1)]),
        (["delete", ("delete", 0, 0), [0, 1, 2], 5], (1, 0), [("delete", 0, 0)]),
        ("abc", (1, 1), []),
        (iter([("insert", 0, 0)]), (0, 1), [("insert", 0, 0)]),
    ],
)
def test_editops_constructor(ops, lengths, records):
    editops = Editops(ops, *lengths)
    assert editops.as_list() == records
    assert (editops.src_len, editops.dest_len) == lengths


def test_editops_constructor_errors():
    raises(TypeError, "'int' object is not iterable", lambda: Editops(5, 0, 0))
    with pytest.raises(OverflowError):
        Editops([], -1, 0)
    with pytest.raises(TypeError, match="^argument 'dest_len': "):
        Editops([], 0, "x")

    def failing():
        yield ("delete", 0, 0)
        raise KeyError("boom")

    with pytest.raises(KeyError):
        Editops(failing(), 1, 0)


@pytest.mark.parametrize(
    "key, expected",
    [(0, R0), (-1, R2), (True, R1), (2, R2)],
)
def test_editops_integer_index(key, expected):
    got = three()[key]
    assert type(got) is Editop and got == expected


@pytest.mark.parametrize(
    "key, exc, message",
    [
        (3, IndexError, "index out of range"),
        (-4, IndexError, "index out of range"),
        (None, TypeError, "invalid index type"),
        ("0", TypeError, "invalid index type"),
        (2**70, TypeError, "invalid index type"),
        (IndexRaising(KeyError("key")), TypeError, "invalid index type"),  # the conversion's error is dropped
        (slice(None, None, -1), ValueError, "step sizes below 0 lead to an invalid order of editops"),
        (slice(None, None, 0), ValueError, "slice step cannot be zero"),
    ],
)
def test_editops_index_errors(key, exc, message):
    raises(exc, message, lambda: three()[key])


@pytest.mark.parametrize(
    "key, records",
    [
        (slice(None, None, 2), [R0, R2]),
        (slice(5, None), []),
        (slice(1, None), [R1, R2]),
        (slice(-2, 3), [R1, R2]),
    ],
)
def test_editops_slices_keep_the_lengths(key, records):
    part = three()[key]
    assert type(part) is Editops
    assert part.as_list() == records and (part.src_len, part.dest_len) == (4, 5)


@pytest.mark.parametrize(
    "key, left",
    [
        (slice(None, None, -1), []),
        (slice(2, 0, -1), [R0]),
        (slice(0, 2, -1), [R0, R1, R2]),   # an empty selection removes nothing
        (slice(1, None), [R0]),
        (slice(None, None, 2), [R1]),
        (1, [R0, R2]),
        (-1, [R0, R1]),
    ],
)
def test_editops_deletion(key, left):
    editops = three()
    del editops[key]
    assert editops.as_list() == left and (editops.src_len, editops.dest_len) == (4, 5)


@pytest.mark.parametrize(
    "key, exc, message",
    [
        (3, IndexError, "index out of range"),
        (2**70, TypeError, "unsupported key type"),
        (None, TypeError, "unsupported key type"),
        (IndexRaising(KeyError("key")), TypeError, "unsupported key type"),
        (slice(None, None, 0), ValueError, "slice step cannot be zero"),
    ],
)
def test_editops_deletion_errors_leave_the_script_alone(key, exc, message):
    editops = three()

    def delete():
        del editops[key]

    raises(exc, message, delete)
    assert editops == three()


@pytest.mark.parametrize("key", [0, 99, "x"])
def test_editops_item_assignment_is_refused_before_the_key_is_read(key):
    editops = three()

    def assign():
        editops[key] = Editop("x", 0, 0)

    raises(NotImplementedError, "can't set item", assign)


def test_editops_hands_out_copies():
    editops = three()
    first = editops[0]
    first.src_pos = 42
    assert editops[0] == R0
    duplicate = editops.copy()
    del duplicate[0]
    assert len(editops) == 3 and len(duplicate) == 2
    iterator = iter(editops)
    del editops[:]
    assert [tuple(op) for op in iterator] == [R0, R1, R2]


def test_editops_equality():
    assert Editops([], 0, 0) == Editops([], 0, 0)
    assert Editops([R0], 1, 0) != Editops([R0], 1, 1)
    assert Editops([R0], 1, 0) != Editops([R1], 1, 0)
    assert (Editops([R0], 1, 0) == [R0]) is False
    assert (Editops([R0], 1, 0) != [R0]) is True
    with pytest.raises(TypeError):
        hash(Editops([], 0, 0))


def test_editops_text_forms():
    assert repr(Editops([], 0, 0)) == "Editops([], src_len=0, dest_len=0)"
    assert repr(Editops([R0], 1, 0)) == "Editops([Editop(tag='delete', src_pos=0, dest_pos=0)], src_len=1, dest_len=0)"
    assert repr(Editops([R0, R1], 3, 2)) == (
        "Editops([Editop(tag='delete', src_pos=0, dest_pos=0), Editop(tag='insert', src_pos=2, dest_pos=1)], "
        "src_len=3, dest_len=2)")
    assert three().__reduce__() == (Editops, ([R0, R1, R2], 4, 5))


@pytest.mark.parametrize(
    "method, signature",
    [("copy", "($self)"), ("__reduce__", "($self)"), ("as_list", "($self)"), ("inverse", "($self)"),
     ("as_matching_blocks", "($self)"), ("as_opcodes", "($self)"), ("remove_subsequence", "($self, other)")],
)
def test_editops_method_signatures(method, signature):
    assert getattr(Editops, method).__text_signature__ == signature
    assert getattr(Editops, method).__doc__ is None


def test_editops_methods_check_their_receiver_and_argument():
    with pytest.raises(TypeError):
        Editops.copy(5)
    raises(TypeError, "argument 'other': 'list' object cannot be converted to 'Editops'",
           lambda: three().remove_subsequence([R0]))
    raises(TypeError, "Editops.remove_subsequence() missing 1 required positional argument: 'other'",
           lambda: three().remove_subsequence())
    assert three().remove_subsequence(other=Editops([R1], 0, 0)).as_list() == [R0, R2]


def test_editops_conversions_return_new_objects_of_the_right_classes():
    editops = Editops([("replace", 1, 1), ("insert", 3, 3)], 3, 4)
    assert type(editops.as_opcodes()) is Opcodes
    assert (editops.as_opcodes().src_len, editops.as_opcodes().dest_len) == (3, 4)
    assert all(type(block) is MatchingBlock for block in editops.as_matching_blocks())
    assert editops.inverse().inverse() == editops
    assert Editops([("delete", 1, 1)], 3, 2).inverse() == Editops([("insert", 1, 1)], 2, 3)


def test_editops_as_opcodes_returns_for_records_out_of_order():
    assert Editops([("delete", 1, 0), ("delete", 0, 0)], 2, 0).as_opcodes().as_list() == [
        ("equal", 0, 1, 0, 0), ("delete", 1, 2, 0, 0)]


# --- Opcodes -----------------------------------------------------------------------------------------

@pytest.mark.parametrize(
    "ops, lengths, blocks",
    [
        ([], (0, 0), []),
        ([], (3, 3), [("equal", 0, 3, 0, 3)]),
        ([], (2, 5), [("equal", 0, 2, 0, 5)]),
        ([("replace", 1, 2, 1, 2)], (3, 3), [("equal", 0, 1, 0, 1), ("replace", 1, 2, 1, 2), ("equal", 2, 3, 2, 3)]),
        ([("delete", 0, 0), ("insert", 2, 1)], (2, 2),
         [("delete", 0, 1, 0, 0), ("equal", 1, 2, 0, 1), ("insert", 2, 2, 1, 2)]),
        ([Opcode("delete", 0, 1, 0, 0), ("x",)], (1, 0), [("delete", 0, 1, 0, 0)]),
    ],
)
def test_opcodes_constructor(ops, lengths, blocks):
    assert Opcodes(ops, *lengths).as_list() == blocks


@pytest.mark.parametrize(
    "key, exc, message",
    [
        (3, IndexError, "index out of range"),
        (-4, IndexError, "index out of range"),
        (slice(0, 1), TypeError, "invalid key"),
        (None, TypeError, "invalid key"),
        (IndexRaising(KeyError("key")), TypeError, "invalid key"),
    ],
)
def test_opcodes_index_errors(key, exc, message):
    raises(exc, message, lambda: Opcodes([("replace", 1, 2, 1, 2)], 3, 3)[key])


def test_opcodes_indexing_iteration_and_refused_changes():
    opcodes = Opcodes([("replace", 1, 2, 1, 2)], 3, 3)
    assert len(opcodes) == 3
    assert type(opcodes[-1]) is Opcode and opcodes[-1] == ("equal", 2, 3, 2, 3)
    assert [tuple(block) for block in opcodes] == opcodes.as_list()
    with pytest.raises(TypeError):
        del opcodes[0]
    with pytest.raises(TypeError):
        opcodes[0] = Opcode()
    assert len(opcodes) == 3


def test_opcodes_conversions():
    assert Opcodes([("insert", 0, 0, 0, 2)], 0, 2).as_editops() == Editops([("insert", 0, 0), ("insert", 0, 1)], 0, 2)
    assert Opcodes([("replace", 1, 2, 1, 2)], 3, 3).as_matching_blocks() == [
        MatchingBlock(0, 0, 1), MatchingBlock(2, 2, 1), MatchingBlock(3, 3, 0)]
    inverted = Opcodes([("delete", 1, 2, 1, 1)], 3, 2).inverse()
    assert inverted.as_list() == [("equal", 0, 1, 0, 1), ("insert", 1, 1, 1, 2), ("equal", 1, 2, 2, 3)]
    assert (inverted.src_len, inverted.dest_len) == (2, 3)
    original = Opcodes([("replace", 1, 2, 1, 2)], 3, 3)
    assert original.inverse().inverse() == original


def test_opcodes_text_form_and_pickled_form():
    assert repr(Opcodes([], 0, 0)) == "Opcodes([], src_len=0, dest_len=0)"
    assert repr(Opcodes([], 1, 1)) == (
        "Opcodes([Opcode(tag='equal', src_start=0, src_end=1, dest_start=0, dest_end=1)], src_len=1, dest_len=1)")
    assert Opcodes([], 1, 1).__reduce__() == (Opcodes, ([("equal", 0, 1, 0, 1)], 1, 1))
    # The constructor would give this object an "equal" block; its empty block list travels as the
    # state, so it comes back as it was.
    grown = Opcodes([], 0, 0)
    grown.src_len = 3
    assert grown.__reduce__() == (Opcodes, ([], 3, 0), [])
    assert pickle.loads(pickle.dumps(grown)).as_list() == []


# --- borrows -------------------------------------------------------------------------------------------

class Callback:
    """An integer whose conversion runs Python code against an object under a borrow."""

    def __init__(self, action, value=0):
        self.action, self.value = action, value

    def __index__(self):
        self.action()
        return self.value


def test_a_write_during_indexing_meets_the_shared_borrow():
    op = Editop("delete", 1, 2)
    raises(RuntimeError, "Already borrowed", lambda: op[Callback(lambda: setattr(op, "src_pos", 9))])
    assert op == ("delete", 1, 2)
    op.src_pos = 9
    assert op[1] == 9

    alignment = ScoreAlignment(1, 0, 0, 0, 0)
    raises(RuntimeError, "Already borrowed", lambda: alignment[Callback(lambda: setattr(alignment, "score", 2))])
    alignment.score = 2
    assert alignment[0] == 2.0


def test_a_write_during_slicing_meets_the_shared_borrow():
    editops = three()
    raises(RuntimeError, "Already borrowed", lambda: editops[Callback(lambda: setattr(editops, "src_len", 0)):])
    assert editops.src_len == 4
    editops.src_len = 0
    assert editops.src_len == 0


@pytest.mark.parametrize(
    "read",
    [len, repr, list, lambda e: e.src_len, lambda e: e[0], lambda e: e.copy()],
    ids=["length", "text form", "iteration", "property", "indexing", "method"],
)
def test_a_read_during_deletion_meets_the_exclusive_borrow(read):
    editops = three()

    def delete():
        del editops[Callback(lambda: read(editops)):]

    raises(RuntimeError, "Already mutably borrowed", delete)
    assert editops == three()
    del editops[Callback(lambda: None, 1):]
    assert editops.as_list() == [R0]


def test_a_write_during_comparison_makes_the_other_side_unequal_without_an_error():
    op = Editop("delete", 1, 2)
    assert (op == ("delete", Callback(lambda: setattr(op, "src_pos", 1), 1), 2)) is False
    assert op == ("delete", 1, 2)


# --- copies and pickles of every object the constructors accept ------------------------------------

tags = st.sampled_from(["equal", "replace", "insert", "delete", "Delete", "", "x\x00y", "\u20ac"])
positions = st.integers(0, 6) | st.sampled_from([2**64 - 1])
script_items = st.one_of(
    st.tuples(tags, positions, positions),
    st.tuples(tags, positions, positions, positions, positions),
    st.builds(Opcode, tags, positions, positions, positions, positions),
    st.builds(Editop, tags, positions, positions),
    st.just(["equal", 0, 1, 0, 1]),
)


def round_trips(obj):
    yield copy.copy(obj)
    yield copy.deepcopy(obj)
    if hasattr(obj, "copy"):
        yield obj.copy()
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        yield pickle.loads(pickle.dumps(obj, protocol))


@settings(max_examples=300, deadline=None)
@given(st.sampled_from([Editops, Opcodes]), st.lists(script_items, max_size=6), positions, positions,
       st.none() | positions)
def test_copies_and_pickles_of_scripts_are_equal(cls, items, src_len, dest_len, later_src_len):
    try:
        obj = cls(items, src_len, dest_len)
    except MemoryError:  # an Editops block item that expands beyond any list
        assume(False)
    if later_src_len is not None:
        obj.src_len = later_src_len
    for back in round_trips(obj):
        assert type(back) is cls and back == obj and back is not obj
        assert back.as_list() == obj.as_list()


@pytest.mark.parametrize(
    "obj",
    [
        Opcodes([("equal", 0, 1)], 1, 0),  # two "equal" blocks that normalisation would merge
        Opcodes([("delete", 5, 0), ("insert", 0, 1)], 2, 2),
        Opcodes([("replace", 2, 1, 1, 2)], 3, 3),
        Opcodes([("x", 0, 0)], 4, 0),
        Editops([("replace", 1, 3, 1, 3), ("weird", 9, 9)], 0, 0),
        Editop("", 2**64 - 1, 0),
        Opcode("\u20ac", 5, 0, 0, 5),
        MatchingBlock(2**64 - 1, 0, 7),
        ScoreAlignment(-0.0, 2**64 - 1, 0, 0, 0),
        ScoreAlignment(math.inf, 0, 0, 0, 0),
    ],
    ids=repr,
)
def test_copies_and_pickles_of_unusual_objects_are_equal(obj):
    for back in round_trips(obj):
        assert type(back) is type(obj) and back == obj


def test_opcodes_pickled_in_the_constructor_form_load_as_before():
    # Written by an earlier release: both load through the constructor, normalising as they did.
    merged = pickle.loads(
        b"cvelkarin\nOpcodes\np0\n((lp1\n(Vequal\np2\nI0\nI0\nI0\nI1\ntp3\na(Vequal\np4\nI0\nI1\nI1\nI0"
        b"\ntp5\naI1\nI0\ntp6\nRp7\n.")
    assert merged.as_list() == [("equal", 0, 1, 0, 0)]
    grown = pickle.loads(b"cvelkarin\nOpcodes\np0\n((lp1\nI3\nI0\ntp2\nRp3\n.")
    assert grown.as_list() == [("equal", 0, 3, 0, 0)]


def test_opcodes_that_the_constructor_keeps_pickle_in_the_constructor_form():
    opcodes = _velkarin.levenshtein_opcodes("kitten", "sitting")
    assert opcodes.__reduce__() == (Opcodes, (opcodes.as_list(), 6, 7))


def test_opcodes_setstate_puts_blocks_back_unchanged_or_fails_whole():
    opcodes = Opcodes([], 2, 2)
    assert opcodes.__setstate__([("equal", 0, 0, 0, 1), Opcode("equal", 0, 1, 1, 0)]) is None
    assert opcodes.as_list() == [("equal", 0, 0, 0, 1), ("equal", 0, 1, 1, 0)]
    for bad in (5, [("equal", 0, 1, 0, 1), ("equal", 0, 1)], [("equal", -1, 0, 0, 0)]):
        # The reader's own error: not iterable, a missing item, a negative position.
        with pytest.raises((TypeError, IndexError, OverflowError)):
            opcodes.__setstate__(bad)
        assert opcodes.as_list() == [("equal", 0, 0, 0, 1), ("equal", 0, 1, 1, 0)]
    assert Opcodes.__setstate__.__text_signature__ == "($self, state)"
