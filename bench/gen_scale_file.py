#!/usr/bin/env python3
"""Writes one large Python module: functions with a default each and a call to each.

Every unit is a function with one default followed by a call to it, padded to
an equal size, so that the file holds about 10,000 defaults and 10,000 calls
per MB (a million of each in 100 MB). Even units' calls pass every argument;
odd units' calls leave the default out, so the fixer must rewrite them.

usage: bench/gen_scale_file.py MB OUTPUT
"""
import sys

UNIT_BYTES = 100


def unit(index):
    name = "f%07d" % index
    call = "%s(%d, %d)" % (name, index, index + 1) if index % 2 == 0 else "%s(%d)" % (name, index)
    text = "def %s(a, b=%d):\n    return a + b\n%s\n" % (name, index % 1000, call)
    pad = UNIT_BYTES - len(text) - 1
    return text + ("#" + "x" * (pad - 1) + "\n" if pad > 0 else "")


def main():
    megabytes, output = float(sys.argv[1]), sys.argv[2]
    units = int(megabytes * 1_000_000 / UNIT_BYTES)
    with open(output, "w", encoding="ascii", newline="\n") as handle:
        handle.write('"""Generated: %d functions with a default, each called once."""\n' % units)
        batch = []
        for index in range(units):
            batch.append(unit(index))
            if len(batch) == 10_000:
                handle.write("".join(batch))
                batch.clear()
        handle.write("".join(batch))
    print("%s: %d defaults, %d calls" % (output, units, units))


if __name__ == "__main__":
    main()
