#!/bin/sh
# Compares our tree with CPython's over the standard library of the newest
# CPython here (pyast_compare.py picks that interpreter); fails on any difference.
# usage: oracle_stdlib.sh PYAST_DUMP PYAST_COMPARE
set -eu
dump=$1
compare=$2
oracle=$(python3 - "$compare" <<'PY'
import importlib.util, sys
spec = importlib.util.spec_from_file_location("c", sys.argv[1])
m = importlib.util.module_from_spec(spec); spec.loader.exec_module(m)
print(m.oracle_python())
PY
)
lib=$("$oracle" -c 'import sysconfig; print(sysconfig.get_paths()["stdlib"])')
# The oracle is CPython 3.13 (or older): compare in its grammar.
out=$(python3 "$compare" "$dump --py313" "$lib")
printf '%s\n' "$out" | tail -n 40
printf '%s\n' "$out" | tail -n 1 | grep -q ', 0 failed$'
