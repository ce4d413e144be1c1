#!/usr/bin/env bash
# Builds brevant with GCC profile-guided optimisation into build/pgo (not part of CI: it builds
# the program twice). The training run checks the Python files the project ships (test
# fixtures, black-box cases, fuzz seeds), several times over, in every output format.
#   bench/pgo_build.sh [-jN] [TRAINING_DIR...]   (default -j4; directories add to the training set)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs=-j4
if [[ "${1:-}" == -j* ]]; then jobs=$1; shift; fi
# One tree for both builds: the profile files lie beside the objects they describe.
build="$root/build/pgo"
common=(-G Ninja -DBREVANT_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo)
find "$build" -name '*.gcda' -delete 2>/dev/null || true
cmake -S "$root" -B "$build" "${common[@]}" -DCMAKE_CXX_FLAGS="-fprofile-generate -fprofile-update=atomic" \
  -DCMAKE_EXE_LINKER_FLAGS="-fprofile-generate" >/dev/null
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
# Quiet unless a build fails. Sources must not change between the two builds.
build_brevant() { ninja -C "$build" "$jobs" brevant >"$log" 2>&1 || { cat "$log" >&2; exit 1; }; }
build_brevant
train=("$root/tests" "$@")
work="$(mktemp -d)"
trap 'rm -rf "$work" "$log"' EXIT
for dir in "${train[@]}"; do cp -r "$dir" "$work/$(basename "$dir")-$RANDOM"; done
export VIRTUAL_ENV="$work/no-venv" PATH="$root/node_modules/.bin:$PATH"
for _ in 1 2 3; do
  for format in concise json full; do
    "$build/brevant" --output-format "$format" "$work" >/dev/null 2>&1 || true
  done
done
cmake -S "$root" -B "$build" "${common[@]}" -DCMAKE_CXX_FLAGS="-fprofile-use -fprofile-partial-training -Wno-missing-profile" \
  -DCMAKE_EXE_LINKER_FLAGS="" >/dev/null
build_brevant
echo "$build/brevant"
