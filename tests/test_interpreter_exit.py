"""The interpreter ends while other threads are inside long calls: the process exits cleanly, with
no abort and no core dump, whatever those threads were doing."""

import concurrent.futures
import os
import signal
import subprocess
import threading
import time

import pytest

from embedding import build_embedding_program, embedding_environment
from interrupt_probe import start_child

# Each call runs on the pool with the lock released for a good part of a second.
CALLS = {
    "extract": 'v.extract("abcdef", ["abcdefghij" * 3] * 100_000, "partial_ratio", None)',
    "cdist": 'v.cdist(["abcdefghij" * 3] * 300, ["abcdefghij" * 3] * 9_000, "ratio", None)',
}

# Threads loop over the calls; once the first call is under way the main thread waits `delay` and
# ends, so the interpreter finalizes at varying points of the calls. `before` runs first.
CHILD = """
import sys, threading, time
import velkarin as v
{before}
started = threading.Event()
def loop(call):
    while True:
        started.set()
        call()
calls = [{calls}]
for call in calls:
    threading.Thread(target=loop, args=(call,), daemon={daemon}).start()
started.wait()
print("inside", flush=True)
time.sleep({delay})
"""


def child_source(daemon, delay, before=""):
    calls = ", ".join(f"lambda: {code}" for code in CALLS.values())
    return CHILD.format(calls=calls, daemon=daemon, delay=delay, before=before)


def run_child(source, interrupt_every=None):
    child = start_child(source)
    # A child that hangs before its calls are under way is ended, and its first line is then missing.
    watchdog = threading.Timer(60, child.kill)
    watchdog.start()
    try:
        line = child.stdout.readline()
        watchdog.cancel()
        assert line == "inside\n", line + child.stderr.read()
        # Ctrl-C as a user presses it: again and again until the process has ended.
        while interrupt_every is not None and child.poll() is None:
            time.sleep(interrupt_every)
            child.send_signal(signal.SIGINT)
        _, err = child.communicate(timeout=60)
    finally:
        watchdog.cancel()
        if child.poll() is None:
            child.kill()
            child.wait()
    return child.returncode, err


def assert_clean(returncode, err, allowed):
    assert "terminate called" not in err and "FATAL" not in err, err
    assert returncode in allowed, (returncode, err[-2000:])


RUNS = 20


# The exit callbacks run before the interpreter's end, and each call returns after that run: the
# interpreter's end that follows finds the calls' protection in place again.
EARLY_RUN_THEN_CALLS = """
import atexit
atexit._run_exitfuncs()
""" + "\n".join(CALLS.values())


# An exit callback of the program's own, registered last and so run first at the interpreter's end,
# runs the others from its Python frame: that run is the end's all the same.
OWN_CALLBACK_RUNS_THE_OTHERS = """
import atexit
ran = []
def run_the_others():
    if not ran:
        ran.append(True)
        atexit._run_exitfuncs()
atexit.register(run_the_others)
"""


