#!/usr/bin/env python3
"""Checks the folder layers of src/ from the include lines of every file under it.

An include is read as the compiler finds it: "..." beside the including file first, then from src/
(the include directory), <...> from src/ as well; a header found nowhere under src/ is a system
header, and Python.h or any other header of the interpreter marks the file as a Python file.

Every folder of src/ is a floor in ROOMS (bottom first). A file may include its own folder and the
folders below it, never one above, so the folders form no circle; nor may the files of one folder.
A folder is pure (no file of it may reach Python.h, directly or through the headers it includes),
Python (its job is the Python boundary), or mixed: its boundary files are named by pattern, and
every other file of it is a pure core held to the same rule as a pure folder.

Some floors below another stay out of its reach all the same (UNUSED_BELOW), and the thread pool's
library (oneTBB) is included by parallel/ alone, which offers every loop on the pool.

Prints the floors with what each one includes; exits 1 listing the offenders.
"""
import fnmatch
import pathlib
import posixpath
import re
import sys
import sysconfig

PURE = "pure"
PYTHON = "python"

# Bottom to top: (folder, PURE | PYTHON | tuple of the boundary files' patterns).
ROOMS = [
    ("parallel", PURE),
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

# Floors side by side: neither includes the other, whatever their order above. The join shares the
# rooms below (text, dense, ranking) with the search classes and never reaches the classes.
APART = [("search", "join")]

# (floor, floor below it that it never includes): BM25 and its fusion with fuzzy scores need nothing
# of the dense vectors; what both use (the pool's parts and thresholds) lives lower down.
UNUSED_BELOW = [("bm25", "dense")]

# The one floor that includes the thread pool's library, and the headers of that library.
POOL_FLOOR = "parallel"
POOL_HEADER = re.compile(r"^(tbb|oneapi/tbb)([/.]|$)")

# Every line that starts an include, and the header name of those written as <...> or "...".
INCLUDE_LINE = re.compile(r"^\s*#\s*include\b(.*)$", re.MULTILINE)
HEADER_NAME = re.compile(r'\s*([<"])([^>"]+)[>"]')
# Files a compiler may read: every one of them under src/ is read, headers of any suffix included.
SOURCE_SUFFIXES = {".h", ".hh", ".hpp", ".hxx", ".inc", ".inl", ".ipp", ".tpp", ".c", ".cc", ".cpp", ".cxx"}


def python_headers():
    """Python.h and the interpreter's other headers (pythread.h, structmember.h, ...): a file that
    includes any of them has crossed the Python boundary."""
    names = {"Python.h"}
    include = sysconfig.get_paths().get("include")
    if include and pathlib.Path(include).is_dir():
        names |= {p.name for p in pathlib.Path(include).iterdir() if p.suffix == ".h"}
    return names


def main() -> int:
    src = pathlib.Path(__file__).resolve().parent.parent / "src"
    floor = {name: level for level, (name, _) in enumerate(ROOMS)}
    kind = dict(ROOMS)
    interpreter_headers = python_headers()

    def under_src(path):
        """The path relative to src/ of an existing file, or None (also for a path that leaves src/)."""
        full = (src / path).resolve()  # an absolute path, "." and ".." included
        if not full.is_file() or not full.is_relative_to(src):
            return None
        return full.relative_to(src).as_posix()

    def resolve(name, bracket, target):
        # As the compiler looks: "..." beside the including file first, then -I src for both forms.
        if bracket == '"':
            beside = under_src(posixpath.join(posixpath.dirname(name), target))
            if beside is not None:
                return beside
        return under_src(target)

    files = sorted(p.relative_to(src).as_posix() for p in src.rglob("*") if p.suffix in SOURCE_SUFFIXES)
    local = {}  # file -> the project headers it includes
    python = set()  # files that include an interpreter header themselves
    offenders = []
    pending = list(files)
    while pending:
        name = pending.pop()
        if name in local:
            continue
        text = (src / name).read_text()
        local[name] = []
        for line in INCLUDE_LINE.findall(text):
            header = HEADER_NAME.match(line)
            if header is None:
                offenders.append(f"{name}: an include whose file cannot be read from the line: #include{line}")
                continue
            bracket, target = header.groups()
            if POOL_HEADER.match(target) and not name.startswith(POOL_FLOOR + "/"):
                offenders.append(f"{name}: includes {target}, a header of the thread pool's library outside "
                                 f"{POOL_FLOOR}/")
            found = resolve(name, bracket, target)
            if found is None:
                if target in interpreter_headers:
                    python.add(name)
                if bracket == '"':
                    offenders.append(f"{name}: includes \"{target}\", which is no file under src/")
                continue
            local[name].append(found)
            if found not in local:
                pending.append(found)
    files = sorted(local)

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
            if (here, there) in APART or (there, here) in APART:
                offenders.append(f"{name}: includes {target}, though {here} and {there} stay apart")
            if (here, there) in UNUSED_BELOW:
                offenders.append(f"{name}: includes {target}, though {here} never includes {there}")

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
    print("layers hold: no include of a floor above, between floors kept apart or of a floor kept out of reach, "
          "no pool header outside parallel/, no pure core reaches Python.h")
    return 0


if __name__ == "__main__":
    sys.exit(main())
