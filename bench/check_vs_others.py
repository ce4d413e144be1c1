#!/usr/bin/env python3
"""Times the check over a copy of the CPython standard library against other tools.

Usage: bench/check_vs_others.py [--runs N] [--stdlib DIR] [--brevant PATH] [--no-large]

Prints, from one run: how busy the machine's cpus were just before, brevant with the full
worker pool, brevant on one processor (the median over every processor in turn), pyflakes,
and ruff's WebAssembly build limited to B006/B008 (timed in-process), with
the ratios the project tracks, each beside its goal, and the pool's ceiling on this machine
(one single-worker check per cpu, all at once: how much each slows down bounds any pool's
speed-up); then brevant --diff and --fix (each --fix on a fresh copy of the corpus, the
copying not timed) beside the check. Whole-process
wall times are medians over the runs; the installed-package phase is left empty so that the
check itself is what is compared. Beside the check it times building the fixer's definition
index over the same files (the definition_index_bench program of the build tree), as a
fraction of the check. Then the check runs on every installed Python tree together (the
large corpus) and the seconds per MB of both corpora are printed: the cost must grow
linearly with the source.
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


def installed_trees():
    """Every Python library tree installed here, site-packages included (as scripts/oracle_all.sh finds them)."""
    trees = glob.glob("/root/.pyenv/versions/*/lib/python*") + glob.glob("/usr/lib/python3*")
    return sorted(t for t in trees if os.path.isdir(t))


def python_files(roots):
    files = []
    for root in roots:
        files += glob.glob(os.path.join(root, "**", "*.py"), recursive=True)
    return sorted(f for f in files if os.path.isfile(f))


def timed(cmd, env=None):
    """Wall seconds and peak resident memory (MB) of one whole-process run."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    _, _, usage = os.wait4(proc.pid, 0)
    return time.perf_counter() - start, usage.ru_maxrss / 1024


def wall(cmd, runs, env=None):
    return statistics.median(timed(cmd, env)[0] for _ in range(runs))


def side_by_side(cmd, cpus, runs, env=None):
    """Median over the runs of the mean wall seconds of one process per cpu, each pinned, all started at once."""
    means = []
    for _ in range(runs):
        start = time.perf_counter()
        procs = [subprocess.Popen(["taskset", "-c", str(cpu)] + cmd, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, env=env) for cpu in range(cpus)]
        pending = {proc.pid: proc for proc in procs}
        ends = []
        while pending:
            # Whichever ends first is reaped first, so each end is its own.
            pid, status, _ = os.wait4(-1, 0)
            if pid in pending:
                pending.pop(pid).returncode = os.waitstatus_to_exitcode(status)
                ends.append(time.perf_counter())
        means.append(statistics.mean(end - start for end in ends))
    return statistics.median(means)


def busy_fraction(seconds=1.0):
    """The share of every cpu's time spent outside idle over `seconds` (Linux only; None elsewhere)."""
    def snapshot():
        with open("/proc/stat") as stat:
            fields = [int(x) for x in stat.readline().split()[1:]]
        return sum(fields), fields[3] + fields[4]  # all time, idle and waiting for I/O
    try:
        total0, idle0 = snapshot()
        time.sleep(seconds)
        total1, idle1 = snapshot()
    except OSError:
        return None
    return 1 - (idle1 - idle0) / max(1, total1 - total0)


