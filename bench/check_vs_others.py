#!/usr/bin/env python3
"""Times the check over a copy of the CPython standard library against other tools.

Usage: bench/check_vs_others.py [--runs N] [--stdlib DIR] [--brevant PATH]

Prints, from one run: brevant with the full worker pool, brevant on one processor,
pyflakes, and ruff's WebAssembly build limited to B006/B008 (timed in-process), with
the ratios the project tracks; then brevant --diff and --fix (each --fix on a fresh
copy of the corpus, the copying not timed) beside the check. Whole-process wall times are
medians over the runs; the installed-package phase is left empty so that the check itself
is what is compared. Beside the check it times building the fixer's definition index over
the same files (the definition_index_bench program of the build tree), as a fraction of
the check.
"""
import argparse
import glob
import os
import shutil
import statistics
import subprocess
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def newest_stdlib():
    candidates = sorted(glob.glob("/root/.pyenv/versions/3.*/lib/python3.*"))
    candidates = [c for c in candidates if os.path.isfile(os.path.join(c, "os.py"))]
    key = lambda c: tuple(int(x) for x in os.path.basename(c)[6:].split("."))
    return max(candidates, key=key) if candidates else os.path.dirname(os.__file__)


def wall(cmd, runs, env=None):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--stdlib", default=newest_stdlib())
    ap.add_argument("--brevant", default=os.path.join(ROOT, "build", "release", "brevant"))
    args = ap.parse_args()

    work = tempfile.mkdtemp(prefix="brevant-bench-")
    try:
        corpus = os.path.join(work, "stdlib")
        shutil.copytree(args.stdlib, corpus, ignore=shutil.ignore_patterns("site-packages", "__pycache__"),
                        symlinks=True)
        files = sorted(glob.glob(os.path.join(corpus, "**", "*.py"), recursive=True))
        size = sum(os.path.getsize(f) for f in files)
        print(f"corpus: {args.stdlib} ({len(files)} files, {size / 1e6:.1f} MB)")
        env = dict(os.environ, PATH=os.path.join(ROOT, "node_modules", ".bin") + os.pathsep + os.environ["PATH"])
        # The check alone is measured: a virtual environment without an interpreter leaves the
        # installed-package phase with nothing to do (bench/environment_phases measures that one).
        env["VIRTUAL_ENV"] = os.path.join(work, "no-venv")
        env.pop("PYTHONPATH", None)

        probe = subprocess.run([args.brevant, "--output-format", "concise", corpus], capture_output=True, text=True,
                               env=env)
        if probe.returncode not in (0, 1):
            raise SystemExit(f"brevant failed with status {probe.returncode}: {probe.stderr.strip()}")
        print(f"brevant: {probe.stdout.strip().splitlines()[-1] if probe.stdout.strip() else 'no output'}")
        full = wall([args.brevant, "--output-format", "concise", corpus], args.runs, env)
        index_bench = os.path.join(os.path.dirname(args.brevant), "tests", "definition_index_bench")
        index_line = subprocess.run([index_bench, corpus, "--runs", str(args.runs)], capture_output=True, text=True,
                                    env=env).stdout.strip() if os.path.exists(index_bench) else ""
        one = wall(["taskset", "-c", "0", args.brevant, "--output-format", "concise", corpus], args.runs, env)
        flakes = wall([shutil.which("pyflakes3") or "pyflakes3", corpus], max(1, args.runs // 2), env)
        ruff_runs = []
        for _ in range(args.runs):
            out = subprocess.run(["node", os.path.join(ROOT, "bench", "ruff_defaults.mjs")],
                                 input="\n".join(files), capture_output=True, text=True, cwd=ROOT)
            ruff_runs.append(float(out.stdout.split()[0]))
        ruff = statistics.median(ruff_runs)

        print(f"brevant, full pool : {full:8.3f} s")
        print(f"brevant, one worker: {one:8.3f} s")
        print(f"pyflakes           : {flakes:8.3f} s")
        print(f"ruff wasm B006,B008: {ruff:8.3f} s (in-process)")
        print(f"ruff wasm / brevant one worker: {ruff / one:7.1f}x (goal >= 3)")
        print(f"pyflakes / brevant full pool  : {flakes / full:7.1f}x (goal >= 200)")
        if index_line:
            index_seconds = float(index_line.split()[2])
            print(index_line)
            print(f"definition index / check, full pool: {index_seconds / full:5.2f} (goal < 1)")

        # The fix run beside the check, in the same run: --diff reads the corpus, --fix
        # rewrites a fresh copy each time (the copy is made outside the timing).
        diff = wall([args.brevant, "--diff", "--output-format", "concise", corpus], args.runs, env)
        fix_times = []
        for _ in range(args.runs):
            copy = os.path.join(work, "fix-copy")
            shutil.rmtree(copy, ignore_errors=True)
            shutil.copytree(corpus, copy, symlinks=True)
            fix_times.append(wall([args.brevant, "--fix", "--output-format", "concise", copy], 1, env))
        fix = statistics.median(fix_times)
        check = wall([args.brevant, "--output-format", "concise", corpus], args.runs, env)
        print(f"brevant check      : {check:8.3f} s")
        print(f"brevant --diff     : {diff:8.3f} s ({diff / check:.2f}x the check, goal <= 2)")
        print(f"brevant --fix      : {fix:8.3f} s ({fix / check:.2f}x the check, goal <= 2)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
