"""Reading embeddings from Python: every vector argument goes through the same conversion; it is
observed here through `cosine_similarity_matrix`, whose product with [[1.0]] gives each element back."""

import array
import math
import pickle
import struct

import numpy as np
import pytest
from hypothesis import given, settings, strategies as st

from _velkarin import HybridSearchIndex, cosine_similarity_matrix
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


def test_an_element_dropped_by_its_own_conversion_may_shorten_the_list_when_it_goes():
    # The list's reference is replaced during `__float__`; the last one goes after the conversion,
    # and its `__del__` empties the list before the next element is read.
    class Vanishing:
        def __float__(self):
            row[0] = 0.5
            return 2.0

        def __del__(self):
            del row[:]

    row = [Vanishing(), 1.0, 1.0]
    assert cosine_similarity_matrix([row], [[1.0]])[0] == [2.0]  # the row ends after its first element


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


# --- the same conversion whatever the container ---------------------------------------------------
# Exact lists of floats are read in place and numpy arrays and array.array objects of native float32
# or float64 as one block; a list subclass, a tuple, a plain sequence class and an ndarray subclass
# take the general road. Both must store the same float32 bits and raise the same errors.


def stored_rows(rows, count=None):
    """The float32 rows an index stores (read back through its pickled form, as bit patterns), or the
    error (type, message) the conversion raises."""
    try:
        corpus = [""] * (len(rows) if count is None else count)
        reduced = HybridSearchIndex(corpus, rows).__reduce__()[1][1]
    except Exception as error:  # noqa: BLE001  (the error itself is what is compared)
        return type(error), str(error)
    return [[struct.pack("<d", value) for value in row] for row in reduced]


class PlainSequence:
    def __init__(self, items):
        self.items = items

    def __len__(self):
        return len(self.items)

    def __getitem__(self, i):
        return self.items[i]


class ListSubclass(list):
    pass


class ArraySubclass(np.ndarray):
    pass


ELEMENT_VALUES = (
    st.floats(width=64)
    | st.floats(width=32)
    | st.sampled_from([math.nan, -math.nan, math.inf, -math.inf, -0.0, 3.5e38, -3.5e38, 1e-46, 2.0**-149])
    | st.integers(-(2**70), 2**70)
    | st.booleans()
    | st.sampled_from([None, "1.0", FloatLike(0.25), IndexLike()])
)


@settings(max_examples=300)
@given(st.lists(st.lists(ELEMENT_VALUES, max_size=12), min_size=1, max_size=4))
def test_exact_lists_read_like_any_sequence(rows):
    expected = stored_rows([ListSubclass(row) for row in rows])
    assert stored_rows(rows) == expected
    assert stored_rows([tuple(row) for row in rows]) == expected
    assert stored_rows(PlainSequence([PlainSequence(row) for row in rows])) == expected


def signalling_nan32(payload=0x200000, sign=0):
    return np.array([(sign << 31) | 0x7F800000 | payload], dtype=np.uint32).view(np.float32)[0]


FLOAT_ARRAYS = st.sampled_from(["f4", "f8"]).flatmap(
    lambda dtype: st.integers(0, 5).flatmap(
        lambda rows: st.integers(0, 9).flatmap(
            lambda cols: st.lists(ELEMENTS_BY_DTYPE[dtype], min_size=rows * cols, max_size=rows * cols).map(
                lambda values: np.array(values, dtype=dtype).reshape(rows, cols)))))

ELEMENTS_BY_DTYPE = {
    "f4": st.floats(width=32) | st.sampled_from([math.nan, -0.0, math.inf, -math.inf]),
    "f8": st.floats() | st.sampled_from([math.nan, -0.0, 3.5e38, -3.5e38, 1e-46, float.fromhex("0x1.ffffffp127")]),
}


def layouts(matrix):
    """The same values in other memory layouts: Fortran order, reversed and strided views."""
    yield matrix
    yield np.asfortranarray(matrix)
    yield matrix[::-1, ::-1]
    yield np.repeat(matrix, 2, axis=1)[:, ::2]
    yield matrix.astype(matrix.dtype.newbyteorder(">"))  # byte-swapped: the general road


@settings(max_examples=200)
@given(FLOAT_ARRAYS)
def test_numpy_arrays_read_like_their_element_objects(matrix):
    for array in layouts(matrix):
        expected = stored_rows(array.view(ArraySubclass))
        assert stored_rows(array) == expected
        assert stored_rows(list(array)) == expected  # rows as one-dimensional arrays
        assert stored_rows([array.view(ArraySubclass)[i] for i in range(len(array))]) == expected
        assert stored_rows([row.tolist() for row in array]) == expected


@pytest.mark.parametrize(
    "array",
    [
        np.array([[1, 2], [3, -4]], dtype=np.int32),
        np.array([[2**62, -(2**62)]], dtype=np.int64),
        np.array([[True, False]]),
        np.array([[1.5, 65504.0]], dtype=np.float16),
        np.array([[1e300, -1e-300]], dtype=np.longdouble),
        np.array([["1.0"]]),
        np.array([[None, 1.0]], dtype=object),
        np.array([[signalling_nan32(), signalling_nan32(0x1234, 1), np.float32(1.0)]]),
        np.zeros((0, 3), dtype=np.float32),
        np.zeros((3, 0)),
        np.zeros((2, 3, 2)),  # rows of rows: an element is an array, not a number
        np.zeros((2, 1, 1), dtype=np.float32),
    ],
)
def test_other_arrays_and_special_values_read_like_their_element_objects(array):
    expected = stored_rows(array.view(ArraySubclass))
    assert stored_rows(array) == expected
    assert stored_rows(list(array)) == expected


