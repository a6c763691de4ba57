#!/usr/bin/env bash
# Installs every Debian package the build, the game and the tests need, and the packages named
# as arguments (what the web build and its browser tests need beside them).
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config clang-format
  libsdl2-dev libsdl2-ttf-dev libsdl2-image-dev fonts-dejavu-core
  libopenal-dev libsndfile1-dev libbox2d-dev
  libsqlite3-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libboost-dev libssl-dev libsodium-dev libcurl4-openssl-dev libpq-dev postgresql
  libjemalloc-dev
  xvfb xauth
  help2man dpkg-dev desktop-file-utils appstream
  abcmidi libfluidsynth-dev musescore-general-soundfont-small aubio-tools libaubio-dev
  python3-numpy libsndfile1
  clang libclang-rt-14-dev
  "$@"
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
