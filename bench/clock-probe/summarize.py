#!/usr/bin/env python3
"""Prints, per probe run and per phase, how far the music was from each tile's note time.

Each FILE is a `tilefall --clock-probe` output (lines "note-s real-s music-s error-ms phase",
comments with "#"); its name without ".txt" names the run.
"""
import os
import sys


def percentile(sorted_values, p):
    # Nearest rank: the smallest value with at least p of the values at or below it.
    rank = max(1, -(-len(sorted_values) * p // 100))
    return sorted_values[int(rank) - 1]


def main():
    rows = []
    bad = False
    for path in sys.argv[1:]:
        run = os.path.basename(path).removesuffix(".txt")
        phases = {}
        summary = ""
        try:
            lines = open(path, encoding="utf-8").read().splitlines()
        except OSError as e:
            print(f"{run}: no output ({e.strerror})")
            bad = True
            continue
        for line in lines:
            if line.startswith("#"):
                summary = line[1:].strip()
                continue
            fields = line.split()
            if len(fields) != 5:
                print(f"{run}: malformed line: {line}")
                bad = True
                continue
            error = abs(float(fields[3]))
            phases.setdefault(fields[4], []).append(error)
            phases.setdefault("all", []).append(error)
        if not phases:
            print(f"{run}: no tile measured ({summary})")
            bad = True
            continue
        for phase, errors in phases.items():
            errors.sort()
            rows.append((run, phase, len(errors), percentile(errors, 50), percentile(errors, 95),
                         errors[-1]))
    print("%-12s %-15s %6s %9s %9s %9s" % ("run", "phase", "tiles", "median", "p95", "max"))
    for run, phase, n, med, p95, worst in rows:
        print("%-12s %-15s %6d %8.2fms %8.2fms %8.2fms" % (run, phase, n, med, p95, worst))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
