"""The fuzz campaign script: a planted crash, hang or internal error fails the run with the seed and
the call to replay, and a clean run reports its number of calls."""
import os
import subprocess
import sys
from pathlib import Path

import pytest

SCRIPT = Path(__file__).resolve().parent.parent / "scripts" / "fuzz_calls.py"


def campaign(seconds, planted=""):
    env = dict(os.environ)
    if planted:
        # Planted before the first library call, so a slow build cannot be taken for the hang.
        env.update(VELKARIN_FUZZ_SELF_TEST=planted)
    if planted.startswith("hang"):
        # A short watchdog keeps the planted hang short. Only there: the watchdog counts seconds,
        # and a worker that starts slowly on a busy machine must not be taken for a hang before
        # its planted crash.
        env.update(VELKARIN_FUZZ_WATCHDOG="3")
    return subprocess.run([sys.executable, str(SCRIPT), "--seconds", str(seconds), "--seed", "11"],
                          capture_output=True, text=True, env=env, timeout=300)


@pytest.mark.parametrize("fault, verdict", [("crash", "crash (exit status -6)"), ("hang", "hang"), ("internal", "finding")])
def test_a_planted_fault_fails_the_run_and_names_the_call(fault, verdict):
    run = campaign(60, f"{fault}:0")
    assert run.returncode == 1
    assert f"fuzz: {verdict} at call 0 of seed 11" in run.stdout
    assert "replay: python3 scripts/fuzz_calls.py --seed 11 --call 0" in run.stdout
    if fault == "internal":
        assert "internal error" in run.stdout


def test_a_clean_run_reports_its_calls():
    run = campaign(2)
    assert run.returncode == 0, run.stdout[-3000:]
    assert "no finding" in run.stdout and ", seed 11, " in run.stdout
