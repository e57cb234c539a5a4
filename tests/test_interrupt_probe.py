"""The interrupt probe's own verdicts: counting CPU time must not let a call through that sleeps
instead of answering Ctrl-C, nor one that runs on without answering it."""

import pytest

from interrupt_probe import RAISE_WORK, interrupt_during

# Calls in plain Python that each answer SIGINT in a way the library must not: `long_call` works a
# few CPU seconds with `answer` as the SIGINT handler.
CALL = """
import signal, time
{answer}
def long_call():
    signal.signal(signal.SIGINT, answer)
    try:
        start = time.process_time()
        while time.process_time() - start < 3:
            pass
    finally:
        signal.signal(signal.SIGINT, signal.default_int_handler)
small_call = lambda: 1
"""

SLEEPS_THEN_RAISES = """
def answer(*_):
    time.sleep(3)
    raise KeyboardInterrupt
"""

IGNORES = """
def answer(*_):
    pass
"""

WORKS_THEN_RAISES = """
def answer(*_):
    start = time.process_time()
    while time.process_time() - start < 1:
        pass
    raise KeyboardInterrupt
"""

RAISES = """
def answer(*_):
    raise KeyboardInterrupt
"""


@pytest.mark.parametrize("answer, failure", [
    pytest.param(SLEEPS_THEN_RAISES, "sleeps instead of working or answering", id="sleeps, then raises"),
])
def test_a_call_that_sleeps_instead_of_answering_fails(answer, failure):
    with pytest.raises(AssertionError, match=failure):
        interrupt_during(CALL.format(answer=answer))


@pytest.mark.parametrize("answer, answered_within_bound", [
    pytest.param(RAISES, True, id="raises at once"),
    pytest.param(IGNORES, None, id="ignores the signal"),
    pytest.param(WORKS_THEN_RAISES, False, id="works a second, then raises"),
])
def test_the_work_to_raise_tells_a_prompt_answer_from_a_late_or_missing_one(answer, answered_within_bound):
    work, same_after, report = interrupt_during(CALL.format(answer=answer))
    assert (None if work is None else work < RAISE_WORK) == answered_within_bound, (work, report)
    assert same_after, report
