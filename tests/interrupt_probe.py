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

from thread_cpu import asleep, available, process_cpu_seconds, thread_cpu_seconds

TESTS = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(TESTS)

# The most CPU seconds a thread of the child may run from the signal to the KeyboardInterrupt: a
# call that asks for signals often enough answers within a small share of it.
RAISE_WORK = 0.5

# A call that sleeps instead of working or answering fails: no thread of the child may sleep through
# this many seconds, seen asleep at least SLEEP_SIGHTINGS times in a row. Load only keeps a working
# thread waiting to run, never asleep, so this is no bound on how busy the machine may be.
SLEEP_LIMIT = 1.0
SLEEP_SIGHTINGS = 100

# Past this many CPU seconds of one thread after the signal the call is not answering it: the probe
# stops waiting rather than watch it run on.
GIVE_UP_WORK = 20.0

if not available():
    pytest.skip("the probe reads threads' CPU time from Linux's /proc", allow_module_level=True)

# The child runs `setup`, which defines `long_call` and `small_call`, and answers `small_call` once.
# With `whole`, it then runs `long_call` to its end three times and reports the least CPU seconds its
# threads ran for it: a first call does more, and any call's CPU time varies with what its neighbours
# do to the caches, by a fifth and more. It then starts `long_call` `count` times, announcing each with the CPU seconds its threads have
# run so far (the parent may read the announcement late, and counts the call's work from there), and
# reports each thread's CPU time when the KeyboardInterrupt came (or that the call ran to its end),
# and last whether `small_call` answers as before.
CHILD = r"""
import json, sys
import velkarin as v
from thread_cpu import process_cpu_seconds, thread_cpu_seconds
{setup}
before = small_call()
if {whole}:
    works = []
    for _ in range(3):
        start = process_cpu_seconds()
        long_call()
        works.append(process_cpu_seconds() - start)
    print(json.dumps({{"whole": min(works)}}), flush=True)
for _ in range({count}):
    print(json.dumps({{"calling": process_cpu_seconds()}}), flush=True)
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


class Watch:
    """Watches a child between two lines of its output and fails it when all its threads sleep
    through SLEEP_LIMIT, or when a thread runs GIVE_UP_WORK CPU seconds past `since` (each thread's
    CPU seconds at the signal)."""

    def __init__(self, child, since=None):
        self.child, self.since = child, since
        self.asleep_from, self.sightings = None, 0

    def line_ready(self):
        """Whether the child has written its next line, after a short wait."""
        if select.select([self.child.stdout], [], [], 0.002)[0]:
            return True
        if asleep(self.child.pid):
            self.sightings += 1
            self.asleep_from = self.asleep_from or time.monotonic()
            assert self.sightings < SLEEP_SIGHTINGS or time.monotonic() - self.asleep_from < SLEEP_LIMIT, \
                "the child sleeps instead of working or answering the signal"
        else:
            self.asleep_from, self.sightings = None, 0
        if self.since is not None:
            ran = work_to_raise(self.since, thread_cpu_seconds(self.child.pid))
            assert ran < GIVE_UP_WORK, f"the child ran {ran} CPU seconds after the signal without answering it"
        return False

    def next_line(self):
        while not self.line_ready():
            pass
        return self.child.stdout.readline()


def signal_after_work(child, work):
    """Waits for the child to announce its long call and sends SIGINT once the child's threads have
    run `work` CPU seconds more. Returns each thread's CPU seconds just before the signal, or None
    when the child wrote its next line first (the call ended without the signal)."""
    line = child.stdout.readline()
    assert line.startswith('{"calling"'), line + child.stderr.read()
    start = json.loads(line)["calling"]
    watch = Watch(child)
    while process_cpu_seconds(child.pid) - start < work:
        # The child writes nothing while the call runs: a readable pipe means the call has ended.
        if watch.line_ready():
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
        report = json.loads(Watch(child, sent).next_line())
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
    """Runs `setup` in a child, has it run its long call to the end (the least CPU seconds of three
    such calls are the call's whole work), then starts it again once per fraction and sends SIGINT once that fraction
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
