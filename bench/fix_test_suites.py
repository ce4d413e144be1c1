#!/usr/bin/env python3
"""Fixes real packages together with their own tests and runs the tests before and after.

- stdlib: modules of a pyenv standard library with their tests from its `test`
  package. The modules, `test/__init__.py`, `test/support/` and the chosen test
  modules are copied (the whole `test` package is copied for its data files) and
  fixed in one run; each test module runs with unittest before and after, the
  copy first on sys.path. A module that the interpreter had imported before the
  copy could take its place is reported and its results are not counted.
- networkx: the installed networkx, tests included, fixed as one tree and
  tested with Debian's python3-pytest, the copy on PYTHONPATH.

Every test that passed before must pass after. Each new failure is listed with
its test, its traceback, and the fixer's warnings; the fixer's diff is kept
beside it (--keep) to find the rewrite that caused it.

usage: bench/fix_test_suites.py [stdlib] [networkx] [--python VERSION] [--modules a,b,...]
                                [--binary PATH] [--keep] [--json FILE]
"""
import argparse
import ast
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Pure-Python modules whose tests live in the test package under these names.
STDLIB = {
    "textwrap": ["test_textwrap"], "fractions": ["test_fractions"], "statistics": ["test_statistics"],
    "shlex": ["test_shlex"], "colorsys": ["test_colorsys"], "calendar": ["test_calendar"],
    "configparser": ["test_configparser"], "ipaddress": ["test_ipaddress"], "dataclasses": ["test_dataclasses"],
    "graphlib": ["test_graphlib"], "getopt": ["test_getopt"], "optparse": ["test_optparse"],
    "plistlib": ["test_plistlib"], "tomllib": ["test_tomllib"], "netrc": ["test_netrc"], "html": ["test_html"],
    "zipapp": ["test_zipapp"], "wave": ["test_wave"], "quopri": ["test_quopri"], "base64": ["test_base64"],
    "json": ["test_json"], "csv": ["test_csv"], "glob": ["test_glob"], "string": ["test_string"],
}
RUNNER = r'''
import os, sys
lib, out, modules = sys.argv[1], sys.argv[2], sys.argv[3].split(",")
names = sys.argv[4:]
sys.path.insert(0, lib)
import unittest
outcomes, details = {}, {}

class Result(unittest.TestResult):
    def _record(self, test, outcome, error=None):
        outcomes[test.id()] = outcome
        if error is not None:
            details[test.id()] = self._exc_info_to_string(error, test)[-4000:]
    def addSuccess(self, test): self._record(test, "pass")
    def addFailure(self, test, error): self._record(test, "fail", error)
    def addError(self, test, error): self._record(test, "error", error)
    def addSkip(self, test, reason): self._record(test, "skip")
    def addExpectedFailure(self, test, error): self._record(test, "xfail")
    def addUnexpectedSuccess(self, test): self._record(test, "xpass")
    def addSubTest(self, test, subtest, error):
        if error is not None:
            outcome = "fail" if issubclass(error[0], test.failureException) else "error"
            self._record(subtest, outcome, error)
            # The test itself then gets no outcome of its own: it takes its first failing subtest's.
            if test.id() not in outcomes:
                self._record(test, outcome, error)

suite = unittest.defaultTestLoader.loadTestsFromNames(names)
with open(os.devnull, "w") as quiet:
    stdout, stderr = sys.stdout, sys.stderr
    sys.stdout = sys.stderr = quiet
    try:
        suite.run(Result())
    finally:
        sys.stdout, sys.stderr = stdout, stderr
origins = {}
for name in modules:
    module = sys.modules.get(name)
    origins[name] = getattr(module, "__file__", None) if module else None
# repr, not json: the json under test may be the copy, and broken.
with open(out, "w") as handle:
    handle.write(repr({"outcomes": outcomes, "details": details, "origins": origins}))
'''


def run(argv, cwd=None, env=None, timeout=3600, log=None):
    start = time.monotonic()
    completed = subprocess.run(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                               timeout=timeout)
    seconds = time.monotonic() - start
    if log:
        with open(log + ".stdout", "wb") as handle:
            handle.write(completed.stdout)
        with open(log + ".stderr", "wb") as handle:
            handle.write(completed.stderr)
    return completed, seconds


