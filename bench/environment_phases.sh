#!/bin/sh
# Times the phases of the installed-hook collection (probe, index, self-calls, the server's
# start when queries remain, the definition queries, flattening) and the whole run, with the
# stand-in `ty` (pyright behind tools/ty/proxy.js), RUNS times each; prints every figure's
# median and the queries that remain (`environment_phases --check-static` also checks that
# the calls settled without the server are filed as the server's answers would file them).
#   bench/environment_phases.sh [-n RUNS] [-b BASELINE_BREVANT] [BUILD_DIR] [MODULES...]
# Without MODULES the project is bench/environment_program (it overrides methods of classes of
# yaml, pygments, setuptools and jwt; scripts/setup.sh bench installs them), checked in a
# virtual environment that sees the system's packages, as a user's project would be. With
# MODULES it is one file importing them. BUILD_DIR defaults to build/release. With a baseline
# binary, each whole run of BUILD_DIR's brevant is paired with one of the baseline (run in
# turn), and the medians of both and of the pair ratios are printed.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
runs=5
baseline=''
while [ $# -gt 0 ]; do
  case "$1" in
    -n) runs=$2; shift 2 ;;
    -b) baseline=$(realpath "$2"); shift 2 ;;
    *) break ;;
  esac
done
build=$(cd "${1:-$here/build/release}" && pwd)
[ $# -gt 0 ] && shift
modules=${*:-}
ninja -C "$build" brevant environment_phases >/dev/null

project=$(mktemp -d)
log=$(mktemp)
trap 'rm -rf "$project" "$log"' EXIT
if [ -z "$modules" ]; then
  cp "$here/bench/environment_program/main.py" "$project/main.py"
  /usr/bin/python3 -m venv --system-site-packages "$project/.venv"
  VIRTUAL_ENV="$project/.venv"
  export VIRTUAL_ENV
  label="bench/environment_program in a virtual environment"
else
  for module in $modules; do echo "import $module" >>"$project/main.py"; done
  printf '\n\ndef user(a=1):\n    return a\n' >>"$project/main.py"
  label="a file importing $modules"
fi
PATH="$build:$here/node_modules/.bin:$PATH"
export PATH

# median of the numbers on standard input
median() {
  sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "n/a"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# seconds that COMMAND... takes, its output thrown away
seconds() {
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

echo "== $label, $runs runs"
i=0
while [ $i -lt "$runs" ]; do
  (cd "$project" && "$build/bench/environment_phases" "$project" "$project/main.py") >>"$log" 2>&1 || true
  for mode in --diff check; do
    flag=$mode
    [ "$mode" = check ] && flag=--output-format=concise
    t=$(cd "$project" && seconds "$build/brevant" "$flag" main.py)
    echo "whole$mode $t" >>"$log"
    if [ -n "$baseline" ]; then
      b=$(cd "$project" && seconds "$baseline" "$flag" main.py)
      echo "baseline$mode $b" >>"$log"
      echo "ratio$mode $(echo "$t / $b" | bc -l)" >>"$log"
    fi
  done
  i=$((i + 1))
done
echo "phase            median"
for phase in probe index self-calls "server start" queries conversation flatten; do
  # The phase's name fills the first 16 columns of its line, its milliseconds follow.
  value=$(awk -v p="$phase" 'substr($0, 1, 16) ~ ("^" p " *$") { split(substr($0, 17), f, " "); print f[1] }' "$log" | median)
  printf '%-16s %10s ms\n' "$phase" "$value"
done
grep -m1 '^self-calls' "$log" | sed 's/.*ms  /calls: /'
grep -m1 '^queries' "$log" | sed 's/.*ms  /queries: /'
awk '/^  asked / { if (seen[$0]++) exit; print }' "$log"
for mode in --diff check; do
  printf '%-16s %8.2f s\n' "brevant $mode" "$(grep "^whole$mode " "$log" | awk '{ print $2 }' | median)"
  if [ -n "$baseline" ]; then
    printf '%-16s %8.2f s\n' "baseline $mode" "$(grep "^baseline$mode " "$log" | awk '{ print $2 }' | median)"
    printf '%-16s %8.3f\n' "ratio $mode" "$(grep "^ratio$mode " "$log" | awk '{ print $2 }' | median)"
  fi
done
