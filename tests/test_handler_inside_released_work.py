"""A signal handler run by the interruption check of work without the lock (a long cdist) runs on
a thread that holds the lock, taken back for that check: the library's calls in it answer as
anywhere else, whether they hold the lock all along (their interruption points check the signals
as they are) or release it themselves (nested released work), and the outer work goes on
afterwards with its own record of the release, ending with its exact result.

Each program runs in a child process with a timeout: the faults are a wait for ever or a crash."""

import subprocess
import sys
import textwrap

import pytest

CHILD = """
import hashlib, signal, sys
import velkarin as v
from _velkarin import HybridSearchIndex

# The outer call: seconds of CPU, so that it goes on well after the handler's runs even where the
# pool's other threads work on while its calling thread runs the handler.
texts = ["abcdefghij" * 30] * 1000 + ["abdefghijk" * 30] * 1000
short = ["abcdefghij" * 5] * 300 + ["abdefghijk" * 5] * 300
calls = {{
    "bm25": lambda: v.BM25Index([" ".join("w%d" % ((i * 7 + j) % 5000) for j in range(20))
                                 for i in range(50000)]),
    "hybrid": lambda: HybridSearchIndex(["a"] * 200000),
    "cdist": lambda: v.cdist(short, short, "ratio", None),
}}
call = calls[{name!r}]

inside = False
runs = 0

def handler(signum, frame):
    global runs
    if inside and runs < {runs}:
        runs += 1
        call()

def digest(matrix):
    return hashlib.sha256(repr(matrix).encode()).hexdigest()

expected = digest(v.cdist(texts, texts, "ratio", None))
signal.signal(signal.SIGALRM, handler)
signal.setitimer(signal.ITIMER_REAL, 0.05, 0.05)
inside = True
got = digest(v.cdist(texts, texts, "ratio", None))
inside = False
signal.setitimer(signal.ITIMER_REAL, 0)
print(runs, got == expected)
"""


@pytest.mark.parametrize("name, runs", [
    ("bm25", 1),    # holds the lock all along: its interruption points check the signals directly
    ("hybrid", 1),  # the same, with the documents read element by element
    ("cdist", 1),   # releases the lock itself: the outer record must come back after it
    ("cdist", 3),   # ... each time
])
def test_library_calls_in_a_handler_inside_released_work(name, runs):
    child = subprocess.run([sys.executable, "-c", textwrap.dedent(CHILD.format(name=name, runs=runs))],
                           capture_output=True, text=True, timeout=300)
    assert child.returncode == 0, child.stderr[-2000:]
    assert child.stdout.split() == [str(runs), "True"]
