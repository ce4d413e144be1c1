#!/usr/bin/env python3
"""Times the check and --fix on generated modules whose work grows in one direction.

Each shape is generated at two or more sizes; each row gives the wall time and
peak memory of the check and of --fix, the fix run's own CPU time (the type
checker's server, which it starts, is not in it), and, from the second size on,
the cost of each unit of work (class, name, default, MB) added since the size
before: linear growth shows as the same cost per unit at every size, anything
worse as a cost that climbs. Comparing sizes takes the fixed cost (the server's
start-up) out; a module of one unit runs first to warm the caches.

  classes   N classes `class Ci: def m(self, a=i)` each called once (`Ci().m()`)
  chain     one fixed call and a module-level `x = a.a. ... .a` of N names
  defaults  one function with N defaults on one line
  lines     one function with N defaults, one a line
  globals   N functions, each rebinding a name of its own through `global`
  stdlib    the standard library's modules joined into one module of N MB
            (those that compile alone, with no __future__ import, tab or file-level noqa)

Checks that each fixed file still compiles (Debian's /usr/bin/python3). Runs with nice.

usage: bench/fix_growth.py [--shapes classes,chain,defaults,lines,globals,stdlib] [--classes 2000,8000]
                           [--chain 500,2000] [--defaults 10000,40000] [--lines 40000,160000]
                           [--globals 10000,40000] [--stdlib 5,20] [--library /usr/lib/python3.11]
                           [--binary PATH]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fix_scale import ROOT  # noqa: E402


def timed(argv, cwd):
    """Status, wall seconds, peak RSS in MiB, the run's own CPU seconds (user and
    system, measured by /usr/bin/time: the type checker's server, which the run
    does not wait for, is not in it) and error lines of one run."""
    usage = os.path.join(cwd, "usage.txt")
    with open(os.path.join(cwd, "err.txt"), "wb") as err:
        start = time.monotonic()
        process = subprocess.run(["/usr/bin/time", "-q", "-f", "%M %U %S", "-o", usage, *argv], cwd=cwd,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
        seconds = time.monotonic() - start
    with open(os.path.join(cwd, "err.txt"), "rb") as handle:
        errors = [l for l in handle.read().decode("utf-8", "replace").splitlines() if l.startswith("brevant: ")]
    with open(usage) as handle:
        peak, user, system = handle.read().split()[-3:]
    return process.returncode, seconds, int(peak) / 1024.0, errors, float(user) + float(system)


def classes(n):
    return "".join("class C%d:\n    def m(self, a=%d):\n        return a\n\nC%d().m()\n\n" % (i, i, i)
                   for i in range(n))


def chain(n):
    return "def f(a=1):\n    return a\n\n\nf()\nx = %s\n" % ".".join(["a"] * n)


def defaults(n):
    return "def big(%s):\n    pass\n\n\nbig()\n" % ", ".join("a%d=0" % i for i in range(n))


def lines(n):
    return "def big(\n%s\n):\n    pass\n\n\nbig()\n" % "\n".join("    a%d=0," % i for i in range(n))


def globals_(n):
    return "".join("def f%d(a=0):\n    global g%d\n    g%d = a\n\n\nf%d()\n" % (i, i, i, i) for i in range(n))


def library_modules(library):
    """The library's modules that can be joined, in path order."""
    for directory, subdirectories, files in sorted(os.walk(library)):
        subdirectories.sort()
        if "site-packages" in directory or "__pycache__" in directory:
            continue
        for name in sorted(files):
            if not name.endswith(".py"):
                continue
            try:
                with open(os.path.join(directory, name), encoding="utf-8") as handle:
                    source = handle.read()
                compile(source, name, "exec")
            except (OSError, UnicodeDecodeError, SyntaxError, ValueError):
                continue
            # A future import must come first, a tab may mix with another module's
            # spaces, and a file-level directive would silence the whole module.
            if any(word in source for word in ("__future__", "\t", "flake8: noqa", "ruff: noqa")):
                continue
            yield source if source.endswith("\n") else source + "\n"


def joined_library(library):
    def make(megabytes):
        parts, total = [], 0
        for source in library_modules(library):
            if total >= megabytes * 1e6:
                break
            parts.append(source)
            total += len(source.encode())
        return "".join(parts)
    return make


def run_shape(binary, scratch, shape, make, unit, sizes):
    directory = os.path.join(scratch, shape)
    os.makedirs(directory)
    path = os.path.join(directory, "m.py")
    rows = []
    for size in [1] + sizes:  # the module of one unit warms the caches and shows the fixed cost
        with open(path, "w", encoding="utf-8") as handle:
            handle.write(make(size))
        megabytes = os.path.getsize(path) / 1e6
        check = timed([binary, "--output-format", "concise", "m.py"], directory)
        fix = timed([binary, "--output-format", "concise", "--fix", "m.py"], directory)
        compiled = subprocess.run(["/usr/bin/python3", "-c", "import sys; compile(open(sys.argv[1], 'rb').read(),"
                                   " sys.argv[1], 'exec')", path], capture_output=True).returncode == 0
        rows.append((size, megabytes, check, fix, compiled))
    one = rows[0]
    print("%s, per %s (one %s: check %.2fs, fix %.2fs with %.2fs CPU); the last columns are the cost of each %s "
          "added since the size before" % (shape, unit, unit, one[2][1], one[3][1], one[3][4], unit))
    previous = None
    for size, megabytes, check, fix, compiled in rows[1:]:
        errors = check[3] + fix[3]
        line = ("  %8g %-7s %6.1f MB  check %7.2fs %7.1f MiB  fix %7.2fs (CPU %6.2fs) %7.1f MiB  status %d%s"
                % (size, unit, megabytes, check[1], check[2], fix[1], fix[4], fix[2], fix[0],
                   "" if compiled else "  DOES NOT COMPILE"))
        if previous is not None:
            added = size - previous[0]
            line += ("   +%s: check %.4f ms, fix %.4f ms (CPU %.4f ms)"
                     % (unit, 1e3 * (check[1] - previous[2][1]) / added, 1e3 * (fix[1] - previous[3][1]) / added,
                        1e3 * (fix[4] - previous[3][4]) / added))
        print(line + (("  " + "; ".join(errors)) if errors else ""))
        sys.stdout.flush()
        previous = (size, megabytes, check, fix)
    shutil.rmtree(directory)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--shapes", default="classes,chain,defaults,lines,globals,stdlib")
    parser.add_argument("--classes", default="2000,8000")
    parser.add_argument("--chain", default="500,2000")
    parser.add_argument("--defaults", default="10000,40000")
    parser.add_argument("--lines", default="40000,160000")
    parser.add_argument("--globals", default="10000,40000")
    parser.add_argument("--stdlib", default="5,20")
    parser.add_argument("--library", default="/usr/lib/python3.11")
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "release", "brevant"))
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    shapes = {
        "classes": (classes, "class"),
        "chain": (chain, "name"),
        "defaults": (defaults, "default"),
        "lines": (lines, "default"),
        "globals": (globals_, "function"),
        "stdlib": (joined_library(args.library), "MB"),
    }
    os.nice(10)
    scratch = tempfile.mkdtemp(prefix="brevant-growth-")
    try:
        for shape in args.shapes.split(","):
            make, unit = shapes[shape]
            sizes = [int(s) if s.isdigit() else float(s) for s in getattr(args, shape).split(",")]
            run_shape(binary, scratch, shape, make, unit, sizes)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
