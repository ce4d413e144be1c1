#!/usr/bin/env python3
"""Fails when a file of src/ includes a header of a folder above its own.

The folders form layers, bottom to top; a file may include headers of its own
folder and of the folders below it, never of one above.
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
    ["fix"],
    ["cli"],
    ["lib"],
]
RANK = {folder: rank for rank, folders in enumerate(LAYERS) for folder in folders}
MAIN_RANK = len(LAYERS)  # src/main.cpp sits on top of everything
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/[^"]+"')


def main() -> int:
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent / "src")
    problems = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in {".h", ".cpp"} or not path.is_file():
            continue
        relative = path.relative_to(src)
        folder = relative.parts[0] if len(relative.parts) > 1 else None
        if folder is None:
            rank = MAIN_RANK
        elif folder in RANK:
            rank = RANK[folder]
        else:
            problems.append(f"{relative}: folder `{folder}` has no place in the layer table")
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            if target not in RANK:
                problems.append(f"{relative}:{number}: includes `{target}/`, which has no place in the layer table")
            elif RANK[target] > rank:
                problems.append(f"{relative}:{number}: `{folder or 'main.cpp'}` includes `{target}/`, a higher layer")
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"layer check: {len(problems)} include(s) against the order "
              + " -> ".join("/".join(f) for f in LAYERS), file=sys.stderr)
        return 1
    print("layer check: every include points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
