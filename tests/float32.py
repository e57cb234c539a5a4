"""Single-precision arithmetic in plain Python floats.

A product or a sum of two float32 values computed in double precision and then rounded to single
precision is the correctly rounded single-precision result (double carries more than twice the
bits), so rounding after every operation gives the exact bits of float32 arithmetic."""

import math
import struct


def f32(x):
    """The float32 nearest to x (ties to even; infinity beyond the float32 range), as a Python float."""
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
