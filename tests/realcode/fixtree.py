"""Generated trees for the fixer's safety tests, and the helpers that run the
binary on them and compare file states.

A generated tree holds packages of modules with functions, methods, lambdas and
dataclass fields that have defaults, and calls that already pass every
argument, so that every default can be removed without rewriting a call; some
modules end their lines with CRLF, some start with a byte-order mark, some
carry an unused suppression comment and some have nothing to fix.
"""
import os
import random
import re
import shutil
import subprocess
import sys

FAKE_TY = "#!/bin/sh\nif [ \"$1\" = version ]; then echo 'ty 0.0.0 (fake)'; exit 0; fi\nexit 1\n"
TEMP_NAME = re.compile(r"^\.brevant-[A-Za-z0-9]{6}\.(tmp|orig)$")

UNIT = '''

def f{n}(a, b={n}, *, c="k{n}"):
    return (a, b, c)


class C{n}:
    def method(self, x, y=None, z=(1, {n})):
        return (x, y, z)

    @staticmethod
    def helper(p, q=[{n}]):
        return p, q


@dataclasses.dataclass
class D{n}:
    first: int = {n}
    second: str = "s{n}"


def use{n}():
    key = lambda item, scale={n}: item * scale
    return (f{n}(1, 2, c="y"), C{n}().method(1, 2, (3,)), C{n}.helper(1, [2]), D{n}(1, "t"), key(2, 3))
'''
# Calls that rely on the defaults: the fixer must rewrite them.
OMITTING = '''

def relies{n}():
    return (f{n}(1), f{n}(1, c="z"), C{n}().method(1), C{n}.helper(1), D{n}(), D{n}(second="u"))
'''


def module_text(index, units, omitting=False):
    if index % 11 == 5:
        return '"""Nothing to fix here."""\nVALUE = %d\n' % index
    parts = ['"""Generated module %d."""\nimport dataclasses\n' % index]
    for unit in range(units):
        parts.append(UNIT.format(n=index * 1000 + unit))
        if omitting:
            parts.append(OMITTING.format(n=index * 1000 + unit))
    if index % 7 == 3:
        parts.append("\nLIMIT = %d  # noqa: BRV001\n" % index)
    text = "".join(parts)
    if index % 10 == 4:
        text = text.replace("\n", "\r\n")
    return text


def write_tree(root, packages, modules, units, omitting=False):
    """Writes the tree and returns its files (relative path -> bytes). With
    `omitting`, every unit also has calls that leave defaults out."""
    files = {}
    for package in range(packages):
        directory = os.path.join(root, "pkg%02d" % package)
        os.makedirs(directory, exist_ok=True)
        files[os.path.join("pkg%02d" % package, "__init__.py")] = b""
        for module in range(modules):
            index = package * modules + module
            data = module_text(index, units, omitting).encode()
            if index % 13 == 6:
                data = b"\xef\xbb\xbf" + data
            files[os.path.join("pkg%02d" % package, "mod%03d.py" % module)] = data
    for rel, data in files.items():
        with open(os.path.join(root, rel), "wb") as handle:
            handle.write(data)
    return files


def read_tree(root):
    """Relative path -> bytes of every regular file below root (symlinks skipped)."""
    found = {}
    for directory, dirs, names in os.walk(root):
        for name in names:
            path = os.path.join(directory, name)
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as handle:
                    found[os.path.relpath(path, root)] = handle.read()
    return found


def temporary_files(root):
    return sorted(os.path.relpath(os.path.join(d, n), root) for d, _, names in os.walk(root)
                  for n in names if TEMP_NAME.match(n))


def restore(pristine, work):
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(pristine, work, symlinks=True)


