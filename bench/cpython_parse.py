"""Times CPython's own parser (compile(..., ast.PyCF_ONLY_AST)) over a list of files.

Usage: python cpython_parse.py LIST [--accepted OUT] [--passes N]

Every file of LIST that this interpreter accepts is read into memory and parsed; the timed
passes keep every tree until the pass ends, with the cyclic collector disabled while timing
(its passes over millions of live tree objects are not parse work). CPU time, best pass.
Prints "<MB/s> <bytes> <files>"; --accepted writes the accepted files' paths.
"""
import ast
import gc
import sys
import time


def main():
    args = sys.argv[1:]
    listing = args[0]
    accepted_out = args[args.index("--accepted") + 1] if "--accepted" in args else None
    passes = int(args[args.index("--passes") + 1]) if "--passes" in args else 3
    paths, texts = [], []
    for p in (line.rstrip("\n") for line in open(listing)):
        if not p:
            continue
        t = open(p, "rb").read()
        try:
            compile(t, p, "exec", ast.PyCF_ONLY_AST)
        except (SyntaxError, ValueError):
            continue  # newer syntax than this interpreter knows: left to a newer one
        paths.append(p)
        texts.append(t)
    if accepted_out:
        with open(accepted_out, "w") as out:
            out.writelines(p + "\n" for p in paths)
    size = sum(len(t) for t in texts)
    best = None
    for _ in range(passes):
        gc.collect()
        gc.disable()
        t0 = time.process_time()
        trees = [compile(t, p, "exec", ast.PyCF_ONLY_AST) for p, t in zip(paths, texts)]
        dt = time.process_time() - t0
        gc.enable()
        best = dt if best is None else min(best, dt)
        del trees
    print(f"{size / 1e6 / best if best else 0.0:.2f} {size} {len(texts)}")


if __name__ == "__main__":
    main()
