#!/usr/bin/env python3
"""Checks the folder layers of src/ from the `#include "..."` lines.

Every folder of src/ is a floor in ROOMS (bottom first). A file may include its own folder and the
folders below it, never one above, so the folders form no circle; nor may the files of one folder.
A folder is pure (no file of it may reach <Python.h>, directly or through the headers it includes),
Python (its job is the Python boundary), or mixed: its boundary files are named by pattern, and
every other file of it is a pure core held to the same rule as a pure folder.

Prints the floors with what each one includes; exits 1 listing the offenders.
"""
import fnmatch
import pathlib
import re
import sys

PURE = "pure"
PYTHON = "python"

# Bottom to top: (folder, PURE | PYTHON | tuple of the boundary files' patterns).
ROOMS = [
    ("hashing", PURE),
    ("edit_scripts", PURE),
    ("kernels", PURE),
    ("text", PURE),
    ("json", PURE),
    ("filters", PURE),
    ("dense", PURE),
    ("ranking", PURE),
    ("bm25", PURE),
    ("binding", PYTHON),
    ("result_classes", ("record_class.*", "result_classes*")),
    ("metrics", ("bktree.*", "default_process.*", "metric_functions.*", "metric_length_maximum.*", "metrics_*",
                 "phonetic.*")),
    ("fuzz", ("fuzz_functions.*",)),
    ("batch", ("batch_elements.*", "batch_functions.*", "cdist.*", "cosine_similarity_matrix.*", "extract*")),
    ("search", ("bm25_classes.*", "hybrid_metadata_methods.*", "hybrid_search_index.*")),
    ("join", ("join_input.*", "join_result_dicts.*", "multi_joiner.*")),
    ("module", PYTHON),
]

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)


def main() -> int:
    src = pathlib.Path(__file__).resolve().parent.parent / "src"
    floor = {name: level for level, (name, _) in enumerate(ROOMS)}
    kind = dict(ROOMS)
    files = sorted(p.relative_to(src).as_posix() for p in src.rglob("*") if p.suffix in (".hpp", ".cpp"))
    local = {}  # file -> the project headers it includes
    python = set()  # files that include <Python.h> themselves
    offenders = []
    for name in files:
        text = (src / name).read_text()
        local[name] = []
        for bracket, target in INCLUDE.findall(text):
            if bracket == "<":
                if target == "Python.h":
                    python.add(name)
                continue
            if target not in local and not (src / target).is_file():
                offenders.append(f"{name}: includes {target}, which is not under src/")
                continue
            local[name].append(target)

    def room(name):
        return name.split("/", 1)[0] if "/" in name else None

    uses = {r: set() for r, _ in ROOMS}
    for name in files:
        here = room(name)
        if here not in floor:
            offenders.append(f"{name}: its folder is not a floor in ROOMS")
            continue
        for target in local[name]:
            there = room(target)
            if there not in floor or there == here:
                continue
            uses[here].add(there)
            if floor[there] > floor[here]:
                offenders.append(f"{name}: includes {target}, a floor above ({there} over {here})")

    # Within a folder the order is free, but a circle of headers is still one (pragma once hides it).
    state = {}

    def find_circle(name, path):
        state[name] = "open"
        for target in local.get(name, ()):
            if state.get(target) == "open":
                offenders.append("include circle: " + " -> ".join(path[path.index(target):] + [target]))
            elif target not in state:
                find_circle(target, path + [target])
        state[name] = "done"

    for name in files:
        if name not in state:
            find_circle(name, [name])

    def reaches_python(name):
        seen, pending = {name}, [name]
        while pending:
            current = pending.pop()
            if current in python:
                return True
            for target in local.get(current, ()):
                if target not in seen:
                    seen.add(target)
                    pending.append(target)
        return False

    for name in files:
        here = room(name)
        if here not in kind or kind[here] == PYTHON:
            continue
        boundary = kind[here] != PURE and any(
            fnmatch.fnmatch(name.split("/", 1)[1], pattern) for pattern in kind[here])
        if not boundary and reaches_python(name):
            offenders.append(f"{name}: a pure core that reaches Python.h")

    print("floors, bottom first (folder: kind; folders it includes)")
    for level, (name, what) in enumerate(ROOMS):
        label = what if isinstance(what, str) else "mixed"
        below = ", ".join(sorted(uses[name], key=floor.get)) or "-"
        print(f"  {level + 1:2}. {name:15} {label:7} {below}")
    print(f"Python.h included by: {', '.join(sorted(python))}")
    if offenders:
        print(f"{len(offenders)} offence(s):")
        for line in offenders:
            print("  " + line)
        return 1
    print("layers hold: no include of a floor above, no pure core reaches Python.h")
    return 0


if __name__ == "__main__":
    sys.exit(main())
