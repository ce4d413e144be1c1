#!/usr/bin/env python3
"""Times the check and --fix on one generated module of 10, 50 and 100 MB.

Prints, per size, the wall time and peak memory of each run and their ratios
per MB, so that linear growth shows as flat ratios; checks that the fixed file
still compiles (Debian's /usr/bin/python3) and that no default is left where
the fix was applied. The file holds 10,000 defaults and calls per MB
(bench/gen_scale_file.py). Runs with nice.

usage: bench/fix_scale.py [--sizes 10,50,100] [--binary PATH] [--keep]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def timed(argv, cwd):
    """Status, seconds, peak RSS in MiB (measured by /usr/bin/time, so that this
    script's own memory is not counted) and error lines of one run."""
    usage = os.path.join(cwd, "usage.txt")
    with open(os.path.join(cwd, "out.txt"), "wb") as out, open(os.path.join(cwd, "err.txt"), "wb") as err:
        start = time.monotonic()
        process = subprocess.run(["/usr/bin/time", "-q", "-f", "%M", "-o", usage, *argv], cwd=cwd,
                                 stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        seconds = time.monotonic() - start
    with open(os.path.join(cwd, "err.txt"), "rb") as handle:
        errors = [l for l in handle.read().decode("utf-8", "replace").splitlines() if l.startswith("brevant: ")]
    with open(usage) as handle:
        peak = int(handle.read().split()[-1]) / 1024.0
    return process.returncode, seconds, peak, errors


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sizes", default="10,50,100")
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "release", "brevant"))
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    os.nice(10)
    scratch = tempfile.mkdtemp(prefix="brevant-scale-")
    rows = []
    try:
        for size in [float(s) for s in args.sizes.split(",")]:
            directory = os.path.join(scratch, "%gMB" % size)
            os.makedirs(directory)
            path = os.path.join(directory, "big.py")
            subprocess.run([sys.executable, os.path.join(ROOT, "bench", "gen_scale_file.py"), str(size), path],
                           check=True, stdout=subprocess.DEVNULL)
            megabytes = os.path.getsize(path) / 1e6
            row = {"mb": megabytes}
            for label, options in (("check", []), ("fix", ["--fix"])):
                status, seconds, peak, errors = timed([binary, "--output-format", "concise", *options, "big.py"],
                                                      directory)
                row[label] = (status, seconds, peak, errors)
            compiled = subprocess.run(["/usr/bin/python3", "-c", "import sys; compile(open(sys.argv[1], 'rb').read(),"
                                       " sys.argv[1], 'exec')", path], capture_output=True)
            row["compiles"] = compiled.returncode == 0
            with open(path) as handle:
                row["defaults_left"] = sum(1 for line in handle if line.startswith("def ") and "=" in line)
            rows.append(row)
            print("%6.1f MB  check %6.2fs %7.1f MiB (%.3f s/MB, %.2f MiB/MB)  fix %6.2fs %7.1f MiB "
                  "(%.3f s/MB, %.2f MiB/MB, status %d)  compiles %s, defaults left %d%s"
                  % (megabytes, row["check"][1], row["check"][2], row["check"][1] / megabytes,
                     row["check"][2] / megabytes, row["fix"][1], row["fix"][2], row["fix"][1] / megabytes,
                     row["fix"][2] / megabytes, row["fix"][0], row["compiles"], row["defaults_left"],
                     ("  " + "; ".join(row["check"][3] + row["fix"][3])) if row["check"][3] + row["fix"][3] else ""))
            sys.stdout.flush()
            if not args.keep:
                shutil.rmtree(directory)
    finally:
        if args.keep:
            print("kept in %s" % scratch)
        else:
            shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
