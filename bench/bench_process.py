"""Throughput of extract (one query against 100,000 choices) and cdist (2,000 x 2,000) with the
scorers ratio, wratio and token_set_ratio, on one core and on all cores.

    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release && ninja -C build
    PYTHONPATH=build:python python bench/bench_process.py

The script runs its measurements twice in child processes: once under `taskset -c 0` (the thread
pool follows the affinity mask, so it gets one worker) and once on every core, and prints both
with the speed-up. Baselines in the same run: a Python loop calling our own fuzz_* function per
pair, and difflib.SequenceMatcher(None, a, b).ratio() per pair (on a sample, scaled to the same
number of pairs). For cdist the serial building of the result list is measured with a call of the
same shape on empty strings; "scoring" is the whole call minus that.
"""

import argparse
import difflib
import json
import os
import random
import shutil
import subprocess
import sys
import time

import _velkarin as v

KINDS = ["ratio", "wratio", "token_set_ratio"]
WORDS = "new york city san francisco los angeles market street north south east west park lake hill".split()


def make_texts(rng, count):
    out = []
    for _ in range(count):
        words = [rng.choice(WORDS) for _ in range(rng.randint(2, 6))]
        text = " ".join(words)
        if rng.random() < 0.5:
            k = rng.randrange(len(text))
            text = text[:k] + rng.choice("xyz") + text[k + 1 :]
        out.append(text)
    return out


def best_of(fn, repeat):
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def measure(args):
    rng = random.Random(7)
    query = "new york city park"
    choices = make_texts(rng, args.choices)
    side = make_texts(rng, args.side)
    empty = [""] * args.side
    result = {}
    for kind in KINDS:
        result[f"extract {kind}"] = best_of(lambda: v.extract(query, choices, kind, None, limit=5), args.repeat)
        result[f"cdist {kind}"] = best_of(lambda: v.cdist(side, side, kind, None), 1)
    result["cdist empty"] = best_of(lambda: v.cdist(empty, empty, "ratio", None), args.repeat)
    return result


def baselines(args):
    rng = random.Random(7)
    query = "new york city park"
    choices = make_texts(rng, args.choices)
    side = make_texts(rng, args.side)
    out = {}
    sample = choices[: args.choices // 10]
    for kind in KINDS:
        f = getattr(v, "fuzz_" + kind)
        t = best_of(lambda: sorted(((f(query, c), i) for i, c in enumerate(sample)), reverse=True)[:5], 1)
        out[f"python loop extract {kind}"] = t * len(choices) / len(sample)
        rows = side[: max(1, args.side // 20)]
        t = best_of(lambda: [f(q, c) for q in rows for c in side], 1)
        out[f"python loop cdist {kind}"] = t * len(side) / len(rows)
    pairs = [(query, c) for c in choices[:2000]]
    t = best_of(lambda: [difflib.SequenceMatcher(None, a, b).ratio() for a, b in pairs], 1)
    out["difflib per pair"] = t / len(pairs)
    return out


def run_child(args, pin):
    command = [sys.executable, __file__, "--child", "--choices", str(args.choices), "--side", str(args.side),
               "--repeat", str(args.repeat)]
    if pin:
        if not shutil.which("taskset"):
            return None
        command = ["taskset", "-c", "0"] + command
    output = subprocess.run(command, check=True, capture_output=True, text=True, env=os.environ).stdout
    return json.loads(output)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--child", action="store_true")
    parser.add_argument("--choices", type=int, default=100_000)
    parser.add_argument("--side", type=int, default=2_000)
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    if args.child:
        print(json.dumps(measure(args)))
        return

    cores = len(os.sched_getaffinity(0))
    one = run_child(args, pin=True)
    full = run_child(args, pin=False)
    base = baselines(args)
    cells = args.side * args.side
    print(f"{cores} cores available; extract: 1 query x {args.choices} choices, cdist: {args.side} x {args.side}")
    print(f"{'call':28} {'1 core s':>9} {'all s':>9} {'speed-up':>9} {'python loop s':>14} {'vs loop':>8}")
    for kind in KINDS:
        key = f"extract {kind}"
        loop = base[f"python loop extract {kind}"]
        print(f"{key:28} {one[key]:9.4f} {full[key]:9.4f} {one[key] / full[key]:8.2f}x {loop:14.3f} {loop / full[key]:7.1f}x")
    build_one, build_full = one["cdist empty"], full["cdist empty"]
    print(f"cdist result list of {cells} floats (empty strings): 1 core {build_one:.3f} s, all {build_full:.3f} s")
    for kind in KINDS:
        key = f"cdist {kind}"
        loop = base[f"python loop cdist {kind}"]
        scoring_one, scoring_full = one[key] - build_one, full[key] - build_full
        print(f"{key:28} {one[key]:9.3f} {full[key]:9.3f} {one[key] / full[key]:8.2f}x {loop:14.2f} {loop / full[key]:7.1f}x"
              f"   scoring {scoring_one:.3f} -> {scoring_full:.3f} s ({scoring_one / scoring_full:.2f}x),"
              f" {cells / full[key] / 1e6:.1f} M cells/s")
    difflib_pair = base["difflib per pair"]
    print(f"difflib: {difflib_pair * 1e6:.1f} us per pair: extract {difflib_pair * args.choices:.2f} s, "
          f"cdist {difflib_pair * cells:.1f} s")


if __name__ == "__main__":
    main()