def wall_and_memory(cmd, runs, env=None):
    samples = [timed(cmd, env) for _ in range(runs)]
    return statistics.median(s[0] for s in samples), max(s[1] for s in samples)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--stdlib", default=newest_stdlib())
    ap.add_argument("--brevant", default=os.path.join(ROOT, "build", "release", "brevant"))
    ap.add_argument("--no-large", action="store_true", help="skip the run over every installed Python tree")
    args = ap.parse_args()
    # pyflakes and ruff's WebAssembly build are installed for the benchmarks only.
    subprocess.run([os.path.join(ROOT, "scripts", "setup.sh"), "bench"], check=True)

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
        # Other processes busy on the machine hold the pool down more than one worker:
        # the pool needs every cpu. The ceiling below is measured under the same load.
        busy = busy_fraction()
        if busy is not None:
            print(f"cpus busy before the timings: {busy * 100:.0f}% (figures of a busy machine are noisy)")
        full, full_rss = wall_and_memory([args.brevant, "--output-format", "concise", corpus], args.runs, env)
        index_bench = os.path.join(os.path.dirname(args.brevant), "bench", "definition_index_bench")
        index_line = subprocess.run([index_bench, corpus, "--runs", str(args.runs)], capture_output=True, text=True,
                                    env=env).stdout.strip() if os.path.exists(index_bench) else ""
        # One worker pinned to each cpu in turn: the cpus of a shared machine differ in
        # speed from one minute to the next, and no single one is typical.
        one = statistics.median(
            timed(["taskset", "-c", str(cpu), args.brevant, "--output-format", "concise", corpus], env)[0]
            for _ in range(args.runs) for cpu in range(os.cpu_count()))
        flakes = wall([shutil.which("pyflakes3") or "pyflakes3", corpus], max(1, args.runs // 2), env)
        ruff_runs = []
        for _ in range(args.runs):
            out = subprocess.run(["node", os.path.join(ROOT, "bench", "ruff_defaults.mjs")],
                                 input="\n".join(files), capture_output=True, text=True, cwd=ROOT)
            ruff_runs.append(float(out.stdout.split()[0]))
        ruff = statistics.median(ruff_runs)

        print(f"brevant, full pool : {full:8.3f} s, peak memory {full_rss:.0f} MB")
        print(f"brevant, one worker: {one:8.3f} s")
        print(f"pyflakes           : {flakes:8.3f} s")
        print(f"ruff wasm B006,B008: {ruff:8.3f} s (in-process)")
        print(f"ruff wasm / brevant one worker: {ruff / one:7.1f}x (goal >= 3)")
        print(f"pyflakes / brevant full pool  : {flakes / full:7.1f}x (goal >= 200)")
        print(f"one worker / full pool ({os.cpu_count()} cpus): {one / full:7.1f}x (goal >= 6 on 8 cpus)")
        # What the machine itself allows: one single-worker check per cpu at once. Each
        # slows down by what the processors share, which bounds any pool's speed-up.
        cpus = os.cpu_count()
        together = side_by_side([args.brevant, "--output-format", "concise", corpus], cpus, args.runs, env)
        print(f"{cpus} one-worker checks at once, one per cpu: {together:6.3f} s each ({together / one:.2f}x one alone);"
              f" ceiling for the pool {cpus * one / together:.1f}x one worker")
        print(f"peak memory / source          : {full_rss / (size / 1e6):7.2f}x ({full_rss:.0f} MB for {size / 1e6:.1f} MB)")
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

        if not args.no_large:
            trees = installed_trees()
            large_files = python_files(trees)
            large_size = sum(os.path.getsize(f) for f in large_files)
            print(f"large corpus: {len(trees)} installed trees ({len(large_files)} files, {large_size / 1e6:.1f} MB)")
            # As the small corpus (read by the probe run above), the large one is read once
            # untimed, so that both are timed with their files in the page cache.
            subprocess.run([args.brevant, "--output-format", "concise", *trees], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, env=env)
            large, large_rss = wall_and_memory([args.brevant, "--output-format", "concise", *trees],
                                               max(1, args.runs // 2), env)
            small_rate = full / (size / 1e6)
            large_rate = large / (large_size / 1e6)
            print(f"brevant, full pool, large corpus: {large:8.3f} s, peak memory {large_rss:.0f} MB")
            print(f"seconds per MB, small corpus  : {small_rate * 1e3:7.2f} ms/MB")
            print(f"seconds per MB, large corpus  : {large_rate * 1e3:7.2f} ms/MB")
            print(f"large / small per MB          : {large_rate / small_rate:7.2f}x (goal: about 1, linear growth)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
