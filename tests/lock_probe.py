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
    `step` is run by the second thread at each of its steps."""
    steps = [0]
    stop = threading.Event()

    def other():
        while not stop.is_set():
            step()
            steps[0] += 1
            time.sleep(0.0005)

    interval = sys.getswitchinterval()
    thread = threading.Thread(target=other)
    thread.start()
    time.sleep(0.01)
    sys.setswitchinterval(PATIENCE_SECONDS)
    try:
        before = steps[0]
        call()
        during = steps[0] - before
    finally:
        sys.setswitchinterval(interval)
        stop.set()
        thread.join()
    return during > 0
