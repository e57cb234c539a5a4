"""Counts how processes end when they exit with work inside the module's calls: daemon threads loop
over `cdist` (300 x 20,000 texts of 30 letters, the lock released) and a BM25 `get_top_n` over
30,000 documents (the lock held), worker threads leave by `sys.exit`, and the main thread ends 10 ms
after the calls start. Prints the exit statuses and their counts, with the end of one stderr per
kind; a negative status is the signal that ended the process (-6 an abort, -11 a crash).

    python bench/bench_exit_aborts.py [--runs 300] [--parallel 6] [--python PATH] [--sanitizer]

Run it with PYTHONPATH naming the build to measure, beside other busy processes: the aborts it
looks for are rare and depend on the moment the exit meets the calls. A crash in CPython's own
`take_gil` (a daemon thread running Python code when 3.10 finalizes) is CPython's, not the module's;
`ulimit -c unlimited` and a debugger tell them apart.
"""

import argparse
import collections
import concurrent.futures
import os
import subprocess
import sys

CHILD = """
import random, sys, threading, time
import velkarin as v
rng = random.Random(7)
texts = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(30)) for _ in range(20000)]
docs = [" ".join("w%d" % rng.randrange(3000) for _ in range(30)) for _ in range(30000)]
index = v.BM25Index(docs)
query = " ".join("w%d" % k for k in range(0, 3000, 7))
started = threading.Event()
def cdist():
    started.set()
    while True:
        v.cdist(texts[:300], texts, "ratio", None)
def top():
    started.set()
    while True:
        index.get_top_n(query, n=10)
for target in (cdist, cdist, top):
    threading.Thread(target=target, daemon=True).start()
for _ in range(4):
    threading.Thread(target=sys.exit, args=(0,)).start()
started.wait()
time.sleep(0.01)
"""


def sanitizer_environment():
    def runtime(name):
        return subprocess.run(["g++", f"-print-file-name={name}"], capture_output=True, text=True).stdout.strip()
    return {"LD_PRELOAD": runtime("libasan.so") + ":" + runtime("libubsan.so"),
            "ASAN_OPTIONS": "detect_leaks=0:abort_on_error=1:allocator_may_return_null=1",
            "UBSAN_OPTIONS": "halt_on_error=1:print_stacktrace=1"}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=300)
    parser.add_argument("--parallel", type=int, default=6)
    parser.add_argument("--python", default=sys.executable)
    parser.add_argument("--sanitizer", action="store_true", help="preload the sanitizers' runtimes")
    args = parser.parse_args()
    env = dict(os.environ, **(sanitizer_environment() if args.sanitizer else {}))

    def one(_):
        try:
            proc = subprocess.run([args.python, "-c", CHILD], capture_output=True, text=True, env=env, timeout=300)
            return proc.returncode, proc.stderr[-300:]
        except subprocess.TimeoutExpired:
            return "hung", ""

    counts = collections.Counter()
    samples = {}
    with concurrent.futures.ThreadPoolExecutor(args.parallel) as pool:
        for status, err in pool.map(one, range(args.runs)):
            counts[status] += 1
            if status != 0:
                samples.setdefault(status, err)
    print(dict(counts))
    for status, err in samples.items():
        print(status, err)


if __name__ == "__main__":
    main()
