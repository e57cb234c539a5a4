"""Embedding rows too long to hold, and long rows read element by element: a row whose declared
length no memory could hold is refused at once with MemoryError, after the other arguments' errors;
a long row that can be held answers Ctrl-C, and other threads run while it is read.

Each call that would never end without these runs in a child process with a timeout. Verdicts
count CPU time, never wall time: a signal is sent once the child has computed inside its call."""

import ctypes
import json
import os
import signal
import subprocess
import sys
import textwrap
import time

import numpy as np
import pytest

from _velkarin import HybridSearchIndex
from interrupt_probe import running

NEW_BUFFER_PROTOCOL = sys.version_info >= (3, 11)  # exact arrays read as one block from 3.11 on


def endless_room_refused():
    """Whether this system refuses the room of 2**40 floats, as a declared length is tested against.
    Where every allocation is granted (overcommit always), such a row is read as `list()` reads it."""
    libc = ctypes.CDLL(None)
    libc.malloc.restype = ctypes.c_void_p
    libc.malloc.argtypes = [ctypes.c_size_t]
    libc.free.argtypes = [ctypes.c_void_p]
    trial = libc.malloc(4 << 40)
    libc.free(trial)
    return trial is None

# Rows built in the child, by name: endless ones (2**40 elements), and numpy arrays that look as
# long through a stride of 0.
ROW_SOURCES = """
import numpy as np
from _velkarin import HybridSearchIndex

class Sub(np.ndarray):
    pass

def endless_numpy(shape):
    return np.broadcast_to(np.float32(0.5), shape)
"""


def run_child(body, timeout=60):
    """Runs `body` after ROW_SOURCES in a new interpreter and returns what it printed as JSON."""
    script = ROW_SOURCES + textwrap.dedent(body)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=timeout)
    assert done.returncode == 0, done.stderr[-2000:]
    return json.loads(done.stdout)


def outcome_of(call):
    """The child's source for the type and message of what `call` (an expression) raised."""
    return f"""
try:
    {call}
    outcome = ["returned", ""]
except Exception as error:
    outcome = [type(error).__name__, str(error)]
print(json.dumps(outcome))
"""


