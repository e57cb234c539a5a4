"""Double-precision arithmetic as IEEE 754 defines it where Python raises instead (division by
zero, logarithm of zero or of a negative number), and float comparison bit for bit."""

import math
import struct


def div(a, b):
    """a / b, with a signed infinity for a nonzero a over a zero and NaN for 0/0 or NaN/0."""
    if b == 0.0:
        if a == 0.0 or math.isnan(a):
            return math.nan
        return math.copysign(math.inf, a) * math.copysign(1.0, b)
    return a / b


def ln(x):
    """Natural logarithm: -inf at either zero, NaN below zero and for NaN."""
    if math.isnan(x) or x < 0.0:
        return math.nan
    if x == 0.0:
        return -math.inf
    return math.log(x)


def same_float(a, b):
    """The same bits (so 0.0 and -0.0 differ), or both NaN whatever their payloads."""
    if math.isnan(a) or math.isnan(b):
        return math.isnan(a) and math.isnan(b)
    return struct.pack("<d", a) == struct.pack("<d", b)


def same_floats(xs, ys):
    xs, ys = list(xs), list(ys)
    return len(xs) == len(ys) and all(same_float(x, y) for x, y in zip(xs, ys))
