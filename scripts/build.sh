#!/usr/bin/env bash
# Configures and builds one tree: scripts/build.sh [release|sanitize] [ninja targets...]
# BREVANT_TESTS=OFF configures it without the tests (and without the test framework).
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-release}
shift || true
case "$kind" in
  release) dir=build/release; flags=(-DBREVANT_SANITIZE=OFF -DBREVANT_WERROR=ON) ;;
  sanitize) dir=build/sanitize; flags=(-DBREVANT_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DBREVANT_WERROR=ON) ;;
  *) echo "usage: scripts/build.sh [release|sanitize] [targets...]" >&2; exit 2 ;;
esac
# Configuring again is cheap and keeps an older tree's options in line with these.
cmake -S . -B "$dir" -G Ninja "${flags[@]}" -DBREVANT_TESTS="${BREVANT_TESTS:-ON}" >/dev/null
cmake --build "$dir" -- "$@"
