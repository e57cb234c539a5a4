"""Fuzz run over the JSON reader and the filter reader of HybridSearchIndex.

Random and mutated texts (deep nesting, huge numbers, invalid and lone-surrogate escapes, raw
control characters, filter trees in both forms) go through set_metadata_json and
evaluate_filter_mask. Every text must either read or raise ValueError with the documented prefix
and a position; a metadata text must read exactly when Python's strict reader (with our nesting,
surrogate and range limits) reads it. A crash, a hang past the budget or a sanitizer report
fails the run; any other failure prints the seed and the input.

    python3 scripts/fuzz_json.py [--seconds 60] [--seed N] [--build build-sanitize]

With --build, the module is taken from that build directory; for a sanitizer build the runtime
libraries are preloaded and the script runs itself again under them.
"""

import argparse
import json
import os
import random
import re
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# What the JSON reader must accept is the tests' reference, whatever folder the script runs from.
sys.path.insert(0, os.path.join(ROOT, "tests"))
from strict_json import strict_reader_accepts  # noqa: E402

METADATA_PREFIX = "Failed to parse metadata JSON: "
FILTER_PREFIX = "Failed to parse filter JSON: "
POSITION = re.compile(r" at line (\d+) column (\d+)$")


def sanitizer_environment(build):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([os.path.join(ROOT, build), os.path.join(ROOT, "python")])
    cache = os.path.join(ROOT, build, "CMakeCache.txt")
    sanitized = os.path.exists(cache) and "VELKARIN_SANITIZE:BOOL=ON" in open(cache).read()
    if sanitized:
        runtime = [
            subprocess.run(["g++", f"-print-file-name={lib}"], capture_output=True, text=True, check=True).stdout.strip()
            for lib in ("libasan.so", "libubsan.so")
        ]
        env["LD_PRELOAD"] = ":".join(runtime)
        env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=1:allocator_may_return_null=1"
        env["UBSAN_OPTIONS"] = "halt_on_error=1:print_stacktrace=1"
    env["VELKARIN_FUZZ_CHILD"] = "1"
    return env


# --- generators ----------------------------------------------------------------------------------

PIECES = ['"', "\\", "\\u", "\\ud800", "\\udc00", "\\ud83d\\ude00", "\\u00e9", "\\x", "{", "}", "[", "]", ":",
          ",", " ", "\n", "\t", "\r", "\x00", "\x01", "\x1f", "\x7f", "1", "-", "0", ".", "e", "E", "+", "true",
          "false", "null", "nul", "a", "é", "😀", "1e400", "1e-400", "9" * 40, "-0", "type", '"type"', '"exists"']

TAGS = ["comparison", "range", "exists", "is_null", "is_empty", "in", "contains", "starts_with", "not", "and", "or"]


def random_string(rng):
    alphabet = "abAZé😀 .\"\\\n\t\x01\u2028"
    return "".join(rng.choice(alphabet) for _ in range(rng.randint(0, 6)))


def random_number(rng):
    choice = rng.random()
    if choice < 0.3:
        return rng.randint(-(2**70), 2**70)
    if choice < 0.6:
        return rng.uniform(-1e6, 1e6)
    if choice < 0.8:
        return rng.choice([0, -0.0, 2**64 - 1, 2**64, -(2**63), -(2**63) - 1, 5e-324, 1.7976931348623157e308])
    return rng.random() * 10 ** rng.randint(-320, 308)


def random_value(rng, depth=0):
    choice = rng.random()
    if depth > 4 or choice < 0.5:
        return rng.choice([None, True, False, random_number(rng), random_string(rng)])
    if choice < 0.75:
        return [random_value(rng, depth + 1) for _ in range(rng.randint(0, 4))]
    return {random_string(rng): random_value(rng, depth + 1) for _ in range(rng.randint(0, 4))}


def random_filter(rng, depth=0):
    tag = rng.choice(TAGS[:8] if depth > 3 else TAGS)
    fields = {
        "comparison": [random_string(rng), rng.choice(["=", "!=", "<", ">", "<=", ">=", "=="]), random_value(rng)],
        "range": [random_string(rng), random_number(rng), random_number(rng)],
        "exists": [random_string(rng)],
        "is_null": [random_string(rng)],
        "is_empty": [random_string(rng)],
        "in": [random_string(rng), [random_value(rng) for _ in range(rng.randint(0, 3))]],
        "contains": [random_string(rng), random_string(rng)],
        "starts_with": [random_string(rng), random_string(rng)],
    }.get(tag)
    if fields is None:
        fields = [random_filter(rng, depth + 1) for _ in range(1 if tag == "not" else 2)]
    if rng.random() < 0.5:
        return [tag if depth == 0 or rng.random() < 0.7 else TAGS.index(tag)] + fields
    names = {"not": ["child"], "and": ["left", "right"], "or": ["left", "right"], "comparison": ["attribute", "op", "value"],
             "range": ["attribute", "low", "high"], "in": ["attribute", "values"], "contains": ["attribute", "value"],
             "starts_with": ["attribute", "value"]}.get(tag, ["attribute"])
    members = [("type", tag)] + list(zip(names, fields))
    rng.shuffle(members)
    return dict(members)


