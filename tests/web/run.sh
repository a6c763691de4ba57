#!/usr/bin/env bash
# The browser tests of the web build: headless Chromium (Debian's, on PATH or $CHROMIUM) driven
# by puppeteer-core against a tilefall-cloud that serves the site on a free port of 127.0.0.1.
#   bash tests/web/run.sh SITE_DIR CLOUD_BINARY [WINDOW_GAME_BINARY]
# WINDOW_GAME_BINARY (default: `tilefall` beside the service's folder) is the window build the
# home scene's layout is compared with, under xvfb-run. Screenshots and console logs go to
# $TILEFALL_WEB_ARTIFACTS (default build-web/test-artifacts). Extra arguments for node's test
# runner in $TILEFALL_WEB_TEST_ARGS (e.g. --test-name-pattern=autoplay).
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 SITE_DIR CLOUD_BINARY [WINDOW_GAME_BINARY]" >&2
  exit 2
fi
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
site="$(cd "$1" && pwd)"
cloud="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
native="${3:-$(dirname "$(dirname "$cloud")")/tilefall}"
[ -f "$site/index.html" ] || { echo "web tests: no site in $site (bash scripts/web.sh builds it)" >&2; exit 1; }
[ -x "$cloud" ] || { echo "web tests: no service binary $cloud" >&2; exit 1; }

artifacts="${TILEFALL_WEB_ARTIFACTS:-$root/build-web/test-artifacts}"
mkdir -p "$artifacts"
artifacts="$(cd "$artifacts" && pwd)"

# puppeteer-core only (it never downloads a browser); kept between runs.
if [ ! -f "$here/node_modules/puppeteer-core/package.json" ]; then
  (cd "$here" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --prefer-offline)
fi

tmp="$(mktemp -d)"
pid=""
# shellcheck disable=SC2317  # run by the trap
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT

"$cloud" --listen 127.0.0.1 --port 0 --web-root "$site" --db "sqlite:$tmp/cloud.db" \
  --outbox "$tmp/outbox" >"$artifacts/cloud.log" 2>&1 &
pid=$!
url=""
for _ in $(seq 1 150); do
  url="$(sed -n 's/.*listening on \(http:\/\/[^ ]*\).*/\1/p' "$artifacts/cloud.log" | head -n 1)"
  [ -n "$url" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$url" ]; then
  echo "web tests: tilefall-cloud did not start:" >&2
  cat "$artifacts/cloud.log" >&2
  exit 1
fi
echo "web tests: the site at $url (artefacts in $artifacts)"

export TILEFALL_WEB_URL="$url" TILEFALL_WEB_SITE="$site" TILEFALL_CLOUD_BINARY="$cloud"
export TILEFALL_WEB_ARTIFACTS="$artifacts"
if [ -x "$native" ]; then
  export TILEFALL_NATIVE_GAME="$(cd "$(dirname "$native")" && pwd)/$(basename "$native")"
fi

cd "$here"
status=0
# One file at a time: each drives a browser whose software GL wants the cores.
# shellcheck disable=SC2086
node --test --test-concurrency=1 --test-reporter=spec ${TILEFALL_WEB_TEST_ARGS:-} \
  suites/home.test.mjs suites/touch.test.mjs suites/account.test.mjs suites/offline.test.mjs \
  suites/autoplay.test.mjs || status=$?
exit "$status"
