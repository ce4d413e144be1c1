#!/bin/sh
# Compares our syntax tree with CPython's over every Python tree installed on
# this machine: each interpreter's library under /root/.pyenv/versions/*/lib
# and /usr/lib/python3*, site-packages included (Python 2 sources too, which
# both sides must reject). The oracle is CPython 3.13, so our side parses
# 3.13's grammar (pyast-dump --py313). Trees run in parallel; prints each tree's summary
# and fails unless every tree reports 0 failed.
# usage: scripts/oracle_all.sh [BUILD_DIR]   (default build/parser; needs pyast-dump built)
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/parser}
dump=$build/tests/pyast-dump
compare=$root/../shared/tools/pyast_compare.py
[ -x "$dump" ] || { echo "missing $dump (ninja -C $build pyast-dump)" >&2; exit 2; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
trees=$(ls -d /root/.pyenv/versions/*/lib/python* /usr/lib/python3* 2>/dev/null)
i=0
for tree in $trees; do
  i=$((i + 1))
  echo "$tree" > "$out/$i.tree"
done
ls "$out"/*.tree | sed 's/\.tree$//' | xargs -P "$(nproc)" -I{} sh -c \
  'python3 "$0" "$1 --py313" "$(cat {}.tree)" > {}.log 2>&1' "$compare" "$dump"
status=0
for log in "$out"/*.log; do
  base=${log%.log}
  summary=$(tail -n 1 "$log")
  echo "$(cat "$base.tree"): $summary"
  grep -E '^(DIFF|ERRLINE)' "$log" | head -n 20 | sed 's/^/    /'
  case $summary in
    *", 0 failed") ;;
    *) status=1 ;;
  esac
done
exit $status
