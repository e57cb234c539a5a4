"""Sends SIGINT to a child process during a long native call and reports what the call did: once,
or at several points spread over the call.

The signal comes from this (parent) process, as a terminal's Ctrl-C does: a thread of the child
would wait for the interpreter lock, which several of the probed calls hold throughout.
"""

import contextlib
import json
import os
import signal
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The child runs `setup`, which defines `long_call` and `small_call`; it answers `small_call` once,
# announces the long call, and reports when the KeyboardInterrupt arrived and whether `small_call`
# answers as before.
CHILD = r"""
import json, sys, time
import velkarin as v
{setup}
before = small_call()
print("calling", flush=True)
try:
    long_call()
    report = {{"raised_at": None}}
except KeyboardInterrupt:
    report = {{"raised_at": time.monotonic()}}
after = small_call()
report["same_after"] = after == before
report["after"] = repr(after)[:200]
print(json.dumps(report), flush=True)
"""


def start_child(source):
    """Starts `source` in a new interpreter that imports this checkout's package and answers SIGINT
    as a terminal's Ctrl-C. A runner started in the background hands its children SIGINT ignored,
    which the interpreter then keeps."""
    env = dict(os.environ)
    paths = [p for p in env.get("PYTHONPATH", "").split(os.pathsep) if p]
    env["PYTHONPATH"] = os.pathsep.join(paths + [os.path.join(ROOT, "python")])
    return subprocess.Popen([sys.executable, "-c", source], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, env=env, preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))


@contextlib.contextmanager
def running(source):
    """A child running `source`, killed on the way out should it still run."""
    child = start_child(source)
    try:
        yield child
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()


def signal_when_called(child, delay):
    """Waits for the child to announce its long call, sends SIGINT `delay` seconds later and
    returns the moment it did."""
    line = child.stdout.readline()
    assert line == "calling\n", line + child.stderr.read()
    time.sleep(delay)
    sent = time.monotonic()
    child.send_signal(signal.SIGINT)
    return sent


def output_at_end(child, timeout):
    """The rest of the child's output, once it has ended well."""
    out, err = child.communicate(timeout=timeout)
    assert child.returncode == 0, err
    return out


def interrupt_during(setup, delay=0.5, timeout=600):
    """Runs `setup` in a child, sends SIGINT `delay` seconds into its long call and returns
    (seconds from the signal to the KeyboardInterrupt or None when the call ended without one,
    whether the small call answered as before, the child's report)."""
    with running(CHILD.format(setup=setup)) as child:
        sent = signal_when_called(child, delay)
        report = json.loads(output_at_end(child, timeout))
    latency = None if report["raised_at"] is None else report["raised_at"] - sent
    return latency, report["same_after"], report


# The same for several signals: the child times `long_call` once, then starts it again for each
# signal and reports when the KeyboardInterrupt came (or that none came within ten seconds of the
# call's end), and last whether `small_call` answers as before.
CHILD_ACROSS = r"""
import json, sys, time
import velkarin as v
{setup}
before = small_call()
start = time.monotonic()
long_call()
print(json.dumps({{"whole": time.monotonic() - start}}), flush=True)
for _ in range({count}):
    print("calling", flush=True)
    report = {{"raised_at": None, "ran_to_end": False}}
    try:
        long_call()
        report["ran_to_end"] = True
        ended = time.monotonic()
        while time.monotonic() < ended + 10:
            time.sleep(0.001)
    except KeyboardInterrupt:
        report["raised_at"] = time.monotonic()
    print(json.dumps(report), flush=True)
after = small_call()
print(json.dumps({{"same_after": after == before, "after": repr(after)[:200]}}), flush=True)
"""


def interrupt_across(setup, fractions, timeout=600):
    """Runs `setup` in a child, times its long call, then starts it again once per fraction and
    sends SIGINT that fraction of the timed call into it. Returns (the timed call's seconds, per
    fraction the seconds from the signal to the KeyboardInterrupt or None when none came, whether
    the small call answered as before, the child's reports)."""
    reports = []
    latencies = []
    with running(CHILD_ACROSS.format(setup=setup, count=len(fractions))) as child:
        first = child.stdout.readline()
        assert first.startswith("{"), first + child.stderr.read()
        whole = json.loads(first)["whole"]
        for fraction in fractions:
            sent = signal_when_called(child, whole * fraction)
            report = json.loads(child.stdout.readline())
            reports.append(report)
            latencies.append(None if report["raised_at"] is None else report["raised_at"] - sent)
        # Read as the lines before it: the reads of those may already hold it.
        final = json.loads(child.stdout.readline())
        output_at_end(child, timeout)
    reports.append(final)
    return whole, latencies, final["same_after"], reports
