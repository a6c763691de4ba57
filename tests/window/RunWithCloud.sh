#!/usr/bin/env bash
# Runs a window test against a tilefall-cloud of its own that serves the house advertisements of
# tests/window/data/ads with a picture chosen by the test:
#   RunWithCloud.sh CLOUD ADS IMAGE PAD DIR -- COMMAND...
#   ADS    a folder with ads.json and creatives/*.json (their "image" is promo.png)
#   IMAGE  the file served as promo.png, followed by PAD zero bytes (a file too large to fetch)
#   DIR    a fresh folder for the service
# "{CLOUD}" in COMMAND's arguments stands for the service's URL.
set -euo pipefail
. "$(dirname "$0")/../cloud-client/StartService.sh"
cloud=$1 ads=$2 image=$3 pad=$4 dir=$5
shift 5
[ "$1" = "--" ] && shift

rm -rf "$dir"
mkdir -p "$dir/ads"
cp -r "$ads/." "$dir/ads/"
cp "$image" "$dir/ads/creatives/promo.png"
if [ "$pad" -gt 0 ]; then head -c "$pad" /dev/zero >>"$dir/ads/creatives/promo.png"; fi

pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
}
trap cleanup EXIT
StartService "$dir/service.log" "$cloud" --db "sqlite:$dir/cloud.db" --outbox "$dir/outbox" \
  --ads-dir "$dir/ads" --threads 2

"${@//\{CLOUD\}/$url}"
