"""The argument parser's messages and the conversion-error rule, on real functions and constructors."""
import pytest

from velkarin import Editop, Opcode, default_process, levenshtein_distance


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: default_process("a", "b"), "default_process() takes 1 positional arguments but 2 were given"),
        (
            lambda: levenshtein_distance("a", "b", "c"),
            "levenshtein_distance() takes 2 positional arguments but 3 were given",
        ),
        (
            lambda: Opcode("equal", 0, 0, 0, 0, 0),
            "Opcode.__new__() takes from 0 to 5 positional arguments but 6 were given",
        ),
        (lambda: default_process(), "default_process() missing 1 required positional argument: 's'"),
        (
            lambda: levenshtein_distance(),
            "levenshtein_distance() missing 2 required positional arguments: 's1' and 's2'",
        ),
        (
            lambda: Editop(),
            "Editop.__new__() missing 3 required positional arguments: 'tag', 'src_pos', and 'dest_pos'",
        ),
        (lambda: Editop("delete", 1), "Editop.__new__() missing 1 required positional argument: 'dest_pos'"),
        (
            lambda: levenshtein_distance("a", "b", cutoff=1),
            "levenshtein_distance() got an unexpected keyword argument 'cutoff'",
        ),
        (
            lambda: levenshtein_distance("a", s1="b"),
            "levenshtein_distance() got multiple values for argument 's1'",
        ),
        (
            lambda: Editop("delete", 1, 2, src_pos=1),
            "Editop.__new__() got multiple values for argument 'src_pos'",
        ),
        # A name is compared whole: a NUL inside does not cut it down to the parameter it starts with.
        (
            lambda: levenshtein_distance("a", "A", **{"processor\x00junk": str.lower}),
            "levenshtein_distance() got an unexpected keyword argument 'processor\x00junk'",
        ),
        (
            lambda: levenshtein_distance("a", "A", **{"s1\x00": "b"}),
            "levenshtein_distance() got an unexpected keyword argument 's1\x00'",
        ),
        (
            lambda: Editop(**{"tag\x00x": "delete", "src_pos": 1, "dest_pos": 2}),
            "Editop.__new__() got an unexpected keyword argument 'tag\x00x'",
        ),
        (
            lambda: Opcode(**{"tag": "equal", "src_start\x00": 0}),
            "Opcode.__new__() got an unexpected keyword argument 'src_start\x00'",
        ),
        (
            lambda: levenshtein_distance("a", "b", **{"score_cutof": 1}),  # a prefix of a name is no name either
            "levenshtein_distance() got an unexpected keyword argument 'score_cutof'",
        ),
    ],
)
def test_parser_messages(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


class IndexRaises:
    def __init__(self, error):
        self.error = error

    def __index__(self):
        raise self.error


class MyTypeError(TypeError):
    pass


def test_an_exact_type_error_gets_the_parameter_name():
    with pytest.raises(TypeError) as info:
        levenshtein_distance("a", "b", score_cutoff=1.5)
    assert str(info.value) == "argument 'score_cutoff': 'float' object cannot be interpreted as an integer"


def test_the_replaced_error_keeps_its_cause():
    cause = ValueError("root")
    error = TypeError("inner")
    error.__cause__ = cause
    with pytest.raises(TypeError) as info:
        levenshtein_distance("a", "b", score_cutoff=IndexRaises(error))
    assert str(info.value) == "argument 'score_cutoff': inner"
    assert info.value.__cause__ is cause


@pytest.mark.parametrize(
    "error",
    [OverflowError("too big"), MyTypeError("subclass"), ValueError("value")],
)
def test_other_conversion_errors_pass_unchanged(error):
    with pytest.raises(type(error)) as info:
        levenshtein_distance("a", "b", score_cutoff=IndexRaises(error))
    assert info.value is error


def test_negative_unsigned_value_raises_the_interpreters_overflow_error():
    with pytest.raises(OverflowError) as info:
        levenshtein_distance("a", "b", score_cutoff=-1)
    assert not str(info.value).startswith("argument")


def test_whole_names_still_match():
    assert levenshtein_distance("a", "A", **{"processor": str.lower}) == 0
    assert Editop(**{"tag": "delete", "src_pos": 1, "dest_pos": 2}).tag == "delete"


def test_cutoff_is_keyword_only():
    with pytest.raises(TypeError):
        levenshtein_distance("a", "b", 2)
