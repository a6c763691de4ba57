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
echo "installed game and service run"
