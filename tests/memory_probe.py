"""Runs one call in a fresh interpreter and reports its result and how far the peak resident memory
rose over the inputs, under a 1 GB address-space limit.

Under the address sanitizer the limit cannot be set (its shadow memory alone reserves terabytes of
address space) and its own allocator's overhead hides the figure, so callers run smaller inputs
there and check only the result.
"""
import json
import os
import subprocess
import sys
import textwrap


def _sanitizer_loaded():
    try:
        with open("/proc/self/maps") as maps:
            return "libasan" in maps.read()
    except OSError:
        return False


UNDER_SANITIZER = _sanitizer_loaded() or os.environ.get("HYPOTHESIS_PROFILE") == "sanitize"
ADDRESS_LIMIT = 1 << 30


def run_measured(setup, call):
    """Executes `setup`, then evaluates `call`; returns (result, peak growth in MB)."""
    limit = 0 if UNDER_SANITIZER else ADDRESS_LIMIT
    script = textwrap.dedent(
        f"""
        import json, resource
        if {limit}:
            resource.setrlimit(resource.RLIMIT_AS, ({limit}, {limit}))
        import _velkarin as v
        """
    ) + textwrap.dedent(setup) + textwrap.dedent(
        f"""
        before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        result = {call}
        after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        print(json.dumps([result, (after - before) / 1024]))
        """
    )
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr[-2000:]
    result, growth = json.loads(done.stdout)
    return result, growth
