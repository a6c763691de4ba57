#!/usr/bin/env bash
# Builds the game for browsers into build-web/site: the native build's tools make the assets
# (songs, scenes, sounds), scripts/web-deps.sh the libraries for WebAssembly (from Debian's
# sources, cached), then the `web` preset compiles the game and assembles the site.
# `bash scripts/play.sh --web` serves it.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
bash scripts/setup.sh emscripten python3 brotli
echo "web: the assets (native build)"
[ -f build/CMakeCache.txt ] || cmake --preset default >/dev/null
cmake --build build --target assets -j "$jobs" >/dev/null
bash scripts/web-deps.sh
# shellcheck source=scripts/web-env.sh
source scripts/web-env.sh
echo "web: the game (WebAssembly) and the site"
cmake --preset web >/dev/null
cmake --build --preset web -j "$jobs"
echo "web: the site is in build-web/site"
