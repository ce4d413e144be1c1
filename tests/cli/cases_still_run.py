#!/usr/bin/env python3
"""The fixer's diff-only black-box cases, fixed for real and run before and after.

The `fix_walk_*` and `fix_star_*` cases pin the exact `--diff` of a small tree;
each tree has a `main.py` that calls the fixed functions and prints what they
received. This test expands each tree, runs `main.py` with Python, runs
`--fix`, runs `main.py` again and fails when the two outputs differ: the diff
the case expects must also keep the program's behaviour.

usage: cases_still_run.py BINARY CASES_DIR
"""
import glob
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "realcode"))
from fixtree import Runner  # noqa: E402

PYTHON = "/usr/bin/python3"
PATTERNS = ("fix_walk_*", "fix_star_*")


def expand_tree(tree_text, root):
    """Splits a case's tree.txt at its `# --- path` lines, as the black-box harness does."""
    path, lines = None, []

    def flush():
        if path is not None:
            target = os.path.join(root, path)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "w", encoding="utf-8", newline="") as handle:
                handle.write("".join(line + "\n" for line in lines))

    for line in tree_text.split("\n")[:-1] if tree_text.endswith("\n") else tree_text.split("\n"):
        if line.startswith("# --- "):
            flush()
            path, lines = line[len("# --- "):], []
        else:
            lines.append(line)
    flush()


def snapshot(root):
    texts = {}
    for folder, _, files in os.walk(root):
        for name in files:
            with open(os.path.join(folder, name), "rb") as handle:
                texts[os.path.relpath(os.path.join(folder, name), root)] = handle.read()
    return texts


def expects_changes(case):
    expected = os.path.join(case, "expected_stdout")
    if not os.path.exists(expected):
        return False
    with open(expected, encoding="utf-8", errors="replace") as handle:
        return any(line.startswith("@@ ") for line in handle)


def run_main(root):
    result = subprocess.run([PYTHON, "-B", "main.py"], cwd=root, capture_output=True, text=True, timeout=60,
                            env={"PATH": "/usr/bin:/bin", "LC_ALL": "C.UTF-8"})
    return "status %d\n%s%s" % (result.returncode, result.stdout, result.stderr)


def main():
    binary, cases_dir = sys.argv[1], sys.argv[2]
    if not os.path.exists(PYTHON):
        print("no %s: not run" % PYTHON)
        return 0
    cases = sorted(c for pattern in PATTERNS for c in glob.glob(os.path.join(cases_dir, pattern)))
    failures = []
    with tempfile.TemporaryDirectory(prefix="brevant-cases-run-") as scratch:
        runner = Runner(binary, scratch)
        for case in cases:
            name = os.path.basename(case)
            tree = os.path.join(case, "tree.txt")
            if not os.path.exists(tree):
                continue
            root = os.path.join(scratch, name)
            os.makedirs(root)
            with open(tree, encoding="utf-8") as handle:
                expand_tree(handle.read(), root)
            if not os.path.exists(os.path.join(root, "main.py")):
                continue
            before = run_main(root)
            if not before.startswith("status 0\n"):
                failures.append("%s: main.py fails before the fix:\n%s" % (name, before))
                continue
            old = snapshot(root)
            fixed = runner.run(root, "--fix", ".")
            if fixed.returncode not in (0, 1):
                failures.append("%s: --fix exited with %d: %s" % (name, fixed.returncode, fixed.stderr.decode()))
                continue
            if snapshot(root) == old and expects_changes(case):
                failures.append("%s: --fix changed nothing though the case expects a diff" % name)
                continue
            after = run_main(root)
            if after != before:
                failures.append("%s: main.py printed\n%s\nbefore the fix and\n%s\nafter it" % (name, before, after))
            else:
                print("%s: same output before and after the fix" % name)
    for failure in failures:
        print("FAIL " + failure)
    return 1 if failures or not cases else 0


if __name__ == "__main__":
    sys.exit(main())
