#!/usr/bin/env bash
# Installs what building and testing velkarin needs: the system libraries (Debian packages) and the
# Python build and test tools. Safe to run again: it installs only what is missing.
set -euo pipefail

packages=(g++ libtbb-dev libicu-dev libabsl-dev)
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

python3 -m pip install -q --disable-pip-version-check --root-user-action=ignore "scikit-build-core>=0.10" "cmake>=3.24" ninja pytest hypothesis numpy
