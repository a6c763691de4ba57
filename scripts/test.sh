#!/usr/bin/env bash
# Builds everything and runs every test: the normal build, then the sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
# The game for browsers first (it builds the native assets it serves): its site adds the tests
# that drive it in headless Chromium. TILEFALL_SKIP_WEB=1 leaves it out.
web_site=""
if [ "${TILEFALL_SKIP_WEB:-0}" != "1" ]; then
  # The browser tests drive Debian's Chromium (never a downloaded one).
  bash scripts/setup.sh chromium
  bash scripts/web.sh
  web_site=$PWD/build-web/site
fi
# A PostgreSQL cluster given by the caller (.ci/run starts one) adds the cloud storage suite on it.
cmake --preset default -DTILEFALL_CLOUD_TEST_PG="${TILEFALL_CLOUD_TEST_PG:-}" \
  -DTILEFALL_WEB_SITE="$web_site" >/dev/null
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"
if [ "${TILEFALL_SKIP_SANITIZE:-0}" != "1" ]; then
  cmake --preset sanitize >/dev/null
  cmake --build --preset sanitize -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --preset sanitize -j "$jobs"
fi
# The fuzz targets (clang, libFuzzer): their seed corpora, then a bounded time each.
if [ "${TILEFALL_SKIP_FUZZ:-0}" != "1" ]; then
  cmake --preset fuzz -DTILEFALL_FUZZ_SECONDS="${TILEFALL_FUZZ_SECONDS:-30}" >/dev/null
  cmake --build --preset fuzz -j "$jobs"
  ctest --preset fuzz -j "$jobs"
fi
