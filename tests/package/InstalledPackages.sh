#!/usr/bin/env bash
# Makes the Debian packages of a build, unpacks them into a temporary root and runs the
# programs from there: the game's version, a screenshot of its home scene under Xvfb (its
# assets found from its own folder), the service's version; and validates the menu entry and
# the AppStream metainfo.
#   InstalledPackages.sh BUILD-DIR WITH-XVFB PNG-CHECK   (WITH-XVFB: tests/window/WithXvfb.sh)
set -euo pipefail
build=$1 with_xvfb=$2 png_check=$3
work=$(mktemp -d /tmp/tilefall-package.XXXXXX)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
game=$(ls "$work"/out/tilefall_*.deb)
cloud=$(ls "$work"/out/tilefall-cloud_*.deb)
for deb in "$game" "$cloud"; do
  echo "== $(basename "$deb")"
  dpkg-deb --field "$deb" Package Version Depends
  dpkg-deb -x "$deb" "$work/root"
done

root=$work/root/usr
"$root/bin/tilefall" --version | grep -E '^tilefall [0-9]+\.[0-9]+\.[0-9]+$'
"$root/bin/tilefall-cloud" --version | grep -E '^tilefall-cloud [0-9]+\.[0-9]+\.[0-9]+$'
test -f "$root/share/tilefall/scenes/build.json"
test -f "$root/share/man/man6/tilefall.6.gz"
test -f "$root/share/man/man8/tilefall-cloud.8.gz"
test -f "$work/root/lib/systemd/system/tilefall-cloud.service"
test -f "$work/root/etc/tilefall-cloud/tilefall-cloud.conf"
dpkg-deb --ctrl-tarfile "$cloud" | tar -xO ./conffiles | grep -qx /etc/tilefall-cloud/tilefall-cloud.conf
test -f "$root/share/icons/hicolor/256x256/apps/io.tilefall.Tilefall.png"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/share/applications/io.tilefall.Tilefall.desktop"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net --pedantic "$root/share/metainfo/io.tilefall.Tilefall.metainfo.xml"
fi

# The installed game, away from the build tree: it must find its assets beside itself.
(cd "$work" && sh "$with_xvfb" env ALSOFT_DRIVERS=null \
  "$root/bin/tilefall" --offline --hidden --data-dir "$work/data" \
  --frames 40 --screenshot "$work/home.png")
"$png_check" "$work/home.png" 540 1080
# A service package made with the web build's site serves it, as its packaged settings say.
if [ -f "$root/share/tilefall-cloud/web/index.html" ]; then
  grep -Eq '^web-root *= */usr/share/tilefall-cloud/web' "$work/root/etc/tilefall-cloud/tilefall-cloud.conf"
  "$root/bin/tilefall-cloud" --listen 127.0.0.1 --port 0 --web-root "$root/share/tilefall-cloud/web" \
    --db "sqlite:$work/site.db" --outbox "$work/outbox" >"$work/site.log" 2>&1 &
  site_pid=$!
  url=""
  for _ in $(seq 1 100); do
    url=$(sed -n 's/.*listening on \(http:[^ ]*\).*/\1/p' "$work/site.log" | head -1)
    [ -n "$url" ] && break
    sleep 0.1
  done
  page=$(curl -fsS -D "$work/site.headers" "$url/" || true)
  kill "$site_pid" 2>/dev/null || true
  wait "$site_pid" 2>/dev/null || true
  grep -qi '^content-type: text/html' "$work/site.headers"
  case "$page" in *"<title>Tilefall</title>"*) ;; *) echo "the packaged site is not served" >&2; exit 1 ;; esac
  echo "installed service serves the site"
fi
echo "installed game and service run"
