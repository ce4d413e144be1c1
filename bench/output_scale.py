#!/usr/bin/env python3
"""The full output format's memory and first byte, against what it prints.

For each count N, a module with one function whose N defaults stand on one
line (`def big(a0=0, a1=1, ...)`): every diagnostic's excerpt shows that whole
line, so the output grows as N squared while the source stays small. Prints,
per N, the bytes printed, the wall time, the time until the first byte
arrives and the peak memory of the run (the largest resident set, as the
kernel accounts it). The output is read and thrown away as it comes.

usage: bench/output_scale.py [--counts 3000,6000,12000] [--binary PATH]
"""
import argparse
import os
import resource
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run(binary, cwd):
    """Bytes printed, wall seconds, seconds to the first byte and peak RSS in MiB."""
    start = time.monotonic()
    process = subprocess.Popen([binary, "--output-format", "full", "big.py"], cwd=cwd, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    first = None
    printed = 0
    while True:
        chunk = process.stdout.read1(1 << 20)
        if not chunk:
            break
        if first is None:
            first = time.monotonic() - start
        printed += len(chunk)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 1:
        sys.exit(f"unexpected exit status {os.waitstatus_to_exitcode(status)}")
    return printed, wall, first or wall, usage.ru_maxrss / 1024


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--counts", default="3000,6000,12000")
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "release", "brevant"))
    args = parser.parse_args()
    print(f"{'defaults':>9} {'source kB':>10} {'printed MB':>11} {'wall s':>8} {'first byte s':>13} {'peak MiB':>9}")
    for count in (int(c) for c in args.counts.split(",")):
        with tempfile.TemporaryDirectory() as work:
            source = "def big(" + ", ".join(f"a{i}={i}" for i in range(count)) + "): pass\n"
            with open(os.path.join(work, "big.py"), "w") as out:
                out.write(source)
            printed, wall, first, peak = run(args.binary, work)
            print(f"{count:>9} {len(source) / 1e3:>10.0f} {printed / 1e6:>11.0f} {wall:>8.2f} {first:>13.2f} {peak:>9.0f}")


if __name__ == "__main__":
    main()