@pytest.mark.parametrize("vector", [np.zeros(3), np.array(2.0), np.zeros(3, dtype=np.float32)[::2]])
def test_arrays_of_other_dimensions_as_row_lists(vector):
    # A one-dimensional array holds numbers where rows are expected; a 0-d array has no items.
    assert stored_rows(vector, count=3) == stored_rows(vector.view(ArraySubclass), count=3)
    assert isinstance(stored_rows(vector, count=3)[0], type)


def test_signalling_nans_read_back_as_their_float_objects():
    row = np.array([signalling_nan32(), signalling_nan32(0x1234, 1)], dtype=np.float32)
    quiet = [struct.pack("<d", float(value)) for value in row]
    assert stored_rows([row]) == [quiet] == stored_rows([[float(value) for value in row]])


@pytest.mark.parametrize("typecode", ["f", "d", "i", "b"])
def test_array_module_rows_read_like_lists(typecode):
    values = [1, -2, 3, 0] if typecode in "ib" else [0.1, -0.0, math.inf, math.nan, 1e39 if typecode == "d" else 3.0]
    rows = [array.array(typecode, values), array.array(typecode, values[::-1])]
    assert stored_rows(rows) == stored_rows([list(row) for row in rows])
    assert stored_rows(tuple(rows)) == stored_rows([list(row) for row in rows])


def test_a_numpy_query_embedding_scores_like_its_list():
    rng = np.random.default_rng(9)
    rows = rng.standard_normal((40, 9))
    index = HybridSearchIndex([f"d{i}" for i in range(40)], rows)
    for query in (rng.standard_normal(9), rng.standard_normal(9).astype(np.float32), rng.standard_normal(18)[::2]):
        assert index.search("-", query, n=40) == index.search("-", query.tolist(), n=40)
        assert index.search("-", array.array("d", query.tolist()), n=40) == index.search("-", query.tolist(), n=40)


class ReversedArray(np.ndarray):
    def __iter__(self):
        return iter([np.asarray(item) if np.ndim(item) else item for item in reversed(np.asarray(self))])


class ReversedArrayModuleArray(array.array):
    def __iter__(self):
        return reversed(list(array.array.__iter__(self)))


@pytest.mark.parametrize(
    "rows, expected",
    [
        # subclasses are read through their own iteration, never through their memory
        (np.array([[1.0, 2.0], [3.0, 4.0]], dtype=np.float32).view(ReversedArray), [[3.0, 4.0], [1.0, 2.0]]),
        ([np.array([1.0, 2.0, 3.0]).view(ReversedArray)], [[3.0, 2.0, 1.0]]),
        ([ReversedArrayModuleArray("d", [1.0, 2.0, 3.0])], [[3.0, 2.0, 1.0]]),
    ],
)
def test_subclasses_of_the_block_read_types_keep_their_iteration(rows, expected):
    assert stored_rows(rows) == [[struct.pack("<d", value) for value in row] for row in expected]


# --- each row in its place ------------------------------------------------------------------------
# The index writes every row straight to its place in one block, on large pages from 2 MB.


@pytest.mark.parametrize(
    "road",
    [
        lambda m: m,  # float64, read as one block
        lambda m: m.astype(np.float32),
        lambda m: np.asfortranarray(m),
        lambda m: np.repeat(m.astype(np.float32), 2, axis=1)[:, ::2],  # elements apart
        lambda m: np.ascontiguousarray(m[::-1, ::-1])[::-1, ::-1],  # negative strides
        lambda m: m.tolist(),
        lambda m: list(m.astype(np.float32)),  # one-dimensional arrays as rows
        lambda m: tuple(array.array("d", row) for row in m),
        lambda m: [array.array("f", row.astype(np.float32).tobytes()) for row in m],
        lambda m: [tuple(row) for row in m.tolist()],
        lambda m: PlainSequence([PlainSequence(row) for row in m.tolist()]),
        # each row on another road, the first one included
        lambda m: [(list, tuple, np.asarray, lambda r: array.array("d", r))[i % 4](row) for i, row in enumerate(m)],
    ],
)
def test_every_road_writes_each_row_to_its_place(road):
    # 1,500 rows of 384 distinct values: 2.3 MB, so a row out of place or a shifted element shows.
    values = np.random.default_rng(5).standard_normal((1500, 384)) * 1e3
    index = HybridSearchIndex([""] * 1500, road(values))
    expected = values.astype(np.float32).astype(np.float64).tolist()
    assert (index.num_docs, index.dim) == (1500, 384)
    assert index.__reduce__()[1][1] == expected
    again = pickle.loads(pickle.dumps(index))  # the pickle holds lists, read on their own road
    assert again.__reduce__()[1][1] == expected
