"""cdist's scaling with the number of cores: 2,000 x 2,000 texts of 70-100 characters.

    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release && ninja -C build
    PYTHONPATH=build python bench/bench_cdist.py
    python bench/bench_cdist.py --builds build /path/to/other/build --rounds 12

Every measurement runs in a child process (two builds of the extension cannot load in one process),
pinned with `taskset` to one core, to four, or left on every core (oneTBB follows the affinity mask,
so the pool gets that many threads). The children of the builds and core counts alternate round by
round, so that load from other processes falls on all of them alike. A child times `--repeat`
calls of each scorer and of the same matrix of empty strings (the serial building of the result
list); "scoring" is a call less the child's fastest empty call. Reported per build, cores and
scorer: the minimum and the median of scoring over every call, the CPU time of the process per call
(every thread's, from time.process_time: threads of a busy machine waiting for a core add no CPU
time, so CPU against wall separates our own cost from the machine's load), and the speed-up of the
minimum over one core's. On one core `wratio` and `token_sort_ratio` take tens of seconds a call:
`--kinds ratio` for a quick run.
"""

import argparse
import json
import os
import random
import statistics
import subprocess
import sys
import time

WORDS = ("new york city san francisco los angeles market street north south east west park lake hill "
         "river bridge station square avenue garden tower harbour").split()
CORE_SETS = {"1": "0", "4": "0-3"}


def make_texts(rng, count, shortest=70, longest=100):
    """Words of a small vocabulary with a typo in half of them, cut to a length in [shortest, longest]."""
    out = []
    for _ in range(count):
        length = rng.randint(shortest, longest)
        words = []
        while sum(len(w) + 1 for w in words) <= length:
            words.append(rng.choice(WORDS))
        text = " ".join(words)[:length]
        if rng.random() < 0.5:
            k = rng.randrange(len(text))
            text = text[:k] + rng.choice("xyz") + text[k + 1 :]
        out.append(text)
    return out


def timed(fn):
    wall, cpu = time.perf_counter(), time.process_time()
    fn()
    return time.perf_counter() - wall, time.process_time() - cpu


def child(args):
    import _velkarin as v

    rng = random.Random(11)
    side = make_texts(rng, args.side)
    empty = [""] * args.side
    out = {"empty": [], **{kind: [] for kind in args.kinds}}
    for _ in range(args.repeat):
        out["empty"].append(timed(lambda: v.cdist(empty, empty, "ratio", None)))
        for kind in args.kinds:
            out[kind].append(timed(lambda: v.cdist(side, side, kind, None)))
    print(json.dumps(out))


def run_child(args, build, cores):
    command = [sys.executable, __file__, "--child", "--side", str(args.side), "--repeat", str(args.repeat),
               "--kinds", *args.kinds]
    if cores in CORE_SETS:
        command = ["taskset", "-c", CORE_SETS[cores]] + command
    env = dict(os.environ)
    if build is not None:
        env["PYTHONPATH"] = os.path.abspath(build)
    return json.loads(subprocess.run(command, check=True, capture_output=True, text=True, env=env).stdout)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--child", action="store_true")
    parser.add_argument("--builds", nargs="*", default=[None],
                        help="directories holding _velkarin (default: the PYTHONPATH as it is)")
    parser.add_argument("--cores", nargs="*", default=["1", "4", "all"], choices=["1", "4", "all"])
    parser.add_argument("--kinds", nargs="*", default=["ratio", "token_sort_ratio", "wratio"])
    parser.add_argument("--side", type=int, default=2_000)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--rounds", type=int, default=4)
    args = parser.parse_args()
    if args.child:
        child(args)
        return

    samples = {}  # (build, cores, kind) -> [(scoring wall, call cpu)]
    for round_index in range(args.rounds):
        # Each round starts with another build, so that neither is always measured first.
        shift = round_index % len(args.builds)
        builds = args.builds[shift:] + args.builds[:shift]
        for cores in args.cores:
            for build in builds:
                result = run_child(args, build, cores)
                empty = min(wall for wall, _ in result["empty"])
                for kind in args.kinds:
                    samples.setdefault((build, cores, kind), []).extend(
                        (wall - empty, cpu) for wall, cpu in result[kind])
        print(f"round {round_index + 1} of {args.rounds} done", file=sys.stderr)

    print(f"cdist {args.side} x {args.side}, texts of 70-100 characters; {args.rounds} rounds x {args.repeat} calls; "
          f"{len(os.sched_getaffinity(0))} cores available")
    print(f"{'build':24} {'cores':>5} {'scorer':17} {'scoring min ms':>14} {'median ms':>10} {'cpu s/call':>10} "
          f"{'speed-up (min)':>14}")
    for build in args.builds:
        for kind in args.kinds:
            one = samples.get((build, "1", kind))
            for cores in args.cores:
                rows = samples[(build, cores, kind)]
                scoring = [wall for wall, _ in rows]
                cpu = statistics.median(c for _, c in rows)
                speed_up = f"{min(w for w, _ in one) / min(scoring):13.2f}x" if one else ""
                print(f"{str(build or 'PYTHONPATH'):24} {cores:>5} {kind:17} {min(scoring) * 1e3:14.1f} "
                      f"{statistics.median(scoring) * 1e3:10.1f} {cpu:10.3f} {speed_up:>14}")


if __name__ == "__main__":
    main()
