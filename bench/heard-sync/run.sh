#!/usr/bin/env bash
# What the player hears: the perfect player plays a song in the hidden window (SDL's dummy video
# driver) while OpenAL Soft writes the mixed output to a WAV file (its wave output, paced in real
# time, blocks of 64 frames); heard_sync_window.py then places each tap sound against the music in
# that same file and fails on a trend, a spread or too few tap sounds found.
#
#   bench/heard-sync/run.sh [--build DIR] [--game FILE] [--chart-tool FILE] [--assets DIR]
#                           [--scene N|shortest] [--seconds S] [--size WxH] [--out DIR]
#                           [--cross-check]
#
# --build       the build folder with tilefall, tilefall-chart and assets/ (default: build)
# --game, --chart-tool, --assets  each of them elsewhere (the tests give their own build's)
# --scene       the song scene by build index (default 1); shortest: the catalogue's shortest song
# --seconds S   only the song's first S seconds: tilefall-chart makes a scene of its tiles up to
#               then on its own music, in place of the song in a linked copy of the assets
# --size WxH    the window (default 270x540): the dummy driver draws in software, and at the
#               game's own 540x1080 that alone takes most of a frame's time on one core
# --out         the recording, the offsets and the logs (default: BUILD/heard-sync)
# --cross-check also compare the tap sounds' starts with aubio's onsets (aubio-tools)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$root/build
game='' chart_tool='' assets='' out='' scene=1 seconds='' cross_check='' size=270x540
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --game) game=$2; shift 2 ;;
    --chart-tool) chart_tool=$2; shift 2 ;;
    --assets) assets=$2; shift 2 ;;
    --scene) scene=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --cross-check) cross_check=--cross-check; shift ;;
    -h|--help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
game=${game:-$build/tilefall}
chart_tool=${chart_tool:-$build/tilefall-chart}
assets=${assets:-$build/assets}
out=${out:-$build/heard-sync}
case $scene in shortest|[1-9]|[1-9][0-9]|[1-9][0-9][0-9]) ;; *)
  echo "run.sh: --scene takes a song's build index or shortest" >&2; exit 2 ;;
esac
case $seconds in ''|[1-9]|[1-9][0-9]|[1-9][0-9][0-9]) ;; *)
  echo "run.sh: --seconds takes whole seconds" >&2; exit 2 ;;
esac
[[ $size =~ ^([1-9][0-9]{1,3})x([1-9][0-9]{1,3})$ ]] ||
  { echo "run.sh: --size takes WxH, e.g. 270x540" >&2; exit 2; }
width=${BASH_REMATCH[1]} height=${BASH_REMATCH[2]}
# numpy comes from Debian's python3-numpy, which the system's python has.
python=${TILEFALL_PYTHON:-/usr/bin/python3}
[ -x "$python" ] || python=python3
"$python" -c 'import numpy' 2>/dev/null ||
  { echo "run.sh: $python has no numpy (python3-numpy; scripts/setup.sh installs it)" >&2; exit 1; }
for f in "$game" "$assets/scenes/build.json" "$assets/songs/catalogue.json"; do
  [ -e "$f" ] || { echo "run.sh: $f is missing (build first)" >&2; exit 1; }
done
assets=$(cd "$assets" && pwd)

# The build index and scene file of the song.
read -r scene scene_file < <("$python" - "$assets" "$scene" <<'EOF'
import json, sys
assets, which = sys.argv[1], sys.argv[2]
scenes = json.load(open(assets + "/scenes/build.json"))["scenes"]
if which == "shortest":
    songs = json.load(open(assets + "/songs/catalogue.json"))["songs"]
    which = scenes.index(min(songs, key=lambda s: (s["duration"], s["index"]))["scene"])
which = int(which)
if not 0 < which < len(scenes):
    sys.exit(f"run.sh: no scene {which} in {assets}/scenes/build.json")
print(which, scenes[which])
EOF
)

mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -rf "$out/data" "$out/assets" "$out/mix.wav" "$out/offsets.txt" "$out/game.log"
scene_path=$assets/scenes/$scene_file
play_assets=$assets
if [ -n "$seconds" ]; then
  [ -x "$chart_tool" ] || { echo "run.sh: $chart_tool is missing (build first)" >&2; exit 1; }
  play_assets=$out/assets
  cp -rs "$assets" "$play_assets"
  rm -f "$play_assets/scenes/$scene_file"
  music=$("$python" -c "import sys; sys.path.insert(0, sys.argv[1]); import sync_audio
print(sync_audio.SceneClip(sys.argv[2], 'GameMusic'))" "$here" "$scene_path")
  "$python" "$here/short_chart.py" "$scene_path" "$seconds" "$out/short.chart.json"
  "$chart_tool" --chart "$out/short.chart.json" --index "$scene" \
    --template "$assets/templates/SongScene.json" --scene "$play_assets/scenes/$scene_file" \
    --music-path "$music" >"$out/chart.log" 2>&1 || { cat "$out/chart.log" >&2; exit 1; }
  scene_path=$play_assets/scenes/$scene_file
fi

# The player's settings: the music soft and the effects full, so the tap sounds stand out; no
# audio offset, so the tiles follow the position OpenAL reports as it is.
mkdir -p "$out/data"
printf '{"musicVolume": 0.2, "effectsVolume": 1.0, "audioOffsetMs": 0}\n' >"$out/data/settings.json"
# The song's and the tap's own rate and channels, so the mix holds their samples unchanged.
cat >"$out/alsoft.conf" <<EOF
[general]
drivers=wave
frequency=44100
channels=stereo
sample-type=float32
period_size=64
periods=4
hrtf=false
[wave]
file=$out/mix.wav
EOF

offline=
"$game" --help 2>&1 | grep -q -- --offline && offline=--offline
last=$("$python" -c "import sys; sys.path.insert(0, sys.argv[1]); from sync_audio import NoteTimes
print(int(max(NoteTimes(sys.argv[2]))))" "$here" "$scene_path")
limit=$((last + 30))
echo "heard sync: scene $scene ($scene_file${seconds:+, the first $seconds s})," \
  "last tile at $last s"
# ALSOFT_DRIVERS (the tests' null output) would win over the configuration file.
env -u ALSOFT_DRIVERS SDL_VIDEODRIVER=dummy ALSOFT_CONF="$out/alsoft.conf" \
  "$game" --hidden $offline --width "$width" --height "$height" --data-dir "$out/data" \
  --assets "$play_assets" --autoplay --scene "$scene" >"$out/game.log" 2>&1 &
pid=$!
finished=0
start=$SECONDS
while kill -0 "$pid" 2>/dev/null && [ $((SECONDS - start)) -lt "$limit" ]; do
  if grep -q "autoplay: song $scene finished" "$out/game.log"; then
    finished=1
    sleep 1 # the last tap sound rings out into the file
    break
  fi
  sleep 0.2
done
kill -TERM "$pid" 2>/dev/null || true
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -KILL "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
grep "autoplay:" "$out/game.log" || true
status=0
if [ "$finished" != 1 ]; then
  echo "heard sync: the perfect player did not finish the song (see $out/game.log)"
  status=1
fi
[ -s "$out/mix.wav" ] || { echo "heard sync: OpenAL wrote no $out/mix.wav" >&2; exit 1; }
"$python" "$here/heard_sync_window.py" "$out/mix.wav" "$scene_path" "$play_assets" \
  --offsets "$out/offsets.txt" $cross_check || status=1
exit $status