def fix(binary, cwd, paths, interpreter, scratch, label):
    """--diff, then --fix over paths; returns the fixer's summary lines and warnings."""
    py_bin = os.path.join(scratch, "pybin")
    if not os.path.isdir(py_bin):
        os.makedirs(py_bin)
        os.symlink(interpreter, os.path.join(py_bin, "python3"))
    env = dict(os.environ, PATH=py_bin + os.pathsep + os.environ["PATH"], LC_ALL="C.UTF-8")
    env.pop("PYTHONPATH", None)
    diff, _ = run([binary, "--output-format", "concise", "--diff", *paths], cwd=cwd, env=env,
                  log=os.path.join(scratch, label + "-diff"))
    fixed, seconds = run([binary, "--output-format", "concise", "--fix", *paths], cwd=cwd, env=env,
                         log=os.path.join(scratch, label + "-fix"))
    lines = fixed.stdout.decode("utf-8", "replace").splitlines()
    warnings = [l for l in fixed.stderr.decode("utf-8", "replace").splitlines()
                if l.startswith(("warning: ", "brevant: "))]
    summary = [l for l in lines if l.startswith(("Found ", "Updated "))]
    return {"status": fixed.returncode, "seconds": round(seconds, 2), "summary": summary,
            "warnings": warnings, "diff_bytes": len(diff.stdout)}


def compare(before, after):
    """Tests that passed before and do not pass after."""
    broken = []
    for test, outcome in sorted(before.items()):
        if outcome == "pass" and after.get(test) != "pass":
            broken.append((test, after.get(test, "missing")))
    return broken


def stdlib_suites(args, scratch):
    version = args.python
    lib_source = "/root/.pyenv/versions/%s/lib/python%s" % (version, ".".join(version.split(".")[:2]))
    interpreter = "/root/.pyenv/versions/%s/bin/python%s" % (version, ".".join(version.split(".")[:2]))
    lib = os.path.join(scratch, "stdlib", "lib")
    os.makedirs(lib)
    chosen = [m for m in (args.modules.split(",") if args.modules else STDLIB)
              if os.path.exists(os.path.join(lib_source, m + ".py")) or os.path.isdir(os.path.join(lib_source, m))]
    to_fix = ["test/__init__.py", "test/support"]
    for module in chosen:
        if os.path.isdir(os.path.join(lib_source, module)):
            shutil.copytree(os.path.join(lib_source, module), os.path.join(lib, module),
                            ignore=shutil.ignore_patterns("__pycache__"))
            to_fix.append(module)
        else:
            shutil.copy2(os.path.join(lib_source, module + ".py"), lib)
            to_fix.append(module + ".py")
    shutil.copytree(os.path.join(lib_source, "test"), os.path.join(lib, "test"),
                    ignore=shutil.ignore_patterns("__pycache__"))
    tests = {}
    for module in chosen:
        for test in STDLIB.get(module, ["test_" + module]):
            path = os.path.join(lib, "test", test)
            if os.path.isdir(path):
                to_fix.append("test/" + test)
            elif os.path.exists(path + ".py"):
                to_fix.append("test/" + test + ".py")
            else:
                continue
            tests.setdefault(module, []).append("test." + test)
    runner = os.path.join(scratch, "runner.py")
    with open(runner, "w") as handle:
        handle.write(RUNNER)
    env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1", LC_ALL="C.UTF-8")
    env.pop("PYTHONPATH", None)

    def run_tests(phase):
        results = {}
        for module, names in tests.items():
            out = os.path.join(scratch, "stdlib-%s-%s.txt" % (module, phase))
            completed, seconds = run([interpreter, runner, lib, out, module, *names], cwd=scratch, env=env,
                                     timeout=900)
            if os.path.exists(out):
                with open(out) as handle:
                    results[module] = ast.literal_eval(handle.read())
            else:
                results[module] = {"outcomes": {}, "details": {}, "origins": {},
                                   "crash": completed.stderr.decode("utf-8", "replace")[-3000:]}
            results[module]["seconds"] = round(seconds, 1)
        return results

    before = run_tests("before")
    fixed = fix(args.binary, lib, to_fix, interpreter, scratch, "stdlib")
    after = run_tests("after")
    report = {"python": version, "fix": fixed, "modules": {}}
    fixed_files = fixed_file_set(lib, to_fix)
    warnings = parse_warnings(fixed["warnings"])
    for module in tests:
        origin = before[module]["origins"].get(module) or ""
        from_copy = origin.startswith(lib + os.sep)
        counts = {}
        for outcome in before[module]["outcomes"].values():
            counts[outcome] = counts.get(outcome, 0) + 1
        broken = compare(before[module]["outcomes"], after[module]["outcomes"])
        report["modules"][module] = {
            "from_copy": from_copy, "origin": origin, "before": counts,
            "passed_after": sum(1 for o in after[module]["outcomes"].values() if o == "pass"),
            "broken": [{"test": t, "after": o, "detail": after[module]["details"].get(t, ""),
                        "kind": classify(after[module]["details"].get(t, ""), lib, fixed_files, warnings)}
                       for t, o in broken],
            "crash_after": after[module].get("crash"), "seconds": [before[module]["seconds"],
                                                                   after[module]["seconds"]]}
    return report


