#!/usr/bin/env bash
# Checks the type stubs (python/velkarin/__init__.pyi): stubtest compares them with the runtime
# module, `mypy --strict` must accept a user's script over every family, and must report exactly
# the errors that a script of deliberate mistakes names on its lines ("# expect: CODE ...").
# Runs in the project's environment (environment.sh), against the velkarin it imports: the
# package installed there by test.sh (the stubs and py.typed ship in the wheel), or the build tree
# with PYTHONPATH=build:python. Needs numpy (the user's script passes arrays); installs mypy into
# that environment when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/environment.sh
[[ -x $python ]] || { echo "no Python environment at $venv: run bash scripts/test.sh first" >&2; exit 1; }

"$python" -c 'import mypy' 2>/dev/null ||
  "$python" -m pip install -q --disable-pip-version-check mypy

cache=$(mktemp -d)
trap 'rm -rf "$cache"' EXIT
# The oldest interpreter the package supports: the stubs must read there too.
mypy=("$python" -m mypy --strict --python-version 3.10 --cache-dir "$cache" --no-error-summary)

echo "stubtest:"
# No allowlist: every difference stubtest can see is a fault of the stubs.
printf '[mypy]\ncache_dir = %s\n' "$cache" >"$cache/mypy.ini"
"$python" -m mypy.stubtest --mypy-config-file "$cache/mypy.ini" velkarin

echo "mypy --strict on a script over every family:"
"${mypy[@]}" tests/type_checks/uses_every_family.py
echo "no errors"

echo "mypy --strict on deliberate mistakes:"
mistakes=tests/type_checks/flags_wrong_types.py
reported=$("${mypy[@]}" --show-error-codes "$mistakes" || true)
"$python" - "$mistakes" "$reported" <<'PY'
import re
import sys

path, reported = sys.argv[1], sys.argv[2]
expected = []
for number, line in enumerate(open(path, encoding="utf-8"), start=1):
    if "# expect:" in line:
        expected += [(number, code) for code in line.split("# expect:")[1].split()]
# Every error line must name this script, a line and a code; one that does not (an error in the
# stubs, or a message without a code) is a failure of its own, never skipped.
found, unreadable = [], []
for line in reported.splitlines():
    if ": error:" not in line:
        continue
    m = re.fullmatch(r"(.+?):(\d+): error: .*\[([a-z-]+)\]", line)
    if m and m.group(1) == path:
        found.append((int(m.group(2)), m.group(3)))
    else:
        unreadable.append(line)
if unreadable or sorted(found) != sorted(expected):
    print("errors outside the script or without a code:", *unreadable, sep="\n  ")
    print(reported)
    print("expected (line, code):", sorted(expected))
    print("reported (line, code):", sorted(found))
    sys.exit(1)
print(f"all {len(expected)} expected errors reported, and no others")
PY
