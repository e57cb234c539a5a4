"""Runs a call that re-enters the library from Python code, level after level, in a child process
whose calling thread has a 4 MiB stack, and reports how the chain ended."""

import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

CHILD = r"""
import threading
import velkarin as v
threading.stack_size(4 * 1024 * 1024)
{code}
outcome = []
def run():
    try:
        call()
        outcome.append("returned")
    except BaseException as error:
        outcome.append(type(error).__name__ + ": " + str(error))
thread = threading.Thread(target=run)
thread.start()
thread.join()
print(outcome[0])
"""


def reentry_outcome(code):
    """`code` defines `call`. Returns the child's last line: "returned" or "{exception}: {message}";
    a child that dies (a stack overflow) fails the assertion with its exit status."""
    env = dict(os.environ)
    paths = [p for p in env.get("PYTHONPATH", "").split(os.pathsep) if p]
    env["PYTHONPATH"] = os.pathsep.join(paths + [os.path.join(ROOT, "python")])
    done = subprocess.run([sys.executable, "-c", CHILD.format(code=code)], capture_output=True, text=True,
                          env=env, timeout=600)
    assert done.returncode == 0, (done.returncode, done.stderr[-2000:])
    return done.stdout.strip().splitlines()[-1]