def networkx_suite(args, scratch):
    probe = subprocess.run([args.pytest_python, "-c", "import pytest"], capture_output=True)
    if probe.returncode != 0:
        sys.exit("fix_test_suites: %s cannot import pytest (install Debian's python3-pytest)" % args.pytest_python)
    site = "/root/.pyenv/versions/3.11.7/lib/python3.11/site-packages/networkx"
    tree = os.path.join(scratch, "networkx")
    shutil.copytree(site, os.path.join(tree, "networkx"), ignore=shutil.ignore_patterns("__pycache__"))
    env = dict(os.environ, PYTHONPATH=tree, PYTHONDONTWRITEBYTECODE="1", LC_ALL="C.UTF-8")

    def run_tests(phase):
        xml = os.path.join(scratch, "networkx-%s.xml" % phase)
        completed, seconds = run([args.pytest_python, "-m", "pytest", "-q", "-p", "no:cacheprovider",
                                  "--continue-on-collection-errors", "--tb=native", "--junitxml", xml, "networkx"], cwd=tree, env=env, timeout=3600,
                                 log=os.path.join(scratch, "networkx-" + phase))
        outcomes, details = {}, {}
        if os.path.exists(xml):
            for case in ElementTree.parse(xml).getroot().iter("testcase"):
                # A module that fails to import is one entry without a class name.
                test = case.get("classname", "") + "::" + case.get("name", "")
                outcome = "pass"
                for child in case:
                    if child.tag in ("failure", "error"):
                        outcome = child.tag
                        details[test] = ((child.get("message") or "") + "\n" + (child.text or ""))[-4000:]
                    elif child.tag == "skipped":
                        outcome = "skip"
                outcomes[test] = outcome
        return outcomes, details, round(seconds, 1), completed.stdout.decode("utf-8", "replace")[-500:]

    before, _, seconds_before, tail_before = run_tests("before")
    fixed = fix(args.binary, tree, ["networkx"], "/root/.pyenv/versions/3.11.7/bin/python3.11", scratch, "networkx")
    after, details, seconds_after, tail_after = run_tests("after")
    counts = {}
    for outcome in before.values():
        counts[outcome] = counts.get(outcome, 0) + 1
    broken = compare(before, after)
    # Tests that vanished because their module no longer imports take that module's error.
    collection = {t[2:]: d for t, d in details.items() if t.startswith("::")}
    for test, outcome in broken:
        if outcome == "missing" and test not in details:
            module = next((m for m in collection if test.startswith(m + ".") or test.startswith(m + "::")), None)
            if module:
                details[test] = collection[module]
    fixed_files = fixed_file_set(tree, ["networkx"])
    warnings = parse_warnings(fixed["warnings"])
    return {"fix": fixed, "before": counts, "passed_after": sum(1 for o in after.values() if o == "pass"),
            "broken": [{"test": t, "after": o, "detail": details.get(t, ""),
                        "kind": classify(details.get(t, ""), tree, fixed_files, warnings)} for t, o in broken],
            "seconds": [seconds_before, seconds_after], "pytest_tail": [tail_before, tail_after]}


FRAME = re.compile(r'^  File "(.*)", line (\d+)')
WARNING = re.compile(r"^warning: (.*):(\d+):\d+: left the call to `([^`]*)` alone: (.*)$")
CALLEE = re.compile(r"([\w.<>]+)\(\) (?:missing|got|takes)")


def classify(detail, root, fixed_files, warnings):
    """Why a test broke, as far as its traceback and the fixer's warnings show:
    `warned-call` (the fixer warned at that call, "cannot be tied", and removed
    the default all the same), `warned-named` (it warned that the callee is named
    without being called), `outside` (the failing call is in a file that was not
    fixed), `doctest` (an example in a docstring), `silent` (no warning points at
    it: a fault to study), or `other` (no call frame in the traceback)."""
    frames = [(m.group(1), int(m.group(2))) for m in map(FRAME.match, detail.splitlines()) if m]
    if not frames:
        return "other"
    path, line = frames[-1]
    rel = os.path.relpath(path, root)
    if rel in fixed_files and any(w[0] == rel and line - 5 <= w[1] <= line for w in warnings):
        return "warned-call"
    callee = CALLEE.search(detail.strip().splitlines()[-1])
    if callee and any(w[2].split(".")[-1] == callee.group(1).split(".")[-1] and "without being called" in w[3]
                      for w in warnings):
        return "warned-named"
    if rel not in fixed_files:
        return "outside"
    if "doctest" in detail or "Failed example" in detail:
        return "doctest"
    return "silent"


