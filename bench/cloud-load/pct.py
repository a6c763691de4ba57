"""Throughput and latency percentiles of pgbench per-transaction logs (-l): prints one
RESULT line like load.lua's. Usage: pct.py SECONDS LOGFILE..."""
import sys

seconds = float(sys.argv[1])
lat = []
for name in sys.argv[2:]:
    with open(name) as f:
        lat += [int(line.split()[2]) for line in f if line.strip()]
lat.sort()


def pct(p):
    return lat[min(len(lat) - 1, int(len(lat) * p / 100))] / 1000


print(f"RESULT requests={len(lat)} seconds={seconds:.2f} rps={len(lat) / seconds:.1f} "
      f"p50_ms={pct(50):.2f} p90_ms={pct(90):.2f} p99_ms={pct(99):.2f} max_ms={lat[-1] / 1000:.2f} "
      "errors=0")