def mutate(text, rng):
    for _ in range(rng.randint(1, 4)):
        position = rng.randint(0, len(text))
        action = rng.random()
        if action < 0.3 and text:
            text = text[:position] + text[position + 1:]
        elif action < 0.7:
            text = text[:position] + rng.choice(PIECES) + text[position:]
        elif action < 0.85 and text:
            end = rng.randint(position, len(text))
            text = text[:end] + text[position:end] + text[end:]
        else:
            text = text[:position]
    return text


def deep_text(rng):
    depth = rng.randint(120, 135)
    opener, closer = rng.choice([("[", "]"), ('{"a":', "}"), ('["not",', "]")])
    inner = rng.choice(["1", '["exists","a"]', "", "[", "x"])
    return opener * depth + inner + closer * rng.randint(depth - 2, depth)


def huge_number(rng):
    digits = "".join(rng.choice("0123456789") for _ in range(rng.randint(1, 400)))
    text = rng.choice(["", "-"]) + (digits.lstrip("0") or "0")
    if rng.random() < 0.5:
        text += "." + "".join(rng.choice("0123456789") for _ in range(rng.randint(1, 400)))
    if rng.random() < 0.6:
        text += rng.choice(["e", "E", "e+", "e-"]) + str(rng.choice([rng.randint(0, 400), 10 ** rng.randint(5, 30)]))
    return text


def generate(rng):
    kind = rng.random()
    if kind < 0.2:
        return "".join(rng.choice(PIECES) for _ in range(rng.randint(0, 20)))
    if kind < 0.45:
        return mutate(json.dumps(random_value(rng), ensure_ascii=rng.random() < 0.5), rng)
    if kind < 0.7:
        text = json.dumps(random_filter(rng), ensure_ascii=rng.random() < 0.5)
        return mutate(text, rng) if rng.random() < 0.6 else text
    if kind < 0.8:
        return deep_text(rng)
    if kind < 0.9:
        return huge_number(rng)
    return json.dumps(random_value(rng), ensure_ascii=rng.random() < 0.5)


# --- the run -------------------------------------------------------------------------------------


def check_message(message, prefix, text):
    if not message.startswith(prefix):
        return f"message without the prefix {prefix!r}: {message!r}"
    if prefix == METADATA_PREFIX or POSITION.search(message):
        found = POSITION.search(message)
        if found is None:
            return f"message without a position: {message!r}"
        if not 1 <= int(found.group(1)) <= text.count("\n") + 1:
            return f"line outside the text: {message!r}"
    return None


def one_case(index, documents, text):
    """Returns a description of what went wrong, or None."""
    fresh = __import__("_velkarin").HybridSearchIndex(["only"])
    accepted = strict_reader_accepts(text)
    try:
        fresh.set_metadata_json([text])
        if not accepted:
            return "metadata text read although a strict reader refuses it"
    except ValueError as error:
        problem = check_message(str(error), METADATA_PREFIX, text)
        if problem:
            return problem
        if accepted:
            return f"metadata text refused although a strict reader reads it: {error}"
    try:
        mask = index.evaluate_filter_mask(text)
        if len(mask) != documents or not all(isinstance(m, bool) for m in mask):
            return f"mask of the wrong shape: {mask!r}"
    except ValueError as error:
        problem = check_message(str(error), FILTER_PREFIX, text)
        if problem:
            return problem
    return None


def run(seconds, seed):
    from _velkarin import HybridSearchIndex

    documents = 40
    index = HybridSearchIndex([f"doc {i}" for i in range(documents)])
    setup = random.Random(seed)
    index.set_metadata_json([json.dumps(random_value(setup)) for _ in range(documents)])
    deadline = time.monotonic() + seconds
    cases = 0
    while time.monotonic() < deadline:
        case_seed = seed * 1_000_003 + cases
        text = generate(random.Random(case_seed))
        problem = one_case(index, documents, text)
        if problem:
            print(f"FAILED at seed {seed}, case seed {case_seed}: {problem}\ninput: {text!r}", flush=True)
            return 1
        cases += 1
    print(f"fuzz_json: {cases} texts, seed {seed}: no failure", flush=True)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--build", default=None, help="build directory holding the module")
    args = parser.parse_args()
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(2**31)
    if args.build and not os.environ.get("VELKARIN_FUZZ_CHILD"):
        command = [sys.executable, os.path.abspath(__file__), "--seconds", str(args.seconds), "--seed", str(seed)]
        try:
            # Generous for a slow machine; a reader that loops forever ends the run here.
            completed = subprocess.run(command, env=sanitizer_environment(args.build), timeout=args.seconds * 5 + 120)
        except subprocess.TimeoutExpired:
            print(f"fuzz_json: the run with seed {seed} hung (rerun with --seed {seed} to reproduce)", flush=True)
            return 1
        if completed.returncode != 0:
            print(f"fuzz_json: the run with seed {seed} ended with status {completed.returncode}", flush=True)
        return completed.returncode
    return run(args.seconds, seed)


if __name__ == "__main__":
    sys.exit(main())
