#!/usr/bin/env python3
"""Runs the fixer over copies of every Python tree installed on this machine.

For each tree (every pyenv version's standard library, Debian's standard
library and dist-packages, and the installed copies of sympy, networkx,
botocore, libcst and pydantic) it copies the tree to a temporary directory and
runs the check, --diff, --fix and --fix again, then reports:

- files, defaults found, removed and refused, unused directives, call sites
  updated, calls left alone, files left unfixed by the re-parse check;
- every file that compiled before (py_compile with the tree's own interpreter)
  and does not compile after: must be none;
- whether the --diff output, applied with `git apply` and with GNU `patch` to a
  fresh copy, gives exactly the bytes that --fix wrote;
- that --diff itself wrote nothing, that --fix left no temporary file behind;
- what the second --fix still changed (expected: nothing);
- wall time and peak memory of each run.

The tree's own interpreter is first on PATH as `python3`, so the fixer learns
that interpreter's environment. The script lowers its own priority (nice 10).

usage: bench/fix_real_code.py [--list] [--tree GLOB ...] [--binary PATH]
                              [--ty standin|fake] [--keep] [--json FILE]
"""
import argparse
import difflib
import fnmatch
import glob
import hashlib
import json
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PACKAGES = ["sympy", "networkx", "botocore", "libcst", "pydantic"]
TEMP_NAME = re.compile(r"^\.brevant-[A-Za-z0-9]{6}\.(tmp|orig)$")
DIAGNOSTIC = re.compile(r"^(.*):(\d+):(\d+): (BRV\d{3}) ")
COMPILE_HELPER = r'''
import os, py_compile, sys, tempfile
root = sys.argv[1]
out = tempfile.mkdtemp()
cfile = os.path.join(out, "x.pyc")
for line in sys.stdin:
    rel = line.rstrip("\n")
    if not rel:
        continue
    try:
        py_compile.compile(os.path.join(root, rel), cfile=cfile, dfile=rel, doraise=True)
        sys.stdout.write("ok " + rel + "\n")
    except BaseException as error:
        sys.stdout.write("fail " + rel + "\n")
'''


class Tree:
    def __init__(self, name, source, interpreter, exclude=(), subdir=None):
        self.name = name
        self.source = source            # directory copied
        self.interpreter = interpreter  # compiles the tree, first on PATH as python3
        self.exclude = set(exclude)     # top-level entries left out of the copy
        self.subdir = subdir            # copy lands in root/subdir (a package)


def find_trees():
    trees = []
    for lib in sorted(glob.glob("/root/.pyenv/versions/*/lib/python[23].*")):
        version = lib.split("/")[4]
        short = os.path.basename(lib)[len("python"):]
        interpreter = "/root/.pyenv/versions/%s/bin/python%s" % (version, short)
        if not os.path.isdir(lib) or not os.access(interpreter, os.X_OK):
            continue
        trees.append(Tree("pyenv-%s-stdlib" % version, lib, interpreter, exclude=["site-packages"]))
        site = os.path.join(lib, "site-packages")
        for package in PACKAGES:
            if os.path.isdir(os.path.join(site, package)):
                trees.append(Tree("pyenv-%s-%s" % (version, package), os.path.join(site, package), interpreter,
                                  subdir=package))
    for lib in sorted(glob.glob("/usr/lib/python3.*")):
        short = os.path.basename(lib)[len("python"):]
        interpreter = "/usr/bin/python" + short
        if os.access(interpreter, os.X_OK):
            trees.append(Tree("debian-%s-stdlib" % short, lib, interpreter, exclude=["site-packages", "dist-packages"]))
    if os.path.isdir("/usr/lib/python3/dist-packages") and os.access("/usr/bin/python3", os.X_OK):
        trees.append(Tree("debian-dist-packages", "/usr/lib/python3/dist-packages", "/usr/bin/python3"))
    return trees


def copy_tree(tree, destination):
    def ignore(directory, names):
        skipped = {n for n in names if n == "__pycache__" or n.endswith((".pyc", ".pyo", ".so"))}
        if os.path.realpath(directory) == os.path.realpath(tree.source):
            skipped |= tree.exclude & set(names)
        return skipped
    target = os.path.join(destination, tree.subdir) if tree.subdir else destination
    shutil.copytree(tree.source, target, symlinks=True, ignore=ignore)