@pytest.mark.parametrize("before, runs", [("", RUNS), (EARLY_RUN_THEN_CALLS, RUNS // 2),
                                          (OWN_CALLBACK_RUNS_THE_OTHERS, RUNS)],
                         ids=["", "after an early run", "the end run from a callback"])
def test_interpreter_ends_while_daemon_threads_are_inside_calls(before, runs):
    for run in range(runs):
        returncode, err = run_child(child_source(daemon=True, delay=0.01 * (run % 10), before=before))
        assert_clean(returncode, err, {0})
        assert err == "", err


def test_ctrl_c_while_the_interpreter_waits_for_a_thread_inside_a_call():
    # The main thread ends and waits for its non-daemon threads, which never end by themselves; a
    # Ctrl-C stops the wait, and the next ones come while the interpreter finalizes. Either the
    # process ends normally or a Ctrl-C meets the default handler the interpreter restores as it
    # ends, and the signal ends it: never an abort.
    for run in range(RUNS):
        returncode, err = run_child(child_source(daemon=False, delay=0), interrupt_every=0.03 + 0.01 * (run % 5))
        assert_clean(returncode, err, {0, -signal.SIGINT})


# A callback registered before the import runs after the module's own: the thread that ends the
# interpreter still runs long calls to their end.
LATE_CALLBACK = """
import atexit
def late():
    import velkarin as v
    scores = v.cdist(["abcdefghij" * 50] * 2000, ["abcdefghik" * 50] * 100, "levenshtein", None)
    print("late", len(scores[0]), flush=True)
atexit.register(late)
import velkarin
print("inside", flush=True)
"""


def test_a_later_exit_callback_runs_long_calls_on_the_ending_thread():
    child = start_child(LATE_CALLBACK)
    out, err = child.communicate(timeout=60)
    assert (child.returncode, out, err) == (0, "inside\nlate 200000\n", "")


# Threads keep taking the lock back after short calls, so a fork almost always happens while one of
# them waits for the lock; the child, where only the forking thread lives on, must still exit.
FORK_CHILD = """
import os, sys, threading, time, warnings
import velkarin as v
warnings.simplefilter("ignore", DeprecationWarning)
def loop():
    while True:
        v.cdist(["abcdefgh"] * 20, ["abcdefgx"] * 20, "ratio", None)
for _ in range(4):
    threading.Thread(target=loop, daemon=True).start()
time.sleep(0.1)
exited = 0
for _ in range(10):
    pid = os.fork()
    if pid == 0:
        sys.exit(0)
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline and os.waitpid(pid, os.WNOHANG) == (0, 0):
        time.sleep(0.01)
    if time.monotonic() < deadline:
        exited += 1
    else:
        os.kill(pid, 9)
        os.waitpid(pid, 0)
print("exited", exited, flush=True)
os._exit(0)
"""


@pytest.mark.skipif(not hasattr(os, "fork"), reason="needs fork")
def test_a_forked_child_exits_while_the_parent_s_threads_wait_for_the_lock():
    child = start_child(FORK_CHILD)
    out, err = child.communicate(timeout=300)
    assert (child.returncode, out) == (0, "exited 10\n"), err


# Hosts may run the exit callbacks themselves before the interpreter's end, on any thread; the
# interpreter lives on, and calls that release the lock answer on every thread after that run.
EARLY_RUN = """
import atexit, threading
import velkarin as v
{run}
def calls():
    return (v.cdist(["abc"] * 100, ["abd"] * 100, "ratio", None)[1:],
            v.extract("abc", ["abd", "abc"] * 50, "ratio", None, limit=1))
results = [calls()]
third = threading.Thread(target=lambda: results.append(calls()))
third.start()
third.join()
print(results, flush=True)
"""
CALLS_ANSWERED = "[((100, 100), [('abc', 100.0, 1)]), ((100, 100), [('abc', 100.0, 1)])]\n"

EARLY_RUNS = {
    "on another thread": "t = threading.Thread(target=atexit._run_exitfuncs); t.start(); t.join()",
    "on the calling thread": "atexit._run_exitfuncs()",
}


@pytest.mark.parametrize("run", EARLY_RUNS.values(), ids=EARLY_RUNS)
def test_calls_answer_after_the_exit_callbacks_ran_early(run):
    child = start_child(EARLY_RUN.format(run=run))
    try:
        out, err = child.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        child.kill()
        child.communicate()
        pytest.fail("a call hung after an early run of the exit callbacks")
    assert (child.returncode, out, err) == (0, CALLS_ANSWERED, "")


# Runs argv[1], the exit callbacks from C (no Python frame under them, as at the interpreter's end),
# then argv[2], and ends the interpreter.
EARLY_RUN_FROM_C = r"""
#include <Python.h>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    Py_Initialize();
    int failed = PyRun_SimpleString(argv[1]) != 0;
    PyObject* atexit = PyImport_ImportModule("atexit");
    PyObject* done = atexit == NULL ? NULL : PyObject_CallMethod(atexit, "_run_exitfuncs", NULL);
    if (done == NULL) {
        PyErr_Print();
        failed = 1;
    }
    Py_XDECREF(done);
    Py_XDECREF(atexit);
    failed = failed || PyRun_SimpleString(argv[2]) != 0;
    if (Py_FinalizeEx() < 0) return 3;
    return failed;
}
"""

# After the early run, the calls answer on both threads; then daemon threads are inside long calls
# when the interpreter ends, which must still end cleanly.
AFTER_THE_EARLY_RUN = EARLY_RUN.format(run="") + """
import time
def loop():
    while True:
        v.cdist(["abcdefghij" * 3] * 300, ["abcdefghij" * 3] * 9_000, "ratio", None)
for _ in range(3):
    threading.Thread(target=loop, daemon=True).start()
time.sleep(0.05)
"""


@pytest.fixture(scope="module")
def early_run_from_c_program(tmp_path_factory):
    return build_embedding_program(tmp_path_factory.mktemp("early_run"), "early_run", EARLY_RUN_FROM_C)


def test_an_early_run_from_c_is_told_from_the_end_by_the_calls_after_it(early_run_from_c_program):
    try:
        proc = subprocess.run([str(early_run_from_c_program), "import velkarin", AFTER_THE_EARLY_RUN],
                              capture_output=True, text=True, timeout=60,
                              env=embedding_environment(early_run_from_c_program.parent))
    except subprocess.TimeoutExpired:
        pytest.fail("a call hung after an early run of the exit callbacks from C")
    assert (proc.returncode, proc.stdout, proc.stderr) == (0, CALLS_ANSWERED, ""), proc.stderr[-2000:]


# Daemon threads are inside long calls that release the lock, worker threads leave by `sys.exit`,
# and the main thread ends 10 ms after the calls start: the process's exit then tears the thread
# pool down, which must find no thread inside it (an abort in the pool's library otherwise). Only
# threads inside the module's calls are left running Python when the interpreter ends.
EXIT_WITH_WORK_IN_THE_POOL = """
import random, sys, threading, time
import velkarin as v
letters = random.Random({run}).choices("abcdefghijklmnopqrstuvwxyz", k=30 * 20_000)
texts = ["".join(letters[i:i + 30]) for i in range(0, len(letters), 30)]
started = threading.Event()
def loop(call):
    started.set()
    while True:
        call()
calls = [lambda: v.cdist(texts[:300], texts, "ratio", None),
         lambda: v.extract(texts[0], texts, "partial_ratio", None)]
for call in calls * 2:
    threading.Thread(target=loop, args=(call,), daemon=True).start()
for _ in range(4):
    threading.Thread(target=sys.exit, args=(0,)).start()
started.wait()
time.sleep(0.01)
"""

EXITS = 36


def exit_with_work_in_the_pool(run):
    child = start_child(EXIT_WITH_WORK_IN_THE_POOL.format(run=run))
    try:
        _, err = child.communicate(timeout=120)
    except subprocess.TimeoutExpired:
        child.kill()
        _, err = child.communicate()
        err += "\n(hung)"
    return child.returncode, err


def test_the_process_exits_without_a_thread_inside_the_pool():
    # A few at a time: the exits are independent, and each child's pool has the machine to itself
    # only in part, which varies the moments at which the exits meet the loops.
    with concurrent.futures.ThreadPoolExecutor(3) as pool:
        outcomes = list(pool.map(exit_with_work_in_the_pool, range(EXITS)))
    failed = [(returncode, err[-500:]) for returncode, err in outcomes if (returncode, err) != (0, "")]
    assert failed == []
