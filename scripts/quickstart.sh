#!/usr/bin/env bash
# Sets up, builds and installs velkarin, then runs the quickstart example.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
python3 -m pip install -q --disable-pip-version-check --root-user-action=ignore .
python3 examples/quickstart.py
