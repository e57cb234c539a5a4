"""Whether the interpreter lock is free while a native call runs."""

import sys
import threading
import time

# A switch interval far longer than any probed call: a thread waiting for the lock then gets it
# only when the running thread gives it up of its own accord.
PATIENCE_SECONDS = 30.0


def another_thread_runs_during(call, step=lambda: None):
    """True when a second thread runs Python code while `call` runs. The second thread steps
    and sleeps in a loop; the calling thread keeps the lock through Python code for the whole
    (long) switch interval, so a step can only happen while the call has released the lock.
    `step` is run by the second thread at each of its steps.

    A thread that waits for the lock asks the holder to hand it over once it has waited one switch
    interval, and the holder does so at its next Python instruction: right after a call that never
    released the lock, before its steps are counted. The interval is therefore long before the
    second thread first waits, and no other Python thread is running that could still wait with a
    shorter one."""
    assert threading.active_count() == 1, f"other Python threads run: {threading.enumerate()}"
    steps = [0]
    stop = threading.Event()

    def other():
        while not stop.is_set():
            step()
            steps[0] += 1
            time.sleep(0.0005)

    interval = sys.getswitchinterval()
    sys.setswitchinterval(PATIENCE_SECONDS)
    thread = threading.Thread(target=other)
    try:
        thread.start()
        # The second thread is stepping before the call starts (a call that releases the lock
        # finds it ready to run), and the steps so far do not count.
        while steps[0] < 3:
            assert thread.is_alive(), "the second thread stopped before the call"
            time.sleep(0.001)
        before = steps[0]
        call()
        during = steps[0] - before
    finally:
        stop.set()
        if thread.is_alive():
            thread.join()
        sys.setswitchinterval(interval)
    return during > 0
