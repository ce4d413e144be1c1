#!/bin/sh
# Times the phases of the installed-hook collection (probe, index, self-calls, type-checker
# conversation, flattening) and then the whole check, on a project that imports large
# installed packages of this machine's Python.
#   bench/environment_phases.sh [BUILD_DIR] [MODULES...]
# BUILD_DIR defaults to build/env; MODULES to sympy networkx botocore libcst pydantic.
# Set STANDIN=1 to hold the conversation with the stand-in `ty` (pyright; slow on big
# packages); by default no `ty server` is reachable, so the conversation phase only shows
# the failed start and the check runs without installed hooks.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build/env}" && pwd)
[ $# -gt 0 ] && shift
modules=${*:-sympy networkx botocore libcst pydantic}
ninja -C "$build" brevant environment_phases >/dev/null

project=$(mktemp -d)
trap 'rm -rf "$project"' EXIT
for module in $modules; do echo "import $module" >>"$project/main.py"; done
cat >>"$project/main.py" <<'PY'


def user(a=1):
    return a
PY

if [ "${STANDIN:-0}" = 1 ]; then
  path="$build:$here/node_modules/.bin:$PATH"
else
  path="$PATH"
fi
echo "== phases ($modules)"
(cd "$project" && PATH=$path "$build/bench/environment_phases" "$project" "$project/main.py") || true
if [ "${STANDIN:-0}" = 1 ]; then
  echo "== whole check with the stand-in"
  start=$(date +%s.%N)
  (cd "$project" && PATH=$path "$build/brevant" --output-format concise main.py) || true
  end=$(date +%s.%N)
  echo "check: $(echo "$end - $start" | bc) s"
fi