def classify(old, new, actual):
    """Sorts each file of `actual` into old / new; returns (counts, faults).

    A fault is a checked file that is neither its old nor its new text, a
    missing file, or an unexpected file other than a temporary file or a kept
    original."""
    counts = {"old": 0, "new": 0}
    faults = []
    for rel, before in old.items():
        if rel not in actual:
            faults.append("%s: missing" % rel)
            continue
        data = actual[rel]
        after = new.get(rel, before)
        if data == after and data != before:
            counts["new"] += 1
        elif data == before:
            counts["old"] += 1
        else:
            faults.append("%s: neither old nor new (%d bytes; old %d, new %d)" % (rel, len(data), len(before),
                                                                                   len(after)))
    for rel in actual:
        if rel not in old and not TEMP_NAME.match(os.path.basename(rel)):
            faults.append("%s: unexpected file" % rel)
    return counts, faults


RUN_ALL = r'''
import importlib, os, sys
root = sys.argv[1]
sys.path.insert(0, root)
for package in sorted(os.listdir(root)):
    for name in sorted(os.listdir(os.path.join(root, package))):
        if name.endswith(".py") and name != "__init__.py":
            module = importlib.import_module(package + "." + name[:-3])
            for attribute in sorted(vars(module)):
                if attribute.startswith(("use", "relies")):
                    print(package, name, attribute, repr(getattr(module, attribute)()))
'''


def behaviour(root):
    """What the generated tree prints when every module is imported and every use*() called."""
    run = subprocess.run([sys.executable, "-c", RUN_ALL, root], capture_output=True, text=True,
                         env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"))
    return run.returncode, run.stdout, run.stderr[-2000:]


def compile_faults(root, files):
    """The files (relative paths) whose text Python does not compile."""
    faults = []
    for rel in files:
        with open(os.path.join(root, rel), "rb") as handle:
            source = handle.read()
        try:
            compile(source, rel, "exec", dont_inherit=True)
        except (SyntaxError, ValueError) as error:
            faults.append("%s: %s" % (rel, error))
    return faults


class Runner:
    """The binary copied beside a fake `ty`, run in a clean environment."""

    def __init__(self, binary, scratch):
        bin_dir = os.path.join(scratch, "bin")
        os.makedirs(bin_dir, exist_ok=True)
        self.binary = os.path.join(bin_dir, "brevant")
        shutil.copy2(binary, self.binary)
        with open(os.path.join(bin_dir, "ty"), "w") as handle:
            handle.write(FAKE_TY)
        os.chmod(os.path.join(bin_dir, "ty"), 0o755)
        home = os.path.join(scratch, "home")
        os.makedirs(home, exist_ok=True)
        self.env = {"PATH": bin_dir + ":/usr/local/bin:/usr/bin:/bin", "HOME": home, "LC_ALL": "C.UTF-8",
                    "GIT_CONFIG_NOSYSTEM": "1"}
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                self.env[name] = os.environ[name]

    def argv(self, *args, prefix=()):
        return [*prefix, self.binary, "--output-format", "concise", *args]

    def start(self, cwd, *args, output=subprocess.DEVNULL):
        """Starts a run; its streams go to `output` (a file, or nowhere), never to a pipe
        that could fill up and hold the run back while nobody reads it."""
        return subprocess.Popen(self.argv(*args), cwd=cwd, env=self.env, stdin=subprocess.DEVNULL, stdout=output,
                                stderr=output)

    def run(self, cwd, *args, prefix=(), timeout=60):
        return subprocess.run(self.argv(*args, prefix=prefix), cwd=cwd, env=self.env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=timeout)


def rewrites_calls(runner, scratch):
    """Whether the binary rewrites a call that relies on a removed default."""
    probe = os.path.join(scratch, "probe")
    os.makedirs(probe)
    with open(os.path.join(probe, "m.py"), "w") as handle:
        handle.write("def f(a=1):\n    return a\n\n\nf()\n")
    runner.run(probe, "--fix", "m.py")
    with open(os.path.join(probe, "m.py")) as handle:
        rewritten = "f(a=1)" in handle.read()
    shutil.rmtree(probe)
    return rewritten


def seeded(name):
    """A random source whose seed is printed, so that a failing trial can be replayed."""
    seed = int(os.environ.get("BREVANT_REALCODE_SEED", random.SystemRandom().randrange(1 << 30)))
    print("%s: seed %d (BREVANT_REALCODE_SEED to replay)" % (name, seed))
    return random.Random(seed)
