#!/usr/bin/env bash
# Prints the CPython interpreters on this machine that velkarin supports (3.10 or newer, with the
# interpreter lock: the abi3 extension does not load into a free-threaded build), one line each,
# "version executable", oldest first: pyenv's installed versions and every python3.N on PATH.
# Each candidate is run to ask what it is, so a pyenv shim of a version that is not active, or any
# other launcher that does not start, is left out; an interpreter found twice is listed once.
set -euo pipefail

candidates=()
if command -v pyenv >/dev/null; then
  for executable in "$(pyenv root)"/versions/*/bin/python3; do
    [[ -x $executable ]] && candidates+=("$executable")
  done
fi
IFS=: read -ra path_folders <<<"$PATH"
for folder in "${path_folders[@]}"; do
  for executable in "$folder"/python3.*; do
    [[ $executable =~ /python3\.[0-9]+$ && -x $executable ]] && candidates+=("$executable")
  done
done

for executable in "${candidates[@]}"; do
  "$executable" - 2>/dev/null <<'PY' || true
import os
import sys
import sysconfig

if (sys.implementation.name == "cpython" and sys.version_info >= (3, 10)
        and not sysconfig.get_config_var("Py_GIL_DISABLED")):
    print("%d.%d.%d" % sys.version_info[:3], os.path.realpath(sys.executable))
PY
done | sort -V -u
