"""The CPU time each thread of a process has run, from Linux's /proc: work done, which the load of
the machine does not stretch as it stretches the seconds on a clock."""

import os


def thread_cpu_seconds(pid="self"):
    """{thread id: seconds that thread has run} for the live threads of process `pid`."""
    seconds = {}
    folder = f"/proc/{pid}/task"
    for tid in os.listdir(folder):
        try:
            with open(f"{folder}/{tid}/schedstat") as file:
                seconds[tid] = int(file.read().split()[0]) / 1e9
        except (FileNotFoundError, ProcessLookupError):  # a thread that ended meanwhile
            pass
    return seconds


def process_cpu_seconds(pid="self"):
    """Seconds the live threads of process `pid` have run, added up."""
    return sum(thread_cpu_seconds(pid).values())


def available():
    return os.path.exists("/proc/self/task/%d/schedstat" % os.getpid())


def asleep(pid):
    """Whether no thread of process `pid` is running or ready to run. A busy machine keeps a thread
    that has work ready to run; only a thread that waits for something else sleeps."""
    folder = f"/proc/{pid}/task"
    for tid in os.listdir(folder):
        try:
            with open(f"{folder}/{tid}/stat") as file:
                state = file.read().rsplit(")", 1)[1].split()[0]
        except (FileNotFoundError, ProcessLookupError):  # a thread that ended meanwhile
            continue
        if state == "R":
            return False
    return True
