#!/usr/bin/env bash
# A copy of the site whose song 1 is a scene of 1,000 tiles (the benchmarks' chart: a note every
# 0.2 s over the four lanes, every tenth a hold and every tenth a swipe) on song 1's music, to
# measure a song frame in the browser with tests/web/measure.mjs:
#   bash bench/web/thousand-tiles.sh [OUT-SITE [PROGRAM]]
# (default build-web/site-1000 and build-web/game/tilefall, the web build's tilefall.js/.wasm
# without their suffix; a build linked with --profiling-funcs gives a profile with names)
#   node tests/web/measure.mjs build-web/site-1000 build/cloud/tilefall-cloud --runs 1
set -euo pipefail
cd "$(dirname "$0")/../.."
out=${1:-build-web/site-1000}
program=${2:-build-web/game/tilefall}
[ -f "$program.js" ] || { echo "no $program.js: build the web game first (scripts/web.sh)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp -r build/assets "$tmp/assets"
python3 - "$tmp/chart.json" <<'PY'
import json, sys
notes, directions = [], ["left", "right", "up", "down"]
for i in range(1000):
    n = {"time": 1.5 + 0.2 * i, "lane": i % 4}
    if i < 998 and i % 10 == 3:
        n.update(kind="hold", upScore=1)
    elif i < 998 and i % 10 == 7:
        n.update(kind="swipe", directions=[directions[(i // 10) % 4]])
    if i == 998:
        n["last"] = True
    if i == 999:
        n["final"] = True
    notes.append(n)
json.dump({"title": "Benchmark", "artist": "Tilefall", "bpm": 150, "notes": notes}, open(sys.argv[1], "w"))
PY
build/tilefall-chart --chart "$tmp/chart.json" --template build/assets/templates/SongScene.json \
  --index 1 --scene "$tmp/assets/scenes/Song1.json" --music-path songs/song1.ogg
python3 scripts/web-site.py --program "$program" --assets "$tmp/assets" \
  --fonts /usr/share/fonts/truetype/dejavu --web web --icons packaging/icons --out "$out"