def python_files(root):
    """Relative paths of the files the checker collects (hidden entries skipped)."""
    found = []
    for directory, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if not d.startswith("."))
        for name in sorted(files):
            if name.startswith(".") or not name.endswith((".py", ".pyi")):
                continue
            path = os.path.join(directory, name)
            if os.path.isfile(path) and not os.path.islink(path):
                found.append(os.path.relpath(path, root))
    return found


def snapshot(root):
    """Relative path -> sha256 of every regular file and symlink target."""
    result = {}
    for directory, dirs, files in os.walk(root):
        for name in files + [d for d in dirs if os.path.islink(os.path.join(directory, d))]:
            path = os.path.join(directory, name)
            rel = os.path.relpath(path, root)
            if os.path.islink(path):
                result[rel] = "link:" + os.readlink(path)
            elif os.path.isfile(path):
                with open(path, "rb") as handle:
                    result[rel] = hashlib.sha256(handle.read()).hexdigest()
    return result


def compare(before, after):
    changed = sorted(p for p in before if p in after and before[p] != after[p])
    added = sorted(p for p in after if p not in before)
    removed = sorted(p for p in before if p not in after)
    return changed, added, removed


def compiles(interpreter, root, files):
    """The subset of `files` (relative .py paths) that py_compile accepts."""
    if not files:
        return set()
    run = subprocess.run([interpreter, "-c", COMPILE_HELPER, root], input="\n".join(files) + "\n",
                         capture_output=True, text=True, errors="replace")
    return {line[3:] for line in run.stdout.splitlines() if line.startswith("ok ")}


