#!/usr/bin/env bash
# The song clock's measurement: a song of 3 minutes or more, built from a catalogue source played
# over and over, is played by `tilefall --clock-probe` in the hidden window with OpenAL's null
# output, plainly, with a pause and resume, with a continue, with one 300 ms stall of the main
# thread and pinned to two cores; then a table per run and phase of |music - note| (ms).
#
#   bench/clock-probe/run.sh [--build DIR] [--out DIR] [--source NAME.abc] [--seconds S]
#                            [--serial] [--scene-only] [--frames N]
#
# --build     the build folder with tilefall, tilefall-song and the assets (default: build)
# --out       where the scene, the probe files and the table go (default: BUILD/clock-probe)
# --source    the catalogue source to repeat (default: william-tell.abc)
# --seconds   the song's length at least (default: 180)
# --serial    the runs one after another (default: side by side, each on its own cores)
# --scene-only  build the scene and stop
# --frames N  one plain run stopped after N frames (a quick check of the scene and the output)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$root/build
out=
source_name=william-tell.abc
seconds=180
serial=0
scene_only=0
frames=
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --out) out=$2; shift 2 ;;
    --source) source_name=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --serial) serial=1; shift ;;
    --scene-only) scene_only=1; shift ;;
    --frames) frames=$2; shift 2 ;;
    -h|--help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
out=${out:-$build/clock-probe}
case $source_name in
  *[!a-z0-9.-]*|.*|'') echo "run.sh: --source takes a file name of assets/songs" >&2; exit 2 ;;
esac
src=$root/assets/songs/$source_name
for f in "$build/tilefall" "$build/tilefall-song" "$build/assets/scenes/build.json" "$src"; do
  [ -e "$f" ] || { echo "run.sh: $f is missing (build first)" >&2; exit 1; }
done
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
soundfont=$(cache TILEFALL_SOUNDFONT)
abc2midi=$(cache TILEFALL_ABC2MIDI)

mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$out/work
assets=$out/assets
rm -rf "$work" "$assets"
mkdir -p "$work"

# The catalogue song's own length tells how many times its body is played.
info=$(grep -l "\"source\": \"$source_name\"" "$build"/songs/song*.info.json | head -n 1 || true)
[ -n "$info" ] || { echo "run.sh: $source_name is not in the built catalogue" >&2; exit 1; }
count=$(python3 -c "import json,math,sys; d=json.load(open(sys.argv[1]))['duration']; \
print(max(1, math.ceil(float(sys.argv[2]) / d)))" "$info" "$seconds")
python3 "$here/long_abc.py" "$src" "$count" "$work/probe.abc"

# The game's assets as built (links), with the source's own song (its index, which sets its
# difficulty) replaced by the long one.
index=$(python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['index'])" "$info")
cp -rs "$build/assets" "$assets"
rm -f "$assets/scenes/Song$index.json" "$assets/songs/song$index.ogg" "$assets/songs/preview$index.ogg"
"$build/tilefall-song" --source "$work/probe.abc" --index "$index" \
  --template "$root/assets/templates/SongScene.json" --work "$work" \
  --scene "$assets/scenes/Song$index.json" --music "$assets/songs/song$index.ogg" \
  --music-path "songs/song$index.ogg" --preview "$assets/songs/preview$index.ogg" \
  --preview-path "songs/preview$index.ogg" --info "$work/probe.info.json" \
  --soundfont "$soundfont" --abc2midi "$abc2midi" --max-length 600 >"$work/song.log" 2>&1 ||
  { cat "$work/song.log" >&2; exit 1; }
scene=$(python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['scenes'].index(sys.argv[2]))" \
  "$assets/scenes/build.json" "Song$index.json")
length=$(python3 -c "import json,sys; d=json.load(open(sys.argv[1])); print(d['duration'], d['tiles'])" \
  "$work/probe.info.json")
echo "probe song: $source_name x$count, ${length% *} s, ${length#* } tiles (scene $scene)"
[ "$scene_only" = 1 ] && exit 0

offline=
"$build/tilefall" --help 2>&1 | grep -q -- --offline && offline=--offline

# One run: NAME CORES [tilefall options]; its probe file is OUT/NAME.txt, its log OUT/NAME.log.
probe() {
  local name=$1 cores=$2
  shift 2
  rm -rf "$work/data-$name" "$out/$name.txt"
  SDL_VIDEODRIVER=dummy ALSOFT_DRIVERS=null taskset -c "$cores" \
    "$build/tilefall" --hidden $offline --data-dir "$work/data-$name" --assets "$assets" \
    --scene "$scene" --clock-probe "$out/$name.txt" "$@" >"$out/$name.log" 2>&1
}

if [ -n "$frames" ]; then
  probe quick 2-14 --frames "$frames" || { cat "$out/quick.log" >&2; exit 1; }
  python3 "$here/summarize.py" "$out/quick.txt"
  exit
fi

# Cores 0 and 1 are kept free for other timing work; the pinned run has 12 and 13 to itself.
runs=(
  "plain 2-11"
  "pause 2-11 --probe-pause-at 60"
  "continue 2-11 --probe-miss-at 90"
  "stall 2-11 --debug-stall-at 120"
  "two-cores 12,13"
)
pids=()
failed=0
for r in "${runs[@]}"; do
  # shellcheck disable=SC2086
  if [ "$serial" = 1 ]; then
    probe $r || { echo "run ${r%% *} failed: see $out/${r%% *}.log" >&2; failed=1; }
  else
    probe $r &
    pids+=("$!")
  fi
done
i=0
for pid in "${pids[@]}"; do
  r=${runs[$i]}
  wait "$pid" || { echo "run ${r%% *} failed: see $out/${r%% *}.log" >&2; failed=1; }
  i=$((i + 1))
done
files=()
for r in "${runs[@]}"; do files+=("$out/${r%% *}.txt"); done
python3 "$here/summarize.py" "${files[@]}" | tee "$out/table.txt" || failed=1
exit $failed