def fixed_file_set(root, paths):
    files = set()
    for path in paths:
        full = os.path.join(root, path)
        if os.path.isdir(full):
            for directory, _, names in os.walk(full):
                files.update(os.path.relpath(os.path.join(directory, n), root) for n in names if n.endswith(".py"))
        else:
            files.add(os.path.normpath(path))
    return files


def parse_warnings(lines):
    return [(m.group(1), int(m.group(2)), m.group(3), m.group(4)) for m in map(WARNING.match, lines) if m]


def print_warnings(lines):
    reasons = {}
    for line in lines:
        match = WARNING.match(line)
        key = match.group(4) if match else line[:160]
        reasons[key] = reasons.get(key, 0) + 1
    for reason, count in sorted(reasons.items(), key=lambda item: -item[1]):
        print("   %5d x %s" % (count, reason))


def print_broken(broken, limit=12):
    """New failures grouped by their kind and final error line, each group with its first tests."""
    groups = {}
    for entry in broken:
        lines = [l.strip() for l in entry["detail"].splitlines() if l.strip()]
        cause = lines[-1][:200] if lines else entry["after"]
        groups.setdefault((entry.get("kind", "?"), cause), []).append(entry)
    kinds = {}
    for entry in broken:
        kinds[entry.get("kind", "?")] = kinds.get(entry.get("kind", "?"), 0) + 1
    if broken:
        print("      by kind: %s" % kinds)
    order = {"silent": 0, "other": 1, "doctest": 2, "warned-call": 3, "warned-named": 4, "outside": 5}
    for (kind, cause), entries in sorted(groups.items(), key=lambda item: (order.get(item[0][0], 9),
                                                                           -len(item[1])))[:limit]:
        print("      %d x [%s] %s" % (len(entries), kind, cause))
        for entry in entries[:2]:
            frames = [l.strip() for l in entry["detail"].splitlines() if l.strip().startswith("File ")]
            print("          %s  (%s)" % (entry["test"], frames[-1] if frames else ""))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("suites", nargs="*", help="stdlib, networkx (default: both)")
    parser.add_argument("--python", default="3.12.1", help="the pyenv version whose standard library is tested")
    parser.add_argument("--modules", help="comma-separated standard-library modules (default: all listed)")
    parser.add_argument("--pytest-python", default="/usr/bin/python3", help="runs networkx's tests with pytest")
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "release", "brevant"))
    parser.add_argument("--keep", action="store_true")
    parser.add_argument("--json")
    args = parser.parse_args()
    args.suites = args.suites or ["stdlib", "networkx"]
    if set(args.suites) - {"stdlib", "networkx"}:
        parser.error("suites are stdlib and networkx")
    args.binary = os.path.abspath(args.binary)
    os.nice(10)
    scratch = tempfile.mkdtemp(prefix="brevant-suites-")
    report = {}
    failed = 0
    try:
        if "stdlib" in args.suites:
            report["stdlib"] = stdlib = stdlib_suites(args, scratch)
            print("== standard library %s: fix %s, %s" % (stdlib["python"], stdlib["fix"]["status"],
                                                         " ".join(stdlib["fix"]["summary"])))
            print_warnings(stdlib["fix"]["warnings"])
            for module, entry in stdlib["modules"].items():
                note = "" if entry["from_copy"] else "  (NOT from the copy: %s; not counted)" % entry["origin"]
                print("   %-14s before %s, passed after %d, broken %d%s"
                      % (module, entry["before"], entry["passed_after"], len(entry["broken"]), note))
                if entry["from_copy"]:
                    failed += len(entry["broken"])
                if entry["crash_after"]:
                    print("      the tests did not run after the fix:\n" +
                          "\n".join("        " + l for l in entry["crash_after"].splitlines()[-6:]))
                print_broken(entry["broken"])
        if "networkx" in args.suites:
            report["networkx"] = nx = networkx_suite(args, scratch)
            print("== networkx: fix %s, %s" % (nx["fix"]["status"], " ".join(nx["fix"]["summary"])))
            print_warnings(nx["fix"]["warnings"])
            print("   before %s, passed after %d, broken %d, seconds %s"
                  % (nx["before"], nx["passed_after"], len(nx["broken"]), nx["seconds"]))
            failed += len(nx["broken"])
            print_broken(nx["broken"])
    finally:
        if args.json:
            with open(args.json, "w") as handle:
                json.dump(report, handle, indent=2)
        if args.keep:
            print("kept in %s" % scratch)
        else:
            shutil.rmtree(scratch, ignore_errors=True)
    print("== tests that passed before and fail after: %d" % failed)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