def timed_run(argv, cwd, env):
    """Runs argv; returns (status, stdout, stderr, seconds, peak RSS in MiB).

    The peak is measured by /usr/bin/time: a process forked from this script
    would carry the script's own peak into its figure. It covers the program
    and the children it waited for."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err, \
            tempfile.NamedTemporaryFile("r") as usage:
        start = time.monotonic()
        process = subprocess.run(["/usr/bin/time", "-q", "-f", "%M", "-o", usage.name, *argv], cwd=cwd, env=env,
                                 stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        seconds = time.monotonic() - start
        out.seek(0)
        err.seek(0)
        peak = int(usage.read().split()[-1]) / 1024.0
        return (process.returncode, out.read().decode("utf-8", "replace"), err.read().decode("utf-8", "replace"),
                seconds, peak)


def count_codes(text):
    counts = {}
    for line in text.splitlines():
        match = DIAGNOSTIC.match(line)
        if match:
            counts[match.group(4)] = counts.get(match.group(4), 0) + 1
    return counts


def diff_part(stdout):
    """The unified diffs at the start of --diff's output (before the diagnostics).

    Lines end at "\n" alone: a diff line may hold a form feed or other characters
    that str.splitlines would take as line ends."""
    lines = stdout.split("\n")
    lines = [line + "\n" for line in lines[:-1]] + ([lines[-1]] if lines[-1] else [])
    end = 0
    for index, line in enumerate(lines):
        if line[:1] in (" ", "-", "+", "@", "\\"):
            end = index + 1
        else:
            break
    return "".join(lines[:end])


def parse_fix_output(stdout, stderr):
    summary = {"found_line": None, "updated_call_sites": 0, "removed_defaults": 0, "unfixed": [], "left_alone": 0,
               "errors": []}
    for line in stdout.splitlines() + stderr.splitlines():
        match = re.match(r"^Found (\d+) errors? \((\d+) fixed, (\d+) remaining\)\.$", line)
        if match:
            summary["found_line"] = [int(g) for g in match.groups()]
        match = re.match(r"^Updated (\d+) call sites?\.$", line)
        if match:
            summary["updated_call_sites"] = int(match.group(1))
        match = re.match(r"^warning: (\d+) defaults? removed\.", line)
        if match:
            summary["removed_defaults"] = int(match.group(1))
        match = re.match(r"^warning: left (.*) unfixed: the result would not have parsed", line)
        if match:
            summary["unfixed"].append(match.group(1))
        if re.match(r"^warning: .*:\d+:\d+: left the call to `", line):
            summary["left_alone"] += 1
        if line.startswith("brevant: "):
            summary["errors"].append(line)
    return summary


def apply_diff(tool, patch_file, pristine, scratch):
    """Copies `pristine` to `scratch` and applies the diff there; returns (ok, message)."""
    shutil.rmtree(scratch, ignore_errors=True)
    shutil.copytree(pristine, scratch, symlinks=True)
    if os.path.getsize(patch_file) == 0:
        return True, ""
    if tool == "git":
        argv = ["git", "apply", "-p1", "--whitespace=nowarn", "--unidiff-zero", patch_file]
    else:
        argv = ["patch", "-p1", "-s", "-f", "--no-backup-if-mismatch", "--binary", "-i", patch_file]
    env = dict(os.environ, GIT_CEILING_DIRECTORIES=os.path.dirname(scratch))
    run = subprocess.run(argv, cwd=scratch, capture_output=True, text=True, errors="replace", env=env)
    return run.returncode == 0, (run.stdout + run.stderr).strip()[:2000]


def tool_binary(args, scratch):
    """The binary to run: beside the fake `ty` when asked, else as built."""
    if args.ty == "standin":
        return args.binary
    bin_dir = os.path.join(scratch, "fakebin")
    os.makedirs(bin_dir, exist_ok=True)
    binary = os.path.join(bin_dir, "brevant")
    shutil.copy2(args.binary, binary)
    with open(os.path.join(bin_dir, "ty"), "w") as handle:
        handle.write("#!/bin/sh\nif [ \"$1\" = version ]; then echo 'ty 0.0.0 (fake)'; exit 0; fi\nexit 1\n")
    os.chmod(os.path.join(bin_dir, "ty"), 0o755)
    return binary


def run_tree(tree, args, scratch_root):
    report = {"tree": tree.name, "source": tree.source, "interpreter": tree.interpreter}
    scratch = os.path.join(scratch_root, tree.name)
    pristine, work = os.path.join(scratch, "orig"), os.path.join(scratch, "work")
    os.makedirs(scratch)
    copy_tree(tree, pristine)
    shutil.copytree(pristine, work, symlinks=True)
    files = python_files(work)
    report["files"] = len(files)
    py_files = [f for f in files if f.endswith(".py")]
    compiled_before = compiles(tree.interpreter, pristine, py_files)
    report["compiled_before"] = len(compiled_before)

    py_bin = os.path.join(scratch, "pybin")
    os.makedirs(py_bin)
    os.symlink(tree.interpreter, os.path.join(py_bin, "python3"))
    os.symlink(tree.interpreter, os.path.join(py_bin, "python"))
    env = dict(os.environ, PATH=py_bin + os.pathsep + os.environ.get("PATH", ""), LC_ALL="C.UTF-8")
    env.pop("PYTHONPATH", None)
    env.pop("VIRTUAL_ENV", None)
    binary = tool_binary(args, scratch_root)
    # Relative paths without "./", so that the diff headers name files from the tree's root.
    targets = sorted(e for e in os.listdir(work) if not e.startswith(".") and
                     (os.path.isdir(os.path.join(work, e)) or e.endswith((".py", ".pyi"))))
    runs = report["runs"] = {}

    def run(label, *options):
        status, out, err, seconds, peak = timed_run([binary, "--output-format", "concise", *options, *targets],
                                                    work, env)
        runs[label] = {"status": status, "seconds": round(seconds, 2), "peak_mib": round(peak, 1)}
        with open(os.path.join(scratch, label + ".stdout"), "w") as handle:
            handle.write(out)
        with open(os.path.join(scratch, label + ".stderr"), "w") as handle:
            handle.write(err)
        return status, out, err

    before = snapshot(pristine)
    _, out, err = run("check")
    runs["check"]["errors"] = [l for l in err.splitlines() if l.startswith("brevant: ")]
    report["found"] = count_codes(out)
    report["defaults_found"] = report["found"].get("BRV001", 0)

    _, out, err = run("diff", "--diff")
    runs["diff"]["errors"] = [l for l in err.splitlines() if l.startswith("brevant: ")]
    patch_file = os.path.join(scratch, "fix.diff")
    with open(patch_file, "w", encoding="utf-8", newline="") as handle:
        handle.write(diff_part(out))
    changed, added, removed = compare(before, snapshot(work))
    report["diff_wrote"] = changed + added + removed

    status, out, err = run("fix", "--fix")
    fix = parse_fix_output(out, err)
    if status not in (0, 1) and not fix["errors"]:
        fix["errors"].append("exit status %d" % status)
    remaining = count_codes(out)
    report["removed"] = fix["removed_defaults"]
    report["refused"] = report["defaults_found"] - fix["removed_defaults"]
    report["remaining_brv001"] = remaining.get("BRV001", 0)
    report["unused_directives_found"] = report["found"].get("BRV002", 0)
    report["unused_directives_left"] = remaining.get("BRV002", 0)
    report["call_sites_updated"] = fix["updated_call_sites"]
    report["calls_left_alone"] = fix["left_alone"]
    report["unfixed_by_reparse"] = fix["unfixed"]
    report["fix_errors"] = fix["errors"]
    report["fix_summary"] = fix["found_line"]
    after_fix = snapshot(work)
    changed, added, removed = compare(before, after_fix)
    report["files_changed"] = len(changed)
    report["files_added"] = added    # temporary files left behind, or anything else
    report["files_removed"] = removed
    report["non_python_changed"] = [p for p in changed if not p.endswith((".py", ".pyi"))]

    now_compiling = compiles(tree.interpreter, work, [p for p in changed if p in compiled_before])
    report["broken"] = sorted(p for p in changed if p in compiled_before and p not in now_compiling)

    for tool in ("git", "patch"):
        scratch_copy = os.path.join(scratch, "applied-" + tool)
        ok, message = apply_diff(tool, patch_file, pristine, scratch_copy)
        entry = {"applied": ok, "message": message}
        if ok:
            mismatch, extra, missing = compare(after_fix, snapshot(scratch_copy))
            entry["mismatch"] = mismatch + extra + missing
            entry["identical"] = not entry["mismatch"]
        report[tool] = entry
        shutil.rmtree(scratch_copy, ignore_errors=True)

    first_fix_texts = {p: open(os.path.join(work, p), "rb").read() for p in changed}
    status, out, err = run("fix2", "--fix")
    fix2 = parse_fix_output(out, err)
    changed2, added2, removed2 = compare(after_fix, snapshot(work))
    report["second_fix"] = {"changed": changed2, "added": added2, "removed": removed2,
                            "removed_defaults": fix2["removed_defaults"], "call_sites": fix2["updated_call_sites"],
                            "summary": fix2["found_line"], "errors": fix2["errors"]}
    if changed2:
        with open(os.path.join(scratch, "second-fix.diff"), "w", encoding="utf-8", errors="replace") as handle:
            for rel in changed2:
                old = first_fix_texts.get(rel) or open(os.path.join(pristine, rel), "rb").read()
                new = open(os.path.join(work, rel), "rb").read()
                handle.writelines(difflib.unified_diff(old.decode("utf-8", "replace").splitlines(True),
                                                       new.decode("utf-8", "replace").splitlines(True),
                                                       "a/" + rel, "b/" + rel))
    report["scratch"] = scratch
    return report


def verdict(report):
    problems = []
    if report.get("broken"):
        problems.append("%d stop compiling" % len(report["broken"]))
    for tool in ("git", "patch"):
        entry = report.get(tool, {})
        if not entry.get("identical"):
            problems.append("%s apply %s" % (tool, "differs" if entry.get("applied") else "failed"))
    if report.get("diff_wrote"):
        problems.append("--diff wrote files")
    if report.get("files_added") or report.get("files_removed"):
        problems.append("files added/removed")
    if report.get("non_python_changed"):
        problems.append("non-Python files changed")
    if report.get("second_fix", {}).get("changed"):
        problems.append("second --fix changed %d files" % len(report["second_fix"]["changed"]))
    for label, entry in report.get("runs", {}).items():
        if entry.get("errors"):
            problems.append("%s: %s" % (label, entry["errors"][0]))
    if report.get("fix_errors"):
        problems.append("fix: " + report["fix_errors"][0])
    return problems


def print_report(report, stream):
    runs = report.get("runs", {})
    timing = "  ".join("%s %.1fs %.0fMiB" % (label, r["seconds"], r["peak_mib"]) for label, r in runs.items())
    print("== %s (%s)" % (report["tree"], report["source"]), file=stream)
    if "error" in report:
        print("   failed: %s" % report["error"], file=stream)
        return
    print("   files %d (compiled before %d), defaults found %d, removed %d, refused %d (still reported %d)"
          % (report["files"], report["compiled_before"], report["defaults_found"], report["removed"],
             report["refused"], report["remaining_brv001"]), file=stream)
    print("   unused directives %d (left %d), call sites updated %d, calls left alone %d, files changed %d"
          % (report["unused_directives_found"], report["unused_directives_left"], report["call_sites_updated"],
             report["calls_left_alone"], report["files_changed"]), file=stream)
    print("   unfixed by re-parse: %s" % (", ".join(report["unfixed_by_reparse"]) or "none"), file=stream)
    print("   stop compiling: %s" % (", ".join(report["broken"]) or "none"), file=stream)
    for tool in ("git", "patch"):
        entry = report[tool]
        state = ("identical" if entry.get("identical") else
                 "differs: " + ", ".join(entry.get("mismatch", [])[:10]) if entry["applied"] else
                 "failed: " + entry["message"][:300])
        print("   --diff via %s: %s" % (tool, state), file=stream)
    second = report["second_fix"]
    print("   second --fix: %s" % (("changed " + ", ".join(second["changed"][:10])) if second["changed"]
                                    else "changed nothing"), file=stream)
    print("   times: %s" % timing, file=stream)
    problems = verdict(report)
    print("   verdict: %s" % ("; ".join(problems) if problems else "ok"), file=stream)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--list", action="store_true", help="list the trees and stop")
    parser.add_argument("--tree", action="append", default=[], help="run the trees whose name matches (glob)")
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "release", "brevant"))
    parser.add_argument("--ty", choices=["standin", "fake"], default="standin",
                        help="the type checker beside the binary (fake: no installed-package hooks)")
    parser.add_argument("--keep", action="store_true", help="keep the copies and outputs")
    parser.add_argument("--json", help="write the whole report as JSON here")
    args = parser.parse_args()

    trees = find_trees()
    if args.tree:
        trees = [t for t in trees if any(fnmatch.fnmatch(t.name, pattern) for pattern in args.tree)]
    if args.list:
        for tree in trees:
            print("%-28s %s (%s)" % (tree.name, tree.source, tree.interpreter))
        return 0
    if not trees:
        print("no tree matches", file=sys.stderr)
        return 2
    if not os.access(args.binary, os.X_OK):
        print("missing %s (scripts/build.sh release brevant)" % args.binary, file=sys.stderr)
        return 2
    args.binary = os.path.abspath(args.binary)
    os.nice(10)
    scratch_root = tempfile.mkdtemp(prefix="brevant-real-")
    reports = []
    try:
        for tree in trees:
            try:
                report = run_tree(tree, args, scratch_root)
            except Exception as error:  # one tree's failure does not stop the others
                report = {"tree": tree.name, "source": tree.source, "error": repr(error)}
            reports.append(report)
            print_report(report, sys.stdout)
            sys.stdout.flush()
            if not args.keep:
                shutil.rmtree(os.path.join(scratch_root, tree.name), ignore_errors=True)
    finally:
        if not args.keep:
            shutil.rmtree(scratch_root, ignore_errors=True)
        else:
            print("kept in %s" % scratch_root)
    ok = [r for r in reports if "error" not in r]
    totals = {key: sum(r[key] for r in ok) for key in
              ("files", "defaults_found", "removed", "refused", "call_sites_updated", "calls_left_alone",
               "files_changed")}
    totals["unfixed_by_reparse"] = sum(len(r["unfixed_by_reparse"]) for r in ok)
    totals["stop_compiling"] = sum(len(r["broken"]) for r in ok)
    totals["diff_identical_git"] = sum(1 for r in ok if r["git"].get("identical"))
    totals["diff_identical_patch"] = sum(1 for r in ok if r["patch"].get("identical"))
    totals["second_fix_changed_files"] = sum(len(r["second_fix"]["changed"]) for r in ok)
    totals["trees"] = len(reports)
    totals["trees_failed"] = len(reports) - len(ok)
    totals["trees_with_problems"] = sum(1 for r in ok if verdict(r))
    print("== totals: " + ", ".join("%s %s" % item for item in totals.items()))
    if args.json:
        with open(args.json, "w") as handle:
            json.dump({"trees": reports, "totals": totals}, handle, indent=2)
    return 0 if totals["trees_failed"] == 0 and totals["trees_with_problems"] == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
