#!/usr/bin/env bash
# Sets up, builds and runs every test: the release build, then the sanitizer build, then the
# fuzzing target. Ends with a table of each phase's wall and CPU time (user+sys of everything
# the phase ran), so that a change to the build can check what it costs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
export PATH="$root/node_modules/.bin:$PATH"
jobs=$(nproc)
# Many tests wait on subprocesses (Python, node, the stand-in `ty`), so more of them than there
# are cores keep the cores busy.
test_jobs=$((jobs * 2))
status=0

phases=()
cpu_file=$(mktemp)
trap 'rm -f "$cpu_file"' EXIT
# Sets cpu_now to the user and system seconds of every child so far (bash's `times`, which
# must run in this shell, not in a command substitution).
children_cpu() {
  times >"$cpu_file"
  cpu_now=$(awk 'NR == 2 { s = 0; for (i = 1; i <= NF; i++) { split($i, p, "m"); sub("s", "", p[2]); s += p[1] * 60 + p[2] }
    printf "%.1f", s }' "$cpu_file")
}
# phase NAME COMMAND...: runs the command and notes its times; returns its status.
phase() {
  local name=$1
  shift
  local start cpu_start rc=0
  start=$(date +%s.%N)
  children_cpu
  cpu_start=$cpu_now
  "$@" || rc=$?
  children_cpu
  phases+=("$(awk -v n="$name" -v s="$start" -v e="$(date +%s.%N)" -v c0="$cpu_start" -v c1="$cpu_now" \
    -v rc="$rc" 'BEGIN { printf "%-18s %8.1f %8.1f  %s", n, e - s, c1 - c0, rc ? "FAILED" : "ok" }')")
  return "$rc"
}
# Where ctest lists the tests of a build that failed in its last run.
failed_log() { echo "build/$1/Testing/Temporary/LastTestsFailed.log"; }

summary() {
  echo "== phases on $jobs cores: wall and CPU seconds"
  printf '%-18s %8s %8s\n' phase wall cpu
  printf '%s\n' "${phases[@]}"
  # The failed tests are named again here, at the end, where a log cut to its tail still shows them.
  local kind failed
  for kind in release sanitize; do
    failed=$(failed_log "$kind")
    if [ -s "$failed" ]; then
      echo "== $kind tests that failed"
      cat "$failed"
    fi
  done
}

# Set-up and the builds stop the run when they fail; the test phases do not.
phase "set-up" scripts/setup.sh tests || { summary; exit 1; }
for kind in release sanitize; do
  echo "== $kind build"
  phase "$kind build" scripts/build.sh "$kind" || { summary; exit 1; }
  echo "== $kind tests"
  rm -f "$(failed_log "$kind")"
  phase "$kind tests" ctest --test-dir "build/$kind" --output-on-failure -j "$test_jobs" || status=1
done
if [ -x tests/fuzz/run.sh ]; then
  echo "== fuzzing"
  phase "fuzzing" tests/fuzz/run.sh || status=1
fi
summary
exit $status
