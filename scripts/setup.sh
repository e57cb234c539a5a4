#!/usr/bin/env bash
# Installs what building and testing velkarin needs: the system libraries (Debian packages), the
# project's Python environment (see environment.sh; made with the python3 first on PATH when it
# does not exist yet) and in it the build tools and the packages of the `test` extra.
# Safe to run again: it installs only what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/environment.sh

# An environment whose interpreter has gone (an uninstalled Python), or that has no pip (what
# `python3 -m venv` leaves behind on Debian without python3-venv), is made anew.
if [[ -e $venv ]] && ! "$python" -m pip --version >/dev/null 2>&1; then
  if [[ ! -w $venv || ! -w $(dirname "$venv") ]]; then
    echo "the environment $venv does not run for $(id -un) or has no pip, and is not $(id -un)'s to remove:" >&2
    echo "delete it as its owner, or choose another place with VELKARIN_VENV=/some/path" >&2
    exit 1
  fi
  echo "the environment $venv does not run or has no pip; making it anew" >&2
  rm -rf "$venv"
fi
if [[ -x $python ]]; then
  base=$python
else
  base=$(command -v python3) || { echo "python3 is not on PATH: apt-get install python3 python3-venv python3-dev" >&2; exit 1; }
fi
if ! "$base" -c 'import sys; sys.exit(sys.version_info < (3, 10))'; then
  echo "velkarin needs Python 3.10 or newer; $base is $("$base" -V 2>&1)" >&2
  [[ $base == "$python" ]] && echo "delete $venv to make it anew with the python3 on PATH" >&2
  exit 1
fi

packages=(g++ libtbb-dev libicu-dev libabsl-dev)
# The distribution's own interpreter keeps venv (with pip) and its C headers in separate packages.
if [[ $("$base" -c 'import sys; print(sys.base_prefix)') == /usr ]] && command -v dpkg >/dev/null; then
  packages+=(python3-venv python3-dev)
fi
missing=()
for package in "${packages[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "missing system packages: ${missing[*]}" >&2
    echo "install them as root: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

if [[ ! -x $python ]]; then
  "$base" -m venv "$venv"
  echo "made the Python environment $venv from $base" >&2
fi

pip=("$python" -m pip install -q --disable-pip-version-check)
"${pip[@]}" "scikit-build-core>=0.10" "cmake>=3.24" ninja "tomli; python_version < '3.11'"
# The test extra in pyproject.toml is the one list of what the tests import.
# (Read through a variable: set -e sees a failed command substitution, not a failed process
# substitution, which would leave the list empty.)
test_list=$("$python" - <<'PY'
try:
    import tomllib
except ModuleNotFoundError:
    import tomli as tomllib
with open("pyproject.toml", "rb") as file:
    print("\n".join(tomllib.load(file)["project"]["optional-dependencies"]["test"]))
PY
)
mapfile -t test_packages <<<"$test_list"
"${pip[@]}" "${test_packages[@]}"
