"""The lock probe beneath the tests that the library releases the interpreter lock: it answers no for
calls that keep the lock, however long they run, and yes for a call that gives it up."""

import random
import time

import pytest

from lock_probe import another_thread_runs_during


@pytest.fixture(scope="module")
def numbers():
    rng = random.Random(0)
    return [rng.getrandbits(62) for _ in range(1_000_000)]


@pytest.mark.parametrize(
    "call, released",
    [
        # sorted() compares ints in C: no Python code runs and the lock stays held (about 0.4 s).
        (lambda numbers: [sorted(numbers) for _ in range(2)], False),
        # Python code that runs for a while keeps the lock too: no switch interval ends during it.
        (lambda numbers: sum(n & 1 for n in numbers), False),
        # Short calls that keep the lock, one after another, each followed by Python code.
        (lambda numbers: [sorted(numbers[i:i + 50_000]) for i in range(0, len(numbers), 50_000)], False),
        (lambda numbers: time.sleep(0.05), True),
        (lambda numbers: [time.sleep(0.001) for _ in range(20)], True),
    ],
)
def test_the_probe_tells_a_held_lock_from_a_released_one(numbers, call, released):
    assert another_thread_runs_during(lambda: call(numbers)) is released
