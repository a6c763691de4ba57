# shellcheck shell=bash
# The environment for Debian's emscripten, sourced by scripts/web-deps.sh and scripts/web.sh.
# Exports NODE_PATH (emcc's JavaScript tools load Debian's node modules, acorn and friends, from
# there), EMSDK_PYTHON and, when emscripten's cache is not ours to write, EM_CACHE pointing at a
# private copy of it in build-web/emcache. Fails (returns non-zero) when emcc cannot build a
# program.

WebEnvSetUp() {
  local root sys_cache probe
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  export NODE_PATH=/usr/share/nodejs
  # emcc runs on the Python it is packaged for: a python3 met first on PATH (a version
  # manager's shim) costs a third of a second on every compile, a CMake check makes several.
  if [ -z "${EMSDK_PYTHON:-}" ] && [ -x /usr/bin/python3 ]; then
    export EMSDK_PYTHON=/usr/bin/python3
  fi
  if ! command -v emcc >/dev/null 2>&1; then
    echo "web-env: emcc is missing: install Debian's emscripten (scripts/web-deps.sh does)" >&2
    return 1
  fi
  # Debian ships emscripten's system libraries prebuilt in this folder, with a frozen cache:
  # emcc only reads them. A user who cannot write there gets a copy, so that nothing emcc
  # does to its cache (locks, a sanity file) ever fails on permissions.
  sys_cache=/usr/share/emscripten/cache
  if [ -n "${EM_CACHE:-}" ]; then
    : # the caller chose a cache: keep it
  elif [ -w "$sys_cache" ]; then
    unset EM_CACHE
  else
    export EM_CACHE="$root/build-web/emcache"
    if [ ! -f "$EM_CACHE/.copied-from-debian" ]; then
      echo "web-env: copying $sys_cache to build-web/emcache (once)" >&2
      mkdir -p "$root/build-web"
      rm -rf "$EM_CACHE" "$EM_CACHE.part"
      # Copied to a side folder first, so that an interrupted copy is never taken for a cache.
      cp -r "$sys_cache" "$EM_CACHE.part" || return 1
      touch "$EM_CACHE.part/.copied-from-debian"
      mv "$EM_CACHE.part" "$EM_CACHE" || return 1
    fi
  fi
  # A compile and a link: proves clang, wasm-ld, binaryen, node and the cache all answer.
  probe="$(mktemp -d)"
  printf 'int main(void) { return 0; }\n' >"$probe/probe.c"
  if ! emcc -O0 "$probe/probe.c" -o "$probe/probe.js" >"$probe/log" 2>&1; then
    echo "web-env: emcc cannot build a program:" >&2
    cat "$probe/log" >&2
    rm -rf "$probe"
    return 1
  fi
  rm -rf "$probe"
}

WebEnvSetUp || return 1
unset -f WebEnvSetUp
