#!/usr/bin/env bash
# Builds the game and opens its window (extra arguments go to the game).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target tilefall assets
exec ./build/tilefall "$@"
