#!/usr/bin/env bash
# Sets up, builds and runs brevant on the given paths: scripts/run.sh [brevant options] [paths...]
# Set-up and build stay quiet when they succeed; a failing step prints its output.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
log=$(mktemp "${TMPDIR:-/tmp}/brevant-build.XXXXXX.log")
# Running needs no test framework: a tree configured without the tests stays
# so, and one that has them (set up by scripts/test.sh) keeps them.
tests=OFF
grep -qs '^BREVANT_TESTS:BOOL=ON' "$root/build/release/CMakeCache.txt" && tests=ON
if ! BREVANT_TESTS=$tests "$root/scripts/build.sh" release brevant >"$log" 2>&1; then
  echo "brevant: the build failed; its output (kept in $log):" >&2
  cat "$log" >&2
  exit 2
fi
rm -f "$log"
PATH="$root/node_modules/.bin:$PATH" exec "$root/build/release/brevant" "$@"
