#!/usr/bin/env bash
# Installs the wheel from dist/ (scripts/wheel.sh) into a new environment and uses it from a
# folder outside the checkout: the quickstart example, a search with the ICU word segmenter, and
# the libraries the extension loads, none of which may be the system's ICU, oneTBB or abseil.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/environment.sh
checkout=$PWD
wheels=(dist/velkarin-*manylinux*.whl)
[[ -f ${wheels[0]} ]] || { echo "no manylinux wheel in dist/: run bash scripts/wheel.sh first" >&2; exit 1; }
place=$(mktemp -d)
trap 'rm -rf "$place"' EXIT
# Made from the interpreter of the project's environment, but holding nothing of it.
base=$("$python" -c 'import sys; print(sys._base_executable)')
"$base" -m venv "$place/venv"
"$place/venv/bin/python" -m pip install -q --disable-pip-version-check "$checkout/${wheels[0]}"
cd "$place"

"$place/venv/bin/python" "$checkout/examples/quickstart.py" >quickstart.out
echo "examples/quickstart.py ran from $place: $(wc -l <quickstart.out) lines"

"$place/venv/bin/python" - <<'PY'
import velkarin

# Dictionary segmentation of Chinese needs ICU's data: the two-character word is one token.
corpus = ["Caf\u00e9 cr\u00e8me br\u00fbl\u00e9e", "\u6211\u559c\u6b22\u5403\u82f9\u679c", "th\u00e9 vert"]
index = velkarin.BM25Index(corpus, normalize=True)
assert "\u82f9\u679c" in index.get_document_vector(1), index.get_document_vector(1)
assert index.get_top_n("\u82f9\u679c", 1)[0][0] == corpus[1]
assert index.get_top_n("CAFE creme", 1)[0][0] == corpus[0]
print("segmenter search:", index.get_top_n("\u82f9\u679c", 1), index.get_top_n("CAFE creme", 1))

# What the process has mapped after that search, beyond what ldd tells of the extension alone.
import sys

mapped = {line.split()[-1] for line in open("/proc/self/maps") if "/" in line}
foreign = sorted(path for path in mapped
                 if any(name in path for name in ("libicu", "libtbb", "libabsl")) and not path.startswith(sys.prefix))
assert not foreign, f"libraries from outside the wheel are loaded: {foreign}"
PY

module=$("$place/venv/bin/python" -c 'import importlib.util; print(importlib.util.find_spec("_velkarin").origin)')
libraries=$(ldd "$module")
echo "libraries of $module:"
sed 's/^/  /' <<<"$libraries"
system_libraries=$(grep -E 'libicu|libtbb|libabsl' <<<"$libraries" | grep -v "=> $place/venv/" || true)
if [[ -n $system_libraries ]]; then
  echo "the installed extension loads libraries from outside the wheel:" >&2
  echo "$system_libraries" >&2
  exit 1
fi
for library in libicuuc libicudata libtbb libabsl; do
  grep -q "$library.*=> $place/venv/" <<<"$libraries" || { echo "$library is not loaded from the wheel" >&2; exit 1; }
done
echo "ICU, oneTBB and abseil load from the wheel"
