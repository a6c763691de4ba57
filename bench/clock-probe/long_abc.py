#!/usr/bin/env python3
"""Writes a long ABC tune: a catalogue source with its body played COUNT times over.

The header (title, metre, tempo, key, voices and their instruments) is kept once; the body (the
voices' bars from the first "[V:" line, with its comments) is repeated, the final bar line only
at the very end.
"""
import sys


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: long_abc.py SOURCE.abc COUNT OUT.abc")
    source, count, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    lines = open(source, encoding="utf-8").read().splitlines()
    first = next((i for i, l in enumerate(lines) if l.startswith("[V:")), None)
    if first is None or count < 1:
        sys.exit(f"{source}: no voice lines to repeat")
    # Comments right before the first bars describe them: they go with the body.
    start = first
    while start > 0 and lines[start - 1].startswith("%") and not lines[start - 1].startswith("%%"):
        start -= 1
    header = [l for l in lines[:start] if not l.startswith("T:")]
    body = lines[start:]
    text = [header[0], "T:Clock probe (%s, %d times)" % (source.rsplit("/", 1)[-1], count)]
    text += header[1:]
    for n in range(count):
        for line in body:
            if n + 1 < count:
                line = line.rstrip()
                if line.endswith("|]"):
                    line = line[:-2] + "|"
            text.append(line)
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(text) + "\n")


if __name__ == "__main__":
    main()