ENDLESS = [
    # the constructor: every argument error first, then the want of room
    ('HybridSearchIndex(["a", "b"], [range(2**40), range(2**40)])', ["MemoryError", ""]),
    ('HybridSearchIndex(["a", "b"], (range(2**70), range(2**70)))', ["MemoryError", ""]),  # len() overflows
    ('HybridSearchIndex(["a", "b"], [range(2**40), range(2**40)], k1="x")',
     ["TypeError", "argument 'k1': must be real number, not str"]),
    ('HybridSearchIndex(["a", "b", "c"], [range(2**40), range(2**40)])',
     ["ValueError", "embeddings length (2) must match corpus length (3)"]),
    ('HybridSearchIndex(["a", "b"], [range(2**40), range(2**40)], algorithm="nope")',
     ["ValueError", "Unknown BM25 algorithm 'nope'. Expected 'bm25', 'bm25l', 'bm25+', or 'bm25t'"]),
    # a row that cannot be held is counted by its declared length, as a buffer's row would be
    ('HybridSearchIndex(["a", "b"], [[1.0, 2.0], range(2**40)])',
     ["ValueError", f"embedding 1 has {2**40} dims, expected 2"]),
    ('HybridSearchIndex(["a", "b"], [range(2**40), [1.0]])', ["ValueError", f"embedding 1 has 1 dims, expected {2**40}"]),
    # the rows before it are read, and their errors come first
    ('HybridSearchIndex(["a", "b"], [["x"], range(2**40)])', ["TypeError", "argument 'embeddings': must be real number, not str"]),
    ('HybridSearchIndex(["a", "b"], [range(2**40), "x"])', ["TypeError", "argument 'embeddings': Can't extract `str` to `Vec`"]),
    # numpy arrays: read row by row on 3.10, as one block from 3.11 on, subclasses always row by row
    ('HybridSearchIndex(["a", "b"], endless_numpy((2, 2**40)))', ["MemoryError", ""]),
    ('HybridSearchIndex(["a", "b"], endless_numpy((2, 2**40)).view(Sub))', ["MemoryError", ""]),
    ('HybridSearchIndex(["a", "b"], list(endless_numpy((2, 2**40)).view(Sub)))', ["MemoryError", ""]),
    ('HybridSearchIndex(["a", "b", "c"], endless_numpy((2, 2**40)))',
     ["ValueError", "embeddings length (2) must match corpus length (3)"]),
    ('HybridSearchIndex(["a", "b", "c"], endless_numpy((2, 2**40)).view(Sub))',
     ["ValueError", "embeddings length (2) must match corpus length (3)"]),
    ('HybridSearchIndex(["a", "b"], endless_numpy((2, 2**40)).view(Sub), algorithm="nope")',
     ["ValueError", "Unknown BM25 algorithm 'nope'. Expected 'bm25', 'bm25l', 'bm25+', or 'bm25t'"]),
    # the query embedding is refused as it is converted
    ('HybridSearchIndex(["a", "b"], [[1.0], [2.0]]).search("a", range(2**40), 2)', ["MemoryError", ""]),
    ('HybridSearchIndex(["a", "b"]).search_filtered("a", range(2**40))', ["MemoryError", ""]),
    ('HybridSearchIndex(["a", "b"], [[1.0], [2.0]]).search("a", endless_numpy(2**40), 2)', ["MemoryError", ""]),
    ('HybridSearchIndex(["a", "b"], [[1.0], [2.0]]).search("a", endless_numpy(2**40).view(Sub), 2)', ["MemoryError", ""]),
    ('HybridSearchIndex(["a", "b"], [[1.0], [2.0]]).search(1, range(2**40))',
     ["TypeError", "argument 'query': 'int' object cannot be converted to 'PyString'"]),
    # and raised once the method's other arguments are converted, whose errors come first
    ('HybridSearchIndex(["a", "b"], [[1.0], [2.0]]).search("a", range(2**40), "n")',
     ["TypeError", "argument 'n': 'str' object cannot be interpreted as an integer"]),
    ('HybridSearchIndex(["a", "b"]).search_filtered("a", range(2**40), 2, 60, 100, "x")',
     ["TypeError", "argument 'allowed': Can't extract `str` to `Vec`"]),
    ('HybridSearchIndex(["a", "b"]).search_filtered_sorted("a", range(2**40), 2, filter_json="{")',
     ["ValueError", "No metadata set. Call set_metadata_json first."]),
]


@pytest.mark.skipif(not endless_room_refused(), reason="this system grants any allocation")
@pytest.mark.parametrize("call, expected", ENDLESS)
def test_a_row_that_cannot_be_held_is_refused_at_once(call, expected):
    assert run_child("import json\n" + outcome_of(call)) == expected


# --- long rows that can be held -------------------------------------------------------------------
# A later row longer than the first is only counted, so these read for seconds and hold nothing.

LONG_ROWS = {
    "range": "[[0.0], range(2**29)]",
    "numpy subclass": "[[0.0], endless_numpy(2**27).view(Sub)]",
    # read element by element on 3.10 only: from 3.11 on the array is read as one block, at once
    "numpy": pytest.param("[[0.0], endless_numpy(2**27)]", marks=pytest.mark.skipif(
        NEW_BUFFER_PROTOCOL, reason="read as one block from 3.11 on")),
}

INTERRUPTED = """
import json, sys, time
embeddings = {rows}
print("calling", flush=True)
try:
    HybridSearchIndex(["a", "b"], embeddings)
    outcome = "returned"
except KeyboardInterrupt:
    outcome = "KeyboardInterrupt"
except Exception as error:
    outcome = type(error).__name__
print(json.dumps(outcome), flush=True)
"""


