#!/usr/bin/env python3
"""Print Python's own tokens of each file as "KIND START END" lines (byte offsets).

Usage: tokenize_oracle.py FILE...   (run under python3.12 or newer)

Each file's block starts with "== FILE"; a file that tokenize rejects prints
"ERROR". The output follows our tokenizer's conventions where they differ from
the tokenize module's: f-string literal pieces are whole runs of text ("{{",
"}}" and "\\N{...}" stay inside one piece) and empty pieces are left out.
"""
import io
import sys
import tokenize


def line_starts(text, data_len):
    # tokenize breaks lines at "\n", "\r\n" and a lone "\r" only.
    lines, cur, i = [], 0, 0
    while i < len(text):
        ch = text[i]
        if ch in "\r\n":
            if ch == "\r" and i + 1 < len(text) and text[i + 1] == "\n":
                i += 1
            lines.append(text[cur:i + 1])
            cur = i + 1
        i += 1
    if cur < len(text):
        lines.append(text[cur:])
    starts = [0]
    for line in lines:
        starts.append(starts[-1] + len(line.encode("utf-8")))
    return lines, starts


def main():
    for path in sys.argv[1:]:
        data = open(path, "rb").read()
        print("==", path)
        try:
            text = data.decode("utf-8")
            lines, starts = line_starts(text, len(data))
            toks = list(tokenize.generate_tokens(io.StringIO(text, newline="").readline))
        except Exception:
            print("ERROR")
            continue

        def offset(row, col):
            if row - 1 >= len(lines):
                return len(data)
            return min(starts[row - 1] + len(lines[row - 1][:col].encode("utf-8")), len(data))

        out = []
        for t in toks:
            name = tokenize.tok_name[t.type]
            s, e = offset(*t.start), offset(*t.end)
            if name == "FSTRING_MIDDLE":
                if s == e:
                    continue
                # tokenize drops the second brace of "{{" / "}}" from the piece.
                if t.string[-1] in "{}" and data[e:e + 1] == t.string[-1].encode():
                    e += 1
                if out and out[-1][0] == name and s - out[-1][2] <= 1:
                    out[-1][2] = e
                    continue
            out.append([name, min(s, e), e])
        for o in out:
            print(*o)


main()
