#!/bin/sh
# Compares our tree with CPython's over the standard library of the newest
# CPython here (pyast_compare.py picks that interpreter); fails on any difference.
# SHARD/COUNT compares every COUNT-th file from SHARD on (in the walk's order),
# so that the shards can run side by side.
# usage: oracle_stdlib.sh PYAST_DUMP PYAST_COMPARE [SHARD/COUNT]
set -eu
dump=$1
compare=$2
shard=${3:-0/1}
oracle=$(python3 - "$compare" <<'PY'
import importlib.util, sys
spec = importlib.util.spec_from_file_location("c", sys.argv[1])
m = importlib.util.module_from_spec(spec); spec.loader.exec_module(m)
print(m.oracle_python())
PY
)
lib=$("$oracle" -c 'import sysconfig; print(sysconfig.get_paths()["stdlib"])')
# The oracle is CPython 3.13 (or older): compare in its grammar.
out=$(python3 - "$compare" "$dump --py313" "$lib" "$shard" <<'PY'
import importlib.util, os, sys
compare, dump, lib, shard = sys.argv[1:]
spec = importlib.util.spec_from_file_location("c", compare)
m = importlib.util.module_from_spec(spec); spec.loader.exec_module(m)
first, count = (int(part) for part in shard.split("/"))
files = [path for i, path in enumerate(m.files_of([lib])) if i % count == first]
os.execv(sys.executable, [sys.executable, compare, dump] + files)
PY
)
printf '%s\n' "$out" | tail -n 40
printf '%s\n' "$out" | tail -n 1 | grep -q ', 0 failed$'
