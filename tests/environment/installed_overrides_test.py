#!/usr/bin/env python3
"""Overrides of installed classes, fixed for real in a virtual environment.

Each case is a project and the packages installed beside it: a fake `site-packages`
(a tree file whose `site/` paths go into a fresh virtual environment's site directory),
or Debian's own packages through `--system-site-packages`. With a `no_interpreter` file, brevant
runs with `VIRTUAL_ENV` naming a folder that holds no interpreter. The project's `main.py` is run
by the environment's interpreter before and after `brevant --fix` and must print the same;
the fixed `main.py` and the warnings at the methods whose defaults stay are compared with
the case's expected files.

usage: installed_overrides_test.py BINARY CASES_DIR [--update]
"""
import os
import shutil
import subprocess
import sys
import tempfile

PYTHON = "/usr/bin/python3"


def split_tree(text):
    """The files of a tree text, split at its `# --- path` lines."""
    files, path, lines = {}, None, []
    for line in text.splitlines(keepends=True):
        if line.startswith("# --- "):
            if path is not None:
                files[path] = "".join(lines)
            path, lines = line[len("# --- "):].strip(), []
        else:
            lines.append(line)
    if path is not None:
        files[path] = "".join(lines)
    return files


def write_files(root, files):
    for path, text in files.items():
        target = os.path.join(root, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "w", encoding="utf-8", newline="") as handle:
            handle.write(text)


def make_venv(where, system_site):
    argv = [PYTHON, "-m", "venv", "--without-pip"]
    if system_site:
        argv.append("--system-site-packages")
    subprocess.run(argv + [where], check=True)
    site = subprocess.run([os.path.join(where, "bin", "python"), "-c",
                           "import sysconfig; print(sysconfig.get_paths()['purelib'])"],
                          check=True, capture_output=True, text=True).stdout.strip()
    return site


def run_main(venv, project):
    run = subprocess.run([os.path.join(venv, "bin", "python"), "-B", "main.py"], cwd=project,
                         capture_output=True, text=True)
    return run.stdout + run.stderr


# The stand-in answers the first definition query only once pyright has analysed what the
# project imports: a few seconds on a quiet machine, and past the client's deadline when the
# other tests starve it of cpu. That is the machine's load, not what the case checks, so a run
# that timed out and left the project as it was is run again, up to twice.
TIMED_OUT = "`ty server` request timed out"


def fix_project(binary, project, env):
    def fix():
        return subprocess.run([binary, "--fix", "."], cwd=project, env=env, capture_output=True, text=True)

    before = read_project(project)
    for _ in range(2):
        run = fix()
        if run.returncode != 2 or TIMED_OUT not in run.stderr or read_project(project) != before:
            return run
        print("the stand-in timed out; running --fix again")
    return fix()


def read_project(project):
    texts = {}
    for directory, _, names in os.walk(project):
        for name in names:
            path = os.path.join(directory, name)
            with open(path, "rb") as handle:
                texts[os.path.relpath(path, project)] = handle.read()
    return texts


def run_case(binary, case_dir, update):
    with open(os.path.join(case_dir, "tree.txt"), encoding="utf-8") as handle:
        files = split_tree(handle.read())
    system_site = os.path.exists(os.path.join(case_dir, "system_site"))
    scratch = tempfile.mkdtemp(prefix="brevant-overrides-")
    try:
        venv = os.path.join(scratch, "venv")
        site = make_venv(venv, system_site)
        project = os.path.join(scratch, "project")
        os.makedirs(project)
        write_files(site, {p[len("site/"):]: t for p, t in files.items() if p.startswith("site/")})
        write_files(project, {p: t for p, t in files.items() if not p.startswith("site/")})
        before = run_main(venv, project)
        seen_venv = venv
        if os.path.exists(os.path.join(case_dir, "no_interpreter")):
            seen_venv = os.path.join(scratch, "empty-venv")
            os.makedirs(seen_venv)
        env = dict(os.environ, VIRTUAL_ENV=seen_venv, LC_ALL="C.UTF-8")
        env.pop("PYTHONPATH", None)
        fix = fix_project(binary, project, env)
        after = run_main(venv, project)
        warnings = "".join(line + "\n" for line in fix.stderr.splitlines()
                           if ": kept the defaults of " in line or ": removed the defaults of " in line)
        with open(os.path.join(project, "main.py"), encoding="utf-8") as handle:
            fixed_main = handle.read()
        failures = []
        if fix.returncode not in (0, 1):
            failures.append("brevant --fix exited %d:\n%s" % (fix.returncode, fix.stderr))
        if before != after:
            failures.append("main.py prints otherwise after the fix:\n--- before\n%s--- after\n%s" % (before, after))
        expected = {"fixed_main.py": fixed_main, "expected_warnings": warnings}
        for name, actual in expected.items():
            path = os.path.join(case_dir, name)
            if update and not failures:
                with open(path, "w", encoding="utf-8") as handle:
                    handle.write(actual)
                continue
            with open(path, encoding="utf-8") as handle:
                wanted = handle.read()
            if wanted != actual:
                failures.append("%s differs:\n--- expected\n%s--- actual\n%s" % (name, wanted, actual))
        return failures
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    binary, cases = os.path.abspath(sys.argv[1]), sys.argv[2]
    update = "--update" in sys.argv[3:]
    failed = 0
    for name in sorted(os.listdir(cases)):
        case_dir = os.path.join(cases, name)
        if not os.path.isdir(case_dir):
            continue
        needs = os.path.join(case_dir, "needs")
        if os.path.exists(needs):
            with open(needs, encoding="utf-8") as handle:
                modules = handle.read().split()
            missing = [m for m in modules
                       if subprocess.run([PYTHON, "-c", "import " + m], capture_output=True).returncode != 0]
            if missing:
                print("skipped %s: %s not installed (scripts/setup.sh tests)" % (name, ", ".join(missing)))
                continue
        failures = run_case(binary, case_dir, update)
        print("%s %s" % ("FAILED" if failures else "ok", name))
        for failure in failures:
            print(failure)
        failed += bool(failures)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
