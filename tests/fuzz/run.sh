#!/usr/bin/env bash
# Builds the libFuzzer target for the syntax layer with clang and runs it for
# a bounded time over the seed corpus. Exits non-zero on a crash or sanitizer
# report (libFuzzer's own status). FUZZ_SECONDS overrides the time budget.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$root/build/fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DBREVANT_FUZZ=ON -DBREVANT_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" fuzz_parse
# New inputs go to a scratch corpus; the committed seeds are only read.
mkdir -p "$build/corpus" "$build/artifacts"
"$build/tests/fuzz/fuzz_parse" -max_total_time="${FUZZ_SECONDS:-60}" -max_len=4096 -timeout=10 -rss_limit_mb=4096 \
  -artifact_prefix="$build/artifacts/" -print_final_stats=1 "$build/corpus" "$root/tests/fuzz/corpus"
