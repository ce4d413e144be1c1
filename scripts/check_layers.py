#!/usr/bin/env python3
"""Fails when a file of src/ includes a header of a folder above its own.

The folders form layers, bottom to top; a file may include headers of its own
folder and of the folders below it, never of one above. A layer is named by a
path below src/: a folder, a sub-folder or a single header; a file belongs to
the longest of them that holds it. Inside fix/, the records of one fix run lie
below its stages, applying lies below the index, the index below the call-site
pass, and run_fixes on top of them all. Some layers stay apart although one
lies above the other: the fixer reads nothing of the per-file check, so that
what both need lives below them.
"""
import pathlib
import re
import sys

LAYERS = [
    ["support"],
    ["python"],
    ["report"],
    ["records"],
    ["model"],
    ["ty_resolver"],
    ["settings"],
    ["environment"],
    ["detect"],
    ["fix/fix_records.h"],
    ["fix/apply"],
    ["fix/index"],
    ["fix/pass"],
    ["fix"],
    ["cli"],
    ["lib"],
]
# Pairs (a layer, a layer below it that it may still not include); each names
# its sub-layers too.
APART = [
    ("fix", "detect"),
]
RANK = {folder: rank for rank, folders in enumerate(LAYERS) for folder in folders}
MAIN_RANK = len(LAYERS)  # src/main.cpp sits on top of everything
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+/[^"]+)"')


def layer_of(relative: str):
    """The longest layer name that holds the path, or None."""
    parts = relative.split("/")
    for n in range(len(parts), 0, -1):
        name = "/".join(parts[:n])
        if name in RANK:
            return name
    return None


def within(name: str, layer: str) -> bool:
    return name == layer or name.startswith(layer + "/")


def kept_apart(folder, target) -> bool:
    return folder is not None and any(within(folder, a) and within(target, b) for a, b in APART)


def main() -> int:
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent / "src")
    problems = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in {".h", ".cpp"} or not path.is_file():
            continue
        relative = path.relative_to(src)
        folder = layer_of(relative.as_posix()) if len(relative.parts) > 1 else None
        if len(relative.parts) == 1:
            rank = MAIN_RANK
        elif folder is not None:
            rank = RANK[folder]
        else:
            problems.append(f"{relative}: folder `{relative.parts[0]}` has no place in the layer table")
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = layer_of(match.group(1))
            if target is None:
                top = match.group(1).split("/")[0]
                problems.append(f"{relative}:{number}: includes `{top}/`, which has no place in the layer table")
            elif RANK[target] > rank:
                problems.append(f"{relative}:{number}: `{folder or 'main.cpp'}` includes `{target}/`, a higher layer")
            elif kept_apart(folder, target):
                problems.append(f"{relative}:{number}: `{folder}` includes `{target}/`, which it is kept apart from")
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"layer check: {len(problems)} include(s) against the order "
              + " -> ".join("/".join(f) for f in LAYERS)
              + "".join(f", {a} apart from {b}" for a, b in APART), file=sys.stderr)
        return 1
    print("layer check: every include points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
