import math

import numpy as np
import pytest
from hypothesis import given, settings, strategies as st

from _velkarin import cosine_similarity_matrix
from float32 import dot, f32
from ieee import same_floats

F32_ELEMENTS = st.floats(width=32, allow_nan=False, allow_infinity=False) | st.sampled_from(
    [0.0, -0.0, 1.0, -1.0, 0.5, 3.4e38, -3.4e38, 1e-45]
)
SPECIAL_ELEMENTS = F32_ELEMENTS | st.sampled_from([math.inf, -math.inf, math.nan])


def reference(a, b):
    return [dot(row, other) for row in a for other in b], len(a), len(b)


def same_matrix(result, expected):
    flat, nq, nc = result
    return (nq, nc) == expected[1:] and same_floats(flat, expected[0])


@st.composite
def uniform_matrices(draw, elements=F32_ELEMENTS):
    """Two matrices whose rows have one length each (the lengths of a and b may differ)."""
    da = draw(st.integers(0, 20))
    db = draw(st.one_of(st.just(da), st.integers(0, 20)))
    a = draw(st.lists(st.lists(elements, min_size=da, max_size=da), max_size=9))
    b = draw(st.lists(st.lists(elements, min_size=db, max_size=db), max_size=35))
    return a, b


@st.composite
def ragged_matrices(draw):
    rows = st.lists(st.lists(F32_ELEMENTS, max_size=12), max_size=6)
    return draw(rows), draw(rows)


@pytest.mark.parametrize(
    "a, b, expected",
    [
        ([[1, 0], [0, 1]], [[1, 0], [0.6, 0.8], [0, 0]], ([1.0, 0.6000000238418579, 0.0, 0.0, 0.800000011920929, 0.0], 2, 3)),
        ([[3, 4]], [[3, 4]], ([25.0], 1, 1)),  # no normalisation
        ([[1, 2, 3]], [[1, 1]], ([3.0], 1, 1)),  # extra elements of the longer row are ignored
        ([[]], [[1.0, 2.0]], ([-0.0], 1, 1)),  # an empty row sums to negative zero
        ([[-0.0]], [[1.0]], ([-0.0], 1, 1)),
        ([[0.0]], [[1.0]], ([0.0], 1, 1)),
        ([], [[1.0], [2.0]], ([], 0, 2)),
        ([[1.0], [2.0], [3.0]], [], ([], 3, 0)),
        ([[1e30, 1e30]], [[1e30, -1e30]], ([math.nan], 1, 1)),  # inf + -inf
        ([[math.nan]], [[0.0]], ([math.nan], 1, 1)),
        ([[1e40]], [[1.0]], ([math.inf], 1, 1)),  # narrowed to float32 infinity
        ([[True, False]], [[2, 2]], ([2.0], 1, 1)),
        (((1.5, 2.5),), ((2, 4),), ([13.0], 1, 1)),  # tuples are sequences too
    ],
)
def test_cases(a, b, expected):
    assert same_matrix(cosine_similarity_matrix(a, b), expected)


def test_sums_round_in_float32_and_in_index_order():
    # 1 + 2**-24 rounds back to 1 in float32, twice; summed the other way the small terms would count.
    a = [[1.0, 2.0**-24, 2.0**-24]]
    assert cosine_similarity_matrix(a, [[1.0, 1.0, 1.0]])[0] == [1.0]
    assert cosine_similarity_matrix([[2.0**-24, 2.0**-24, 1.0]], [[1.0, 1.0, 1.0]])[0] == [1.0000001192092896]


@given(uniform_matrices())
def test_uniform_rows_match_the_sequential_reference(matrices):
    a, b = matrices
    assert same_matrix(cosine_similarity_matrix(a, b), reference(a, b))


@given(uniform_matrices(SPECIAL_ELEMENTS))
def test_infinities_and_nan_propagate(matrices):
    a, b = matrices
    assert same_matrix(cosine_similarity_matrix(a, b), reference(a, b))


@given(ragged_matrices())
def test_ragged_rows_use_the_shorter_length(matrices):
    a, b = matrices
    assert same_matrix(cosine_similarity_matrix(a, b), reference(a, b))


@pytest.mark.parametrize(
    "nq, nc, dim",
    [
        (13, 53, 100),  # several row blocks, a last block of one row, an odd last tile
        (5, 40, 1500),  # long rows: several groups of tiles per row block
        (1, 17, 9),  # one row on the calling thread
    ],
)
def test_larger_matrices(nq, nc, dim):
    import random

    rnd = random.Random(nq * 1000 + nc)
    a = [[f32(rnd.uniform(-1, 1)) for _ in range(dim)] for _ in range(nq)]
    b = [[f32(rnd.uniform(-1, 1)) for _ in range(dim)] for _ in range(nc)]
    assert same_matrix(cosine_similarity_matrix(a, b), reference(a, b))


def test_arguments_by_keyword():
    assert cosine_similarity_matrix(b=[[2.0]], a=[[3.0]]) == ([6.0], 1, 1)


