#!/usr/bin/env python3
"""What --fix leaves behind when it is interrupted, raced or given bad input.

usage: fix_safety_test.py BINARY sigkill|signals|concurrent|bad_input [SHARD/COUNT]

- sigkill: a hundred runs over a generated tree, each killed with SIGKILL at a
  random moment (a third at any moment, a third while the temporary files are
  written, a third once the first target was replaced): every file is byte for
  byte its old or its new text. SHARD/COUNT runs every COUNT-th of the hundred
  trials, starting at SHARD, so that the shards can run side by side.
- signals: SIGINT and SIGTERM while the temporary files are written: every
  file old or new, and no temporary file left (twenty trials; SHARD/COUNT as
  for sigkill).
- concurrent: two runs on one tree at once: every file old or new, compiling,
  no temporary file left, and a run that fails says why (eight trials;
  SHARD/COUNT as for sigkill).
- bad_input: unreadable files, symlink loops, text that is not UTF-8 and a
  directory that cannot be written: clear messages, and nothing changed that
  should not be.

The "new" text of each file is what one undisturbed run writes. """
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fixtree  # noqa: E402

# Without these capabilities root obeys permission bits like any user.
NO_OVERRIDE = ("setpriv", "--bounding-set", "-dac_override,-dac_read_search")


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def reference(runner, scratch, packages=10, modules=10, units=4):
    """Writes a tree, fixes a copy undisturbed; returns (pristine dir, old, new, seconds)."""
    # Once the binary rewrites calls, the tree also has calls that rely on the
    # defaults, and the fixed tree must still print what the original printed.
    omitting = fixtree.rewrites_calls(runner, scratch)
    print("calls that rely on defaults: %s" % ("in the tree" if omitting else "left out (calls are not rewritten)"))
    pristine = os.path.join(scratch, "pristine")
    old = fixtree.write_tree(pristine, packages, modules, units, omitting)
    fixed = os.path.join(scratch, "fixed")
    fixtree.restore(pristine, fixed)
    start = time.monotonic()
    run = runner.run(fixed, "--fix", ".")
    seconds = time.monotonic() - start
    check(run.returncode in (0, 1), "undisturbed --fix failed (%d): %s" % (run.returncode, run.stderr.decode()[-2000:]))
    new = fixtree.read_tree(fixed)
    changed = [rel for rel in old if new[rel] != old[rel]]
    check(len(changed) > len(old) // 2, "undisturbed --fix changed only %d of %d files" % (len(changed), len(old)))
    faults = fixtree.compile_faults(fixed, changed)
    check(not faults, "undisturbed --fix broke files: %s" % faults[:5])
    check(not fixtree.temporary_files(fixed), "undisturbed --fix left temporary files")
    status, before, _ = fixtree.behaviour(pristine)
    check(status == 0 and before, "the generated tree does not run")
    after = fixtree.behaviour(fixed)
    check(after == (0, before, ""), "the fixed tree behaves differently: %s" % (after[2] or "other output"))
    return pristine, old, new, seconds


def wait_until(condition, process, limit):
    """Polls `condition` until it holds; False when the run ended or the limit passed first."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline and process.poll() is None:
        if condition():
            return True
        time.sleep(0.0002)
    return False


def temporary_exists(root):
    """Whether a temporary file exists in a directory just below root (the generated packages)."""
    return lambda: any(fixtree.TEMP_NAME.match(entry.name) for directory in os.scandir(root) if directory.is_dir()
                       for entry in os.scandir(directory.path))


def replaced(path):
    """Whether the file at path was replaced (a new inode took its name)."""
    inode = os.stat(path).st_ino
    return lambda: os.stat(path).st_ino != inode


def test_sigkill(runner, scratch, shard=0, count=1):
    pristine, old, new, seconds = reference(runner, scratch)
    rng = fixtree.seeded("sigkill %d/%d" % (shard, count))
    work = os.path.join(scratch, "work")
    mixed = 0
    landed = {"anywhere": 0, "preparing": 0, "replacing": 0}
    first = sorted(rel for rel in old if new[rel] != old[rel])[0]
    trials = range(shard, 100, count)
    for trial in trials:
        fixtree.restore(pristine, work)
        process = runner.start(work, "--fix", ".")
        # A third of the kills at any moment, a third while the temporary files
        # are written, a third once the first target was replaced.
        kind = ("anywhere", "preparing", "replacing")[trial % 3]
        if kind == "anywhere":
            time.sleep(rng.uniform(0, seconds * 1.1))
            landed[kind] += 1
        elif wait_until(temporary_exists(work) if kind == "preparing" else replaced(os.path.join(work, first)),
                        process, seconds * 5 + 5):
            time.sleep(rng.uniform(0, seconds / 2 if kind == "preparing" else 0.002))
            landed[kind] += 1
        process.send_signal(signal.SIGKILL)
        process.wait()
        counts, faults = fixtree.classify(old, new, fixtree.read_tree(work))
        check(not faults, "trial %d (%s): %s" % (trial, kind, "; ".join(faults[:5])))
        changed = sum(1 for rel in old if new[rel] != old[rel])
        if 0 < counts["new"] < changed:
            mixed += 1
    print("sigkill: %d trials (killed %s), %d left some targets replaced and others not (one run takes %.2fs)"
          % (len(trials), landed, mixed, seconds))


def test_signals(runner, scratch, shard=0, count=1):
    pristine, old, new, seconds = reference(runner, scratch)
    rng = fixtree.seeded("signals" if count == 1 else "signals %d/%d" % (shard, count))
    work = os.path.join(scratch, "work")
    trials = range(shard, 20, count)
    for trial in trials:
        sig = signal.SIGINT if trial % 2 else signal.SIGTERM
        fixtree.restore(pristine, work)
        process = runner.start(work, "--fix", ".")
        if trial % 4 < 2:
            wait_until(temporary_exists(work), process, seconds * 5 + 5)
            time.sleep(rng.uniform(0, seconds / 2))
        else:
            time.sleep(rng.uniform(0, seconds))
        process.send_signal(sig)
        process.communicate(timeout=60)
        counts, faults = fixtree.classify(old, new, fixtree.read_tree(work))
        check(not faults, "trial %d (%s): %s" % (trial, sig.name, "; ".join(faults[:5])))
        left = fixtree.temporary_files(work)
        check(not left, "trial %d (%s): temporary files left behind: %s" % (trial, sig.name, left[:5]))
    print("signals: %d trials with SIGINT and SIGTERM" % len(trials))


def test_concurrent(runner, scratch, shard=0, count=1):
    pristine, old, new, seconds = reference(runner, scratch)
    rng = fixtree.seeded("concurrent" if count == 1 else "concurrent %d/%d" % (shard, count))
    work = os.path.join(scratch, "work")
    statuses = []
    messages = set()
    trials = range(shard, 8, count)
    for trial in trials:
        fixtree.restore(pristine, work)
        logs = [tempfile.TemporaryFile() for _ in range(2)]
        first = runner.start(work, "--fix", ".", output=logs[0])
        time.sleep(rng.uniform(0, seconds))
        second = runner.start(work, "--fix", ".", output=logs[1])
        results = []
        for process, log in zip((first, second), logs):
            status = process.wait(timeout=120)
            log.seek(0)
            results.append((status, log.read().decode("utf-8", "replace")))
            log.close()
        actual = fixtree.read_tree(work)
        counts, faults = fixtree.classify(old, new, actual)
        check(not faults, "trial %d: %s" % (trial, "; ".join(faults[:5])))
        faults = fixtree.compile_faults(work, list(old))
        check(not faults, "trial %d: files do not compile: %s" % (trial, faults[:5]))
        check(not fixtree.temporary_files(work), "trial %d: temporary files left behind" % trial)
        for status, stderr in results:
            check(status in (0, 1) or (status == 2 and "brevant: " in stderr),
                  "trial %d: status %d without a message: %s" % (trial, status, stderr[-500:]))
        statuses.append(tuple(status for status, _ in results))
        messages.update(line for _, stderr in results for line in stderr.splitlines() if line.startswith("brevant: "))
    print("concurrent: %d trials, exit statuses %s" % (len(trials), statuses))
    for message in sorted(messages)[:5]:
        print("concurrent: " + message)


def can_drop_override():
    """Whether permission bits can be made to hold for the binary (root without overrides)."""
    if os.geteuid() != 0:
        return ()
    if shutil.which("setpriv") is None:
        return None
    probe = tempfile.NamedTemporaryFile(delete=False)
    probe.close()
    os.chmod(probe.name, 0)
    try:
        run = subprocess.run([*NO_OVERRIDE, "cat", probe.name], capture_output=True)
        return NO_OVERRIDE if run.returncode != 0 else None
    finally:
        os.unlink(probe.name)


def test_bad_input(runner, scratch):
    prefix = can_drop_override()
    tree = os.path.join(scratch, "tree")
    os.makedirs(os.path.join(tree, "pkg"))
    files = {
        "pkg/good.py": b"def f(a, b=1):\n    return a + b\n\n\nf(1, 2)\n",
        "pkg/latin.py": b"# -*- coding: latin-1 -*-\ndef g(a, b='\xe9'):\n    return a\n",
        "pkg/unreadable.py": b"def h(a, b=2):\n    return a\n",
    }
    for rel, data in files.items():
        with open(os.path.join(tree, rel), "wb") as handle:
            handle.write(data)
    os.symlink(".", os.path.join(tree, "pkg", "self"))          # a directory that contains itself
    os.symlink("loop_b.py", os.path.join(tree, "pkg", "loop_a.py"))  # two links that point at each other
    os.symlink("loop_a.py", os.path.join(tree, "pkg", "loop_b.py"))
    if prefix is not None:
        os.chmod(os.path.join(tree, "pkg", "unreadable.py"), 0)
    run = runner.run(tree, "--fix", "pkg", prefix=prefix or (), timeout=60)
    out, err = run.stdout.decode(), run.stderr.decode()
    os.chmod(os.path.join(tree, "pkg", "unreadable.py"), 0o644)
    check(run.returncode == 1, "status %d, stderr: %s" % (run.returncode, err))
    check("pkg/latin.py:1:1: BRV000 could not read pkg/latin.py: stream did not contain valid UTF-8" in out,
          "no clear error for the latin-1 file:\n" + out)
    if prefix is not None:
        check("pkg/unreadable.py:1:1: BRV000 could not read pkg/unreadable.py: Permission denied" in out,
              "no clear error for the unreadable file:\n" + out)
    actual = fixtree.read_tree(tree)
    check(actual["pkg/good.py"] == b"def f(a, b):\n    return a + b\n\n\nf(1, 2)\n",
          "the readable file was not fixed: %r" % actual["pkg/good.py"])
    for rel in ("pkg/latin.py", "pkg/unreadable.py"):
        check(actual[rel] == files[rel], "%s changed" % rel)
    check(set(actual) == set(files), "files added or removed: %s" % sorted(set(actual) ^ set(files)))
    for link, target in (("self", "."), ("loop_a.py", "loop_b.py"), ("loop_b.py", "loop_a.py")):
        check(os.readlink(os.path.join(tree, "pkg", link)) == target, "link %s changed" % link)

    if prefix is None:
        print("bad_input: permission bits do not hold for this user; unreadable and read-only cases not run")
        return 0
    # A directory that cannot be written, after one that can: nothing is replaced
    # anywhere and the temporary file already written is removed.
    tree = os.path.join(scratch, "readonly")
    files = {"a_rw/one.py": b"def one(a, b=1):\n    return a\n", "b_ro/two.py": b"def two(a, b=2):\n    return a\n"}
    for rel, data in files.items():
        os.makedirs(os.path.join(tree, os.path.dirname(rel)), exist_ok=True)
        with open(os.path.join(tree, rel), "wb") as handle:
            handle.write(data)
    os.chmod(os.path.join(tree, "b_ro"), 0o555)
    try:
        run = runner.run(tree, "--fix", ".", prefix=prefix, timeout=60)
    finally:
        os.chmod(os.path.join(tree, "b_ro"), 0o755)
    err = run.stderr.decode()
    check(run.returncode == 2, "read-only directory: status %d, stderr: %s" % (run.returncode, err))
    check(err.startswith("brevant: could not create temporary file beside ") and "two.py" in err
          and "Permission denied" in err, "read-only directory: unclear error: %s" % err)
    actual = fixtree.read_tree(tree)
    check(actual == files, "read-only directory: files changed or left behind: %s" % sorted(actual))
    print("bad_input: all cases ran")
    return 0


def main():
    binary, name = sys.argv[1], sys.argv[2]
    shard = [int(part) for part in sys.argv[3].split("/")] if len(sys.argv) > 3 else []
    scratch = tempfile.mkdtemp(prefix="brevant-realcode-")
    try:
        runner = fixtree.Runner(binary, scratch)
        status = globals()["test_" + name](runner, scratch, *shard)
        return status or 0
    except Failure as failure:
        print("FAILED %s: %s" % (name, failure))
        return 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
