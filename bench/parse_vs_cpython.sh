#!/usr/bin/env bash
# Parse throughput of parse_module against the fastest CPython parser on this machine,
# on exactly the same bytes, one thread each, trees (and our tokens) kept until the end
# of a pass, CPU time, best pass. CPython runs with its cyclic collector disabled while
# timing. The interpreters: Debian's python3 (built with profile-guided optimisation,
# the fastest here) and the newest pyenv CPython, which alone accepts the files written
# in newer syntax. "Fastest CPython" parses each file with the fastest interpreter that
# accepts it. Usage: bench/parse_vs_cpython.sh [DIR]  (default: the newest pyenv stdlib)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/bench"
newest="$(ls -d /root/.pyenv/versions/3.* 2>/dev/null | sort -V | tail -n 1)"
system_python="${SYSTEM_PYTHON:-/usr/bin/python3}"
newest_python="${NEWEST_PYTHON:-$newest/bin/python}"
dir="${1:-$(ls -d "$newest"/lib/python3.* | head -n 1)}"
cmake -S "$root" -B "$build" -G Ninja -DBREVANT_BENCH=ON -DBREVANT_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" parse_bench >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Our parser decides which files take part; each interpreter then reports which of them it accepts.
"$build/bench/parse_bench" --passes 1 --list "$work/ours" "$dir" >/dev/null
read -r sys_mbs sys_bytes sys_files < <("$system_python" "$root/bench/cpython_parse.py" "$work/ours" --accepted "$work/system")
grep -vxFf "$work/system" "$work/ours" >"$work/rest" || true
read -r new_mbs new_bytes new_files < <("$newest_python" "$root/bench/cpython_parse.py" "$work/ours")
read -r rest_mbs rest_bytes rest_files < <("$newest_python" "$root/bench/cpython_parse.py" "$work/rest" --accepted "$work/rest_ok")
# Only the files some interpreter accepts are compared.
cat "$work/system" "$work/rest_ok" >"$work/common"
ours="$("$build/bench/parse_bench" --files "$work/common")"
echo "$ours"
mbs="$(echo "$ours" | awk '/^parse_module/ {print $2}')"
# The fastest CPython over the same bytes: the Debian interpreter's time on what it accepts plus the
# newest one's on the rest.
fastest="$(awk -v sb="$sys_bytes" -v sm="$sys_mbs" -v rb="$rest_bytes" -v rm="$rest_mbs" \
  'BEGIN { t = sb / 1e6 / sm; if (rb > 0) t += rb / 1e6 / rm; printf "%.2f", (sb + rb) / 1e6 / t }')"
echo "CPython $("$system_python" -c 'import platform; print(platform.python_version())') ($system_python): ${sys_mbs} MB/s on the ${sys_files} files it accepts"
echo "CPython $("$newest_python" -c 'import platform; print(platform.python_version())') ($newest_python): ${new_mbs} MB/s on the ${new_files} files it accepts, ${rest_mbs} MB/s on the ${rest_files} only it accepts"
echo "fastest CPython, each file by the fastest interpreter that accepts it: ${fastest} MB/s"
awk -v a="$mbs" -v s="$sys_mbs" -v n="$new_mbs" -v f="$fastest" 'BEGIN {
  printf "ratio parse_module / %s: %.1fx (Debian), %.1fx (newest pyenv)\n", "CPython", a / s, a / n
  printf "ratio parse_module / fastest CPython: %.1fx (goal >= 10)\n", a / f }'