@pytest.mark.parametrize(
    "a, b, error, message",
    [
        ("ab", [[1.0]], TypeError, "argument 'a': Can't extract `str` to `Vec`"),
        ([[1.0]], ["ab"], TypeError, "argument 'b': Can't extract `str` to `Vec`"),
        ({(1.0,)}, [[1.0]], TypeError, "argument 'a': 'set' object cannot be converted to 'Sequence'"),
        ([[1.0]], [{1.0}], TypeError, "argument 'b': 'set' object cannot be converted to 'Sequence'"),
        ([[1.0, "1.0"]], [[1.0]], TypeError, "argument 'a': must be real number, not str"),
        ([[1.0, None]], [[1.0]], TypeError, "argument 'a': must be real number, not NoneType"),
        ([[10**400]], [[1.0]], OverflowError, "int too large to convert to float"),
        ([[1.0]], 5, TypeError, "argument 'b': 'int' object cannot be converted to 'Sequence'"),
    ],
)
def test_conversion_errors(a, b, error, message):
    with pytest.raises(error) as caught:
        cosine_similarity_matrix(a, b)
    assert str(caught.value) == message


def test_a_is_converted_before_b():
    with pytest.raises(TypeError, match="argument 'a'"):
        cosine_similarity_matrix("a", "b")


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: cosine_similarity_matrix([[1.0]]), "cosine_similarity_matrix() missing 1 required positional argument: 'b'"),
        (lambda: cosine_similarity_matrix([], [], []), "cosine_similarity_matrix() takes 2 positional arguments but 3 were given"),
        (lambda: cosine_similarity_matrix([], [], c=1), "cosine_similarity_matrix() got an unexpected keyword argument 'c'"),
    ],
)
def test_argument_matching(call, message):
    with pytest.raises(TypeError) as caught:
        call()
    assert str(caught.value) == message


def test_documentation():
    assert cosine_similarity_matrix.__text_signature__ == "(a, b)"
    doc = cosine_similarity_matrix.__doc__
    assert doc.startswith("Compute dot product (cosine sim on unit vectors) between two embedding matrices.")
    for line in ["a : list[list[float]]", "Query embeddings, shape (nq, dim)", "b : list[list[float]]",
                 "Corpus embeddings, shape (nc, dim)", "(flat_scores: list[float], nq: int, nc: int)",
                 "Row-major matrix of shape (nq, nc)"]:
        assert line in doc


# --- widths around the vector paths ---------------------------------------------------------------

WIDE_ELEMENTS = st.floats(-2, 2, width=32) | st.sampled_from([0.0, -0.0, math.nan, math.inf, -math.inf, 1e39, 3e38, 1e-45])


@st.composite
def wide_matrices(draw):
    da = draw(st.integers(0, 70))
    db = draw(st.sampled_from([da, da, da + 1, max(da - 9, 0)]))
    # Few distinct rows, repeated: long rows stay cheap to draw and counts can cross the tiles.
    a_rows = draw(st.lists(st.lists(WIDE_ELEMENTS, min_size=da, max_size=da), min_size=1, max_size=3))
    b_rows = draw(st.lists(st.lists(WIDE_ELEMENTS, min_size=db, max_size=db), min_size=1, max_size=3))
    nq = draw(st.integers(0, 10))
    nc = draw(st.integers(0, 42))
    a = [a_rows[draw(st.integers(0, len(a_rows) - 1))] for _ in range(nq)]
    b = [b_rows[draw(st.integers(0, len(b_rows) - 1))] for _ in range(nc)]
    return a, b


@settings(max_examples=200)
@given(wide_matrices())
def test_rows_of_up_to_seventy_elements_match_the_plain_sum(matrices):
    a, b = matrices
    assert same_matrix(cosine_similarity_matrix(a, b), reference(a, b))


@pytest.mark.parametrize("nq", [1, 2, 3, 4, 5, 8, 9])
@pytest.mark.parametrize("nc", [1, 7, 8, 9, 15, 16, 17, 24, 25])
def test_row_and_tile_boundaries(nq, nc):
    rnd = np.random.default_rng(nq * 100 + nc)
    a = rnd.standard_normal((nq, 13)).astype(np.float32)
    b = rnd.standard_normal((nc, 13)).astype(np.float32)
    expected = reference(a.tolist(), b.tolist())
    assert same_matrix(cosine_similarity_matrix(a, b), expected)
    assert same_matrix(cosine_similarity_matrix(a.tolist(), b.tolist()), expected)


@pytest.mark.parametrize(
    "a, b, expected",
    [
        (np.zeros((2, 0)), np.zeros((3, 0)), ([-0.0] * 6, 2, 3)),  # rows without elements: -0.0 each
        (np.zeros((0, 4)), np.ones((3, 4)), ([], 0, 3)),
        (np.array([[1, 2]], dtype=np.int64), np.array([[3, 4]], dtype=np.float16), ([11.0], 1, 1)),
        ([[1.0, 2.0], []], [[1.0, 1.0], [2.0]], ([3.0, 2.0, -0.0, -0.0], 2, 2)),  # ragged rows
    ],
)
def test_array_shapes(a, b, expected):
    assert same_matrix(cosine_similarity_matrix(a, b), expected)
