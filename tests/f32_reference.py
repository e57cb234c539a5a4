"""Single-precision arithmetic in plain Python, for the references of the embedding tests.

A product or a sum of two floats computed in double precision and then rounded to single precision
is the correctly rounded single-precision result, so these helpers give the exact bits of f32
arithmetic."""

import math
import struct


def f32(x):
    """The float32 nearest to x (infinity beyond the float32 range), as a Python float."""
    try:
        return struct.unpack("<f", struct.pack("<f", x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def dot(a, b):
    """Sum of a[k] * b[k] over the shorter length, from -0.0, in index order, in float32."""
    total = -0.0
    for x, y in zip(a, b):
        total = f32(total + f32(f32(x) * f32(y)))
    return total


def same_float(x, y):
    """Equal values with the same sign of zero, or both NaN."""
    if math.isnan(x) or math.isnan(y):
        return math.isnan(x) and math.isnan(y)
    return x == y and math.copysign(1.0, x) == math.copysign(1.0, y)


def same_floats(xs, ys):
    return len(xs) == len(ys) and all(same_float(x, y) for x, y in zip(xs, ys))
