"""The rule every distance metric's four measures follow, written once for the metrics' tests: the
similarity is the maximum less the distance, the normalized distance is the distance over the
maximum and the normalized similarity one minus it; with a maximum of 0 (two empty inputs) they are
0.0 and 1.0. A missing input (None, NaN, pandas' NA) gives distances 0 and 1.0 and similarities 0
and 0.0 whatever the other input is, without running the processor. A cutoff passes a distance up to it (a rejected one is the cutoff plus one, or 1.0 when
normalized) and a similarity from it on (a rejected one is 0)."""

import _velkarin as v

MEASURES = ("distance", "similarity", "normalized_distance", "normalized_similarity")


class NotAvailable:
    """A missing value that is neither None nor NaN: what pandas' NA prints as."""

    def __str__(self):
        return "<NA>"


MISSING_INPUTS = [None, float("nan"), NotAvailable()]
# The four measures, in the order of MEASURES, of a pair with a missing input.
MISSING_MEASURES = (0, 0, 1.0, 0.0)


def refuse(_):
    raise AssertionError("the processor must not run for a missing input")


def measure(family, name):
    """The library's function `name` (one of MEASURES) of the metric `family`."""
    return getattr(v, f"{family}_{name}")


def all_measures(family, s1, s2, **kwargs):
    """What the library's four measures of `family` answer for the pair, in the order of MEASURES."""
    return tuple(measure(family, name)(s1, s2, **kwargs) for name in MEASURES)


def normalized(distance, maximum):
    """(normalized distance, normalized similarity) of a distance out of `maximum`."""
    if maximum == 0:
        return 0.0, 1.0
    return distance / maximum, 1.0 - distance / maximum


def four_measures(distance, maximum):
    """(distance, similarity, normalized distance, normalized similarity) of a distance out of
    `maximum`, in the order of MEASURES."""
    return (distance, maximum - distance, *normalized(distance, maximum))


def distance_within(distance, cutoff):
    """An integer distance under an integer cutoff."""
    return distance if distance <= cutoff else cutoff + 1


def normalized_distance_within(distance, cutoff):
    """A normalized distance under a cutoff."""
    return distance if distance <= cutoff else 1.0


def similarity_within(similarity, cutoff):
    """A similarity, plain or normalized, under a cutoff."""
    return similarity if similarity >= cutoff else type(similarity)(0)
