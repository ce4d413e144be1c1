#!/usr/bin/env bash
# Parse throughput of parse_module against CPython's own ast.parse
# (compile(src, name, "exec", ast.PyCF_ONLY_AST)) on the same bytes, one
# thread each, trees kept until the end of a pass; CPU time on both sides. Usage: bench/parse_vs_cpython.sh [DIR]  (default: the 3.13 stdlib)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/bench"
dir="${1:-/root/.pyenv/versions/3.13.0/lib/python3.13}"
python="${PYTHON313:-/root/.pyenv/versions/3.13.0/bin/python}"
cmake -S "$root" -B "$build" -G Ninja -DBREVANT_BENCH=ON -DBREVANT_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" parse_bench >/dev/null
list="$(mktemp)"
trap 'rm -f "$list"' EXIT
ours="$("$build/bench/parse_bench" --list "$list" "$dir")"
echo "$ours"
theirs="$("$python" - "$list" <<'PY'
import ast, sys, time
paths, texts = [], []
for p in (l.rstrip("\n") for l in open(sys.argv[1])):
    t = open(p, "rb").read()
    try:  # files CPython rejects (coding cookies we ignore) are left out, untimed
        compile(t, p, "exec", ast.PyCF_ONLY_AST)
    except (SyntaxError, ValueError):
        continue
    paths.append(p)
    texts.append(t)
size = sum(len(t) for t in texts)
best = None
for _ in range(3):
    t0 = time.process_time()
    trees = [compile(t, p, "exec", ast.PyCF_ONLY_AST) for p, t in zip(paths, texts)]
    dt = time.process_time() - t0
    best = dt if best is None else min(best, dt)
    del trees
print(f"{size / 1e6 / best:.1f}")
PY
)"
echo "CPython ast.parse ${theirs} MB/s"
mbs="$(echo "$ours" | awk '/^parse_module/ {print $2}')"
awk -v a="$mbs" -v b="$theirs" 'BEGIN { printf "ratio parse_module / CPython = %.1fx\n", a / b }'