def cpu_seconds(pid):
    """The CPU time a process has used so far."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


@pytest.mark.parametrize("rows", list(LONG_ROWS.values()), ids=list(LONG_ROWS))
def test_ctrl_c_is_answered_while_a_long_row_is_read(rows):
    with running(ROW_SOURCES + INTERRUPTED.format(rows=rows)) as child:
        line = child.stdout.readline()
        assert line == "calling\n", line + child.stderr.read()
        # Inside the call once it has computed for a while: nothing before it takes this long.
        start = cpu_seconds(child.pid)
        while cpu_seconds(child.pid) < start + 0.5 and child.poll() is None:
            time.sleep(0.01)
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=120)
    assert child.returncode == 0, err
    assert json.loads(out) == "KeyboardInterrupt"


STARVED = """
import json, threading, time
embeddings = {rows}
seen = []

def watch():
    # Notes the process's CPU time once the read has computed for a while: only a thread that
    # gets the lock while the read goes on can note it before the read ends.
    while time.process_time() < start + 0.3:
        time.sleep(0.005)
    seen.append(time.process_time())

start = time.process_time()
watcher = threading.Thread(target=watch)
watcher.start()
try:
    HybridSearchIndex(["a", "b"], embeddings)
except ValueError:
    pass
ended = time.process_time()
watcher.join()
print(json.dumps([seen[0], ended]))
"""


@pytest.mark.parametrize("rows", [LONG_ROWS["range"], LONG_ROWS["numpy subclass"]], ids=["range", "numpy subclass"])
def test_other_threads_run_while_a_long_row_is_read(rows):
    seen, ended = run_child(STARVED.format(rows=rows), timeout=300)
    # The watcher ran with seconds of the read still to go (the read takes several seconds of CPU).
    assert ended - seen > 0.5


ENDING = """
import threading, time
from _velkarin import HybridSearchIndex

started = threading.Event()

def loop():
    while True:
        started.set()
        try:
            HybridSearchIndex(["a", "b"], [[0.0], range(2**29)])
        except ValueError:
            pass

for _ in range(2):
    threading.Thread(target=loop, daemon=True).start()
started.wait()
time.sleep({delay})
print("ending", flush=True)
"""


def test_the_interpreter_ends_while_daemon_threads_read_long_rows():
    # The readers take turns with the lock; the main thread ends the interpreter at one of them,
    # and a reader taking the lock back then stops for good instead of being ended in our frames.
    for run in range(8):
        child = subprocess.run([sys.executable, "-c", ENDING.format(delay=0.02 * run)], capture_output=True,
                               text=True, timeout=120)
        assert "terminate called" not in child.stderr and "FATAL" not in child.stderr, child.stderr
        assert (child.returncode, child.stdout) == (0, "ending\n"), child.stderr[-2000:]


NESTED = """
import json, signal
import velkarin as v
from _velkarin import HybridSearchIndex, cosine_similarity_matrix

inside = False
reads = []

def read_rows(signum, frame):
    # Run by the interruption check of cdist's work without the lock: the reads' own interruption
    # points come while that check holds the lock it took back.
    if not inside or reads:
        return
    for call in (lambda: cosine_similarity_matrix([[0.0]] * 300000 + [["x"]], [[1.0]]),
                 lambda: HybridSearchIndex(["a", "b"], [[0.0], range(2**22)])):
        try:
            call()
        except (TypeError, ValueError) as error:
            reads.append(str(error))

signal.signal(signal.SIGALRM, read_rows)
texts = ["abcdefghij" * 5] * 3000
for attempt in range(20):
    signal.setitimer(signal.ITIMER_REAL, 0.1)
    inside = True
    v.cdist(texts, texts, "ratio", None)
    inside = False
    if reads:
        break
signal.setitimer(signal.ITIMER_REAL, 0)
print(json.dumps(reads))
"""


def test_rows_read_by_a_signal_handler_inside_released_work():
    assert run_child(NESTED, timeout=300) == [
        "argument 'a': must be real number, not str", f"embedding 1 has {2**22} dims, expected 1"]
