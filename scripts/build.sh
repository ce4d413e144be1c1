#!/usr/bin/env bash
# Configures and builds one tree: scripts/build.sh [release|sanitize] [ninja targets...]
# BREVANT_TESTS=OFF configures it without the tests (and without the test framework).
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-release}
shift || true
case "$kind" in
  # Line tables only: enough for profiles and backtraces, and far less for the compiler and
  # the linker to write than full debug information.
  release) dir=build/release
    flags=(-DBREVANT_SANITIZE=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
      -DBREVANT_WERROR=ON) ;;
  # Assertions on, and -O1: sanitized code at -O0 runs several times slower. Line tables (with
  # the inlined frames) are all the sanitizers' reports need to name each frame's file and line.
  sanitize) dir=build/sanitize
    flags=(-DBREVANT_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" -DBREVANT_WERROR=ON) ;;
  *) echo "usage: scripts/build.sh [release|sanitize] [targets...]" >&2; exit 2 ;;
esac
# Configuring again is cheap and keeps an older tree's options in line with these.
cmake -S . -B "$dir" -G Ninja "${flags[@]}" -DBREVANT_TESTS="${BREVANT_TESTS:-ON}" >/dev/null
cmake --build "$dir" -- "$@"
