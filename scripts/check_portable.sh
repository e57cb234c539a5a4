#!/usr/bin/env bash
# Compiles every source for a 64-bit ARM processor (syntax and types only), so that code meant for
# x86-64 vector units keeps its portable fallbacks.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
source scripts/environment.sh
if ! command -v aarch64-linux-gnu-g++ >/dev/null; then
  if [[ $(id -u) -ne 0 ]]; then
    echo "skipped: aarch64-linux-gnu-g++ is not installed (apt-get install g++-aarch64-linux-gnu)" >&2
    exit 0
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq g++-aarch64-linux-gnu >/dev/null
fi
# Only the libraries' own header folders: the host's architecture folders must not leak in. They
# are system headers, as in the real build: their own warnings are not ours to fail on.
headers=$(mktemp -d)
trap 'rm -rf "$headers"' EXIT
for dir in unicode absl tbb oneapi; do ln -s "/usr/include/$dir" "$headers/$dir"; done
python_include=$("$python" -c 'import sysconfig; print(sysconfig.get_paths()["include"])')
status=0
for source in $(git ls-files 'src/*.cpp' 'src/**/*.cpp'); do
  aarch64-linux-gnu-g++ -std=c++20 -fsyntax-only -Wall -Wextra -Werror -DPy_LIMITED_API=0x030a0000 \
    -Isrc -I"$python_include" -isystem "$headers" "$source" || status=1
done
[[ $status -eq 0 ]] && echo "all sources compile for aarch64"
exit $status
