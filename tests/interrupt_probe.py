"""Sends SIGINT to a child process during a long native call and reports what the call did: once,
or at several points spread over the call.

The signal comes from this (parent) process, as a terminal's Ctrl-C does: a thread of the child
would wait for the interpreter lock, which several of the probed calls hold throughout.

Points and delays are CPU time of the child, not seconds on a clock, so that a busy machine moves
neither: the signal goes once the child's threads have run a given amount of the call (the parent
watches their CPU time), and the answer's delay is the most CPU time any one thread of the child ran
between the signal and the KeyboardInterrupt. A child that waits for its turn on a loaded machine
does no work, and the same call does about the same work however long it has to wait.
"""

import contextlib
import json
import os
import select
import signal
import subprocess
import sys
import time

import pytest

from thread_cpu import available, process_cpu_seconds, thread_cpu_seconds

TESTS = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(TESTS)

# The most CPU seconds a thread of the child may run from the signal to the KeyboardInterrupt: a
# call that asks for signals often enough answers within a small share of it.
RAISE_WORK = 0.5

if not available():
    pytest.skip("the probe reads threads' CPU time from Linux's /proc", allow_module_level=True)

# The child runs `setup`, which defines `long_call` and `small_call`, and answers `small_call` once.
# With `whole`, it then runs `long_call` to its end and reports the CPU seconds its threads ran for
# it. It then starts `long_call` `count` times, announcing each, and reports each thread's CPU time
# when the KeyboardInterrupt came (or that the call ran to its end), and last whether `small_call`
# answers as before.
CHILD = r"""
import json, sys
import velkarin as v
from thread_cpu import process_cpu_seconds, thread_cpu_seconds
{setup}
before = small_call()
if {whole}:
    start = process_cpu_seconds()
    long_call()
    print(json.dumps({{"whole": process_cpu_seconds() - start}}), flush=True)
for _ in range({count}):
    print("calling", flush=True)
    try:
        long_call()
        report = {{"cpu_at_raise": None}}
    except KeyboardInterrupt:
        report = {{"cpu_at_raise": thread_cpu_seconds()}}
    print(json.dumps(report), flush=True)
after = small_call()
print(json.dumps({{"same_after": after == before, "after": repr(after)[:200]}}), flush=True)
"""


def start_child(source):
    """Starts `source` in a new interpreter that imports this checkout's package (and the tests'
    helpers) and answers SIGINT as a terminal's Ctrl-C. A runner started in the background hands its
    children SIGINT ignored, which the interpreter then keeps."""
    env = dict(os.environ)
    paths = [p for p in env.get("PYTHONPATH", "").split(os.pathsep) if p]
    env["PYTHONPATH"] = os.pathsep.join(paths + [os.path.join(ROOT, "python"), TESTS])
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


def signal_after_work(child, work):
    """Waits for the child to announce its long call and sends SIGINT once the child's threads have
    run `work` CPU seconds more. Returns each thread's CPU seconds just before the signal, or None
    when the child wrote its next line first (the call ended without the signal)."""
    line = child.stdout.readline()
    assert line == "calling\n", line + child.stderr.read()
    start = process_cpu_seconds(child.pid)
    while process_cpu_seconds(child.pid) - start < work:
        # The child writes nothing while the call runs: a readable pipe means the call has ended.
        if select.select([child.stdout], [], [], 0.002)[0]:
            return None
    sent = thread_cpu_seconds(child.pid)
    child.send_signal(signal.SIGINT)
    return sent


def work_to_raise(sent, cpu_at_raise):
    """The most CPU seconds any one thread of the child ran from the signal to the
    KeyboardInterrupt, or None when none came."""
    if sent is None or cpu_at_raise is None:
        return None
    return max(seconds - sent.get(tid, 0.0) for tid, seconds in cpu_at_raise.items())


def interrupted_calls(child, works):
    """Signals the child's announced calls one by one, each once it has run the next of `works` CPU
    seconds. Returns per call the CPU seconds from the signal to the KeyboardInterrupt (see
    `work_to_raise`) or None when the call ended without one, and the child's reports."""
    delays, reports = [], []
    for work in works:
        sent = signal_after_work(child, work)
        report = json.loads(child.stdout.readline())
        delays.append(work_to_raise(sent, report.pop("cpu_at_raise")))
        reports.append(dict(report, work=work, signalled=sent is not None))
    # Read as the lines before it: the reads of those may already hold it.
    reports.append(json.loads(child.stdout.readline()))
    return delays, reports


def output_at_end(child, timeout):
    """The rest of the child's output, once it has ended well."""
    out, err = child.communicate(timeout=timeout)
    assert child.returncode == 0, err
    return out


def interrupt_during(setup, work=0.1, timeout=600):
    """Runs `setup` in a child, sends SIGINT once its long call has run `work` CPU seconds and
    returns (the CPU seconds from the signal to the KeyboardInterrupt, see `work_to_raise`, or None
    when the call ended without one; whether the small call answered as before; the child's
    reports)."""
    with running(CHILD.format(setup=setup, whole=False, count=1)) as child:
        (delay,), reports = interrupted_calls(child, [work])
        output_at_end(child, timeout)
    return delay, reports[-1]["same_after"], reports


def interrupt_across(setup, fractions, timeout=600):
    """Runs `setup` in a child, has it run its long call once to the end (its CPU seconds are the
    call's whole work), then starts it again once per fraction and sends SIGINT once that fraction
    of the whole work is done: a point inside the call by construction. Returns (the whole work, per
    fraction the CPU seconds from the signal to the KeyboardInterrupt or None when none came,
    whether the small call answered as before, the child's reports)."""
    with running(CHILD.format(setup=setup, whole=True, count=len(fractions))) as child:
        first = child.stdout.readline()
        assert first.startswith("{"), first + child.stderr.read()
        whole = json.loads(first)["whole"]
        delays, reports = interrupted_calls(child, [whole * fraction for fraction in fractions])
        output_at_end(child, timeout)
    return whole, delays, reports[-1]["same_after"], reports
