#!/bin/sh
# Times the type-checker conversation through the stand-in `ty` (pyright behind
# tools/ty/proxy.js) with the proxy's shortcuts off ("before", BREVANT_TY_PROXY_PLAIN=1) and
# on ("after"), on a project that imports only sympy and on one that imports five large
# packages, runs alternating before/after so that a drifting machine hits both alike.
#
#   bench/ty_conversation.sh [-n RUNS] [BUILD_DIR]       the whole comparison (RUNS default 3)
#   bench/ty_conversation.sh once before|after BUILD_DIR PACKAGE...
#                                                          one conversation, for an outside timer
#
# Each run prints the conversation's wall time, its slowest query and whether it finished
# (a query slower than 20 s ends it with "`ty server` request timed out"); the summary gives
# the medians and the ratio before/after. BUILD_DIR defaults to build/release; the packages
# must be importable by the `python3` on PATH.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)

# once MODE BUILD_DIR PACKAGE...: one collection with the stand-in; prints the phase lines.
once() {
  mode=$1
  build=$(cd "$2" && pwd)
  shift 2
  project=$(mktemp -d)
  for package in "$@"; do echo "import $package" >>"$project/main.py"; done
  if [ "$mode" = before ]; then plain=1; else plain=0; fi
  status=0
  (cd "$project" && PATH="$build:$here/node_modules/.bin:$PATH" BREVANT_TY_PROXY_PLAIN=$plain \
    "$build/bench/environment_phases" "$project" "$project/main.py") 2>&1 || status=$?
  rm -rf "$project"
  return $status
}

if [ "${1:-}" = once ]; then
  shift
  once "$@"
  exit $?
fi

runs=3
if [ "${1:-}" = -n ]; then
  runs=$2
  shift 2
fi
build=$(cd "${1:-$here/build/release}" && pwd)
ninja -C "$build" brevant environment_phases >/dev/null

# median of the numbers on standard input
median() {
  sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "n/a"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

compare() {
  label=$1
  shift
  echo "== $label ($*), $runs runs each"
  log=$(mktemp)
  i=0
  while [ $i -lt "$runs" ]; do
    for mode in before after; do
      out=$(once "$mode" "$build" "$@" || true)
      seconds=$(printf '%s\n' "$out" | awk '/^conversation/ { printf "%.1f", $2 / 1000 }')
      slowest=$(printf '%s\n' "$out" | sed -n 's/.*slowest \([0-9.]*\) ms.*/\1/p' | awk '{ printf "%.1f", $1 / 1000 }')
      queries=$(printf '%s\n' "$out" | sed -n 's/.*(\([0-9]*\) queries answered.*/\1/p')
      if printf '%s\n' "$out" | grep -q '^error:'; then
        result=$(printf '%s\n' "$out" | sed -n 's/^error: //p')
      else
        result=finished
      fi
      echo "$mode: conversation ${seconds} s, ${queries} queries, slowest ${slowest} s, $result"
      echo "$mode $seconds $result" >>"$log"
    done
    i=$((i + 1))
  done
  before=$(awk '$1 == "before" { print $2 }' "$log" | median)
  after=$(awk '$1 == "after" { print $2 }' "$log" | median)
  ratio=$(awk -v b="$before" -v a="$after" 'BEGIN { if (a > 0) printf "%.2f", b / a; else print "n/a" }')
  failed_before=$(awk '$1 == "before" && $3 != "finished"' "$log" | wc -l)
  failed_after=$(awk '$1 == "after" && $3 != "finished"' "$log" | wc -l)
  echo "median before ${before} s (${failed_before} of $runs failed), after ${after} s (${failed_after} of $runs failed), before/after ${ratio}"
  rm -f "$log"
}

compare "sympy only" sympy
compare "five packages" sympy networkx botocore libcst pydantic
