"""Reading embeddings from Python: every vector argument goes through the same conversion; it is
observed here through `cosine_similarity_matrix`, whose product with [[1.0]] gives each element back."""

import math

import numpy as np
import pytest
from hypothesis import given, strategies as st

from _velkarin import cosine_similarity_matrix
from float32 import f32
from ieee import same_floats


def read_back(values):
    """The float32 values a one-column matrix was stored as."""
    return cosine_similarity_matrix([[v] for v in values], [[1.0]])[0]


class FloatLike:
    def __init__(self, value):
        self.value = value

    def __float__(self):
        return self.value


class IndexLike:
    def __index__(self):
        return 7


class ReversedList(list):
    def __iter__(self):
        return reversed(list(self.copy()))


class LyingLength:
    def __init__(self, items, length):
        self.items, self.length = items, length

    def __len__(self):
        if self.length is None:
            raise RuntimeError("no length")
        return self.length

    def __getitem__(self, i):
        return self.items[i]


@given(st.lists(st.floats(allow_nan=False)))
def test_elements_are_narrowed_to_the_nearest_float32(values):
    assert same_floats(read_back(values), [f32(v) for v in values])


@pytest.mark.parametrize(
    "element, stored",
    [
        (1e40, math.inf),
        (-1e40, -math.inf),
        # just below the half step past the largest float32, and at it (a tie rounds to even: infinity)
        (math.nextafter(float.fromhex("0x1.ffffffp127"), 0.0), float.fromhex("0x1.fffffep127")),
        (float.fromhex("0x1.ffffffp127"), math.inf),
        (-float.fromhex("0x1.ffffffp127"), -math.inf),
        (True, 1.0),
        (False, 0.0),
        (2**60, float(2**60)),
        (FloatLike(0.1), f32(0.1)),
        (IndexLike(), 7.0),
        (np.float64(2.5), 2.5),
        (np.int32(-3), -3.0),
    ],
)
def test_element_conversions(element, stored):
    assert same_floats(read_back([element]), [stored])


def test_nan_stays_nan():
    assert math.isnan(read_back([math.nan])[0])


@pytest.mark.parametrize(
    "rows, expected",
    [
        (np.array([[1.0, 2.0], [3.0, 4.0]]), [5.0, 11.0]),  # a two-dimensional array
        ([np.array([1.0, 2.0]), (3, 4)], [5.0, 11.0]),  # arrays and tuples as rows
        ([ReversedList([1.0, 2.0])], [4.0]),  # a list subclass is read through its own iteration
        ([LyingLength([1.0, 2.0], 10**12)], [5.0]),  # a length only sizes the first reservation
        ([LyingLength([1.0, 2.0], None)], [5.0]),  # a failing length is ignored
        (range(0), []),
    ],
)
def test_sequences_of_rows(rows, expected):
    assert cosine_similarity_matrix(rows, [[1.0, 2.0]])[0] == expected


def test_an_element_that_shortens_its_list_ends_the_row():
    row = [1.0, None, 5.0]

    class Shrinking:
        def __float__(self):
            del row[2:]
            return 2.0

    row[1] = Shrinking()
    assert cosine_similarity_matrix([row], [[1.0, 1.0, 1.0]])[0] == [3.0]


@pytest.mark.parametrize(
    "rows, error, message",
    [
        ([(x for x in [1.0])], TypeError, "argument 'a': 'generator' object cannot be converted to 'Sequence'"),
        ([{"x": 1.0}], TypeError, "argument 'a': 'dict' object cannot be converted to 'Sequence'"),
        (["1.0"], TypeError, "argument 'a': Can't extract `str` to `Vec`"),
        ([[FloatLike("x")]], TypeError, "argument 'a': FloatLike.__float__ returned non-float (type str)"),
        ([[2**1024]], OverflowError, "int too large to convert to float"),
    ],
)
def test_refused_rows_and_elements(rows, error, message):
    with pytest.raises(error) as caught:
        cosine_similarity_matrix(rows, [[1.0]])
    assert str(caught.value) == message


def test_an_error_of_the_iteration_passes_unchanged():
    class Failing:
        def __len__(self):
            return 2

        def __getitem__(self, i):
            if i == 1:
                raise KeyError("broken")
            return 1.0

    with pytest.raises(KeyError):
        cosine_similarity_matrix([Failing()], [[1.0]])


def test_a_type_error_from_an_element_gets_the_argument_name():
    class Bad:
        def __float__(self):
            raise TypeError("no float here")

    with pytest.raises(TypeError, match=r"^argument 'b': no float here$"):
        cosine_similarity_matrix([[1.0]], [[Bad()]])
