"""The interpreter ends while other threads are inside long calls: the process exits cleanly, with
no abort and no core dump, whatever those threads were doing."""

import os
import signal
import time

import pytest

from interrupt_probe import start_child

# Each call runs on the pool with the lock released for a good part of a second.
CALLS = {
    "extract": 'v.extract("abcdef", ["abcdefghij" * 3] * 100_000, "partial_ratio", None)',
    "cdist": 'v.cdist(["abcdefghij" * 3] * 300, ["abcdefghij" * 3] * 9_000, "ratio", None)',
}

# Threads loop over the calls; once the first call is under way the main thread waits `delay` and
# ends, so the interpreter finalizes at varying points of the calls.
CHILD = """
import sys, threading, time
import velkarin as v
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


def child_source(daemon, delay):
    calls = ", ".join(f"lambda: {code}" for code in CALLS.values())
    return CHILD.format(calls=calls, daemon=daemon, delay=delay)


def run_child(source, interrupt_every=None):
    child = start_child(source)
    try:
        line = child.stdout.readline()
        assert line == "inside\n", line + child.stderr.read()
        # Ctrl-C as a user presses it: again and again until the process has ended.
        while interrupt_every is not None and child.poll() is None:
            time.sleep(interrupt_every)
            child.send_signal(signal.SIGINT)
        _, err = child.communicate(timeout=60)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    return child.returncode, err


def assert_clean(returncode, err, allowed):
    assert "terminate called" not in err and "FATAL" not in err, err
    assert returncode in allowed, (returncode, err[-2000:])


RUNS = 20


def test_interpreter_ends_while_daemon_threads_are_inside_calls():
    for run in range(RUNS):
        returncode, err = run_child(child_source(daemon=True, delay=0.01 * (run % 10)))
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
