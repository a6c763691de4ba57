#!/usr/bin/env bash
# Builds the C/C++ libraries of the game's WebAssembly build from Debian's source packages with
# Debian's emscripten: SDL2, freetype, SDL2_ttf, SDL2_image (PNG through stb_image) and Box2D,
# static, without threads, into build-web/deps/prefix (include/, lib/*.a, lib/cmake/*).
# Nothing comes from anywhere but Debian: emscripten's ports (-sUSE_SDL=2 and the like) would
# download from elsewhere and are never used. Each library has a stamp holding its package
# version and build options; a library whose stamp matches is not built again, so a second run
# takes seconds. Logs: build-web/deps/log/<library>.log.
set -euo pipefail
cd "$(dirname "$0")/.."
deps=$PWD/build-web/deps
src=$deps/src
prefix=$deps/prefix
stamps=$deps/stamp
logs=$deps/log
mkdir -p "$src" "$deps/build" "$prefix" "$stamps" "$logs"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

Fail() {
  echo "web-deps: $1" >&2
  [ -z "${2:-}" ] || tail -n 40 "$2" >&2
  exit 1
}

apt_updated=0
AptUpdate() {
  [ "$apt_updated" -eq 0 ] || return 0
  $SUDO apt-get update >"$logs/apt-update.log" 2>&1 ||
    Fail "apt-get update failed" "$logs/apt-update.log"
  apt_updated=1
}

# deb-src entries mirroring the machine's deb entries (URIs, Suites, Components, Signed-By),
# for those that have no deb-src yet; printed in the format of the file they come from.
DebSrcEntries() {
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    awk '
      function flush() {
        if (deb && !src && enabled) printf "%sTypes: deb-src\n%s", (n++ ? "\n" : ""), kept
        kept = ""; deb = 0; src = 0; enabled = 1; keep = 0
      }
      BEGIN { enabled = 1 }
      /^[ \t]*$/ { flush(); next }
      /^#/ { next }
      /^[ \t]/ { if (keep) kept = kept $0 "\n"; next }
      {
        field = tolower($1)
        keep = 0
        if (field == "types:") {
          for (i = 2; i <= NF; i++) { if ($i == "deb") deb = 1; if ($i == "deb-src") src = 1 }
        } else if (field == "enabled:") {
          if (tolower($2) == "no") enabled = 0
        } else if (field ~ /^(uris|suites|components|signed-by):$/) {
          keep = 1; kept = kept $0 "\n"
        }
      }
      END { flush() }' /etc/apt/sources.list.d/debian.sources
  elif [ -f /etc/apt/sources.list ]; then
    grep -q '^deb-src ' /etc/apt/sources.list || sed -n 's/^deb /deb-src /p' /etc/apt/sources.list
  fi
}

# apt-get source needs deb-src entries; the machine's own list has deb entries only.
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  list=/etc/apt/sources.list.d/tilefall-deb-src.sources
else
  list=/etc/apt/sources.list.d/tilefall-deb-src.list
fi
wanted=$(DebSrcEntries)
if [ -z "$wanted" ]; then
  [ ! -e "$list" ] || { $SUDO rm -f "$list" && AptUpdate; }
elif [ ! -f "$list" ] || [ "$(cat "$list")" != "$wanted" ]; then
  printf '%s\n' "$wanted" | $SUDO tee "$list" >/dev/null
  AptUpdate
fi

# The tools; libstb-dev in case an SDL2_image source comes without its stb_image.h.
need=()
for p in emscripten dpkg-dev libstb-dev cmake ninja-build; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  AptUpdate
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${need[@]}" \
    >"$logs/apt-install.log" 2>&1 ||
    Fail "apt-get install ${need[*]} failed" "$logs/apt-install.log"
fi

# shellcheck source=scripts/web-env.sh
source scripts/web-env.sh

# The newest version of source package $1 that apt knows (empty when its index has none).
SourceVersion() {
  local best="" v
  for v in $(apt-cache showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p'); do
    if [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best"; then best=$v; fi
  done
  echo "$best"
}

toolchain="emscripten $(dpkg-query -W -f='${Version}' emscripten)"

# Debian's toolchain file runs `emcc -v` twice and `em-config CACHE` each time CMake reads it,
# as the toolchain and again as the platform module, in every configure check: SDL2's 160 checks
# spent minutes there. Our copy, found first both ways, has those answers written in.
toolchain_file=$deps/cmake/Platform/Emscripten.cmake
WriteToolchain() {
  local debian=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake version clang cache
  version=$(emcc -v 2>&1 | sed -n 's/^emcc (.*) \([0-9][0-9.]*\).*/\1/p')
  clang=$(emcc -v 2>&1 | sed -n 's/.*clang version \([0-9][0-9.]*\).*/\1/p')
  cache=$(em-config CACHE)
  if [ -z "$version" ] || [ -z "$clang" ] || [ -z "$cache" ]; then
    Fail "emcc -v or em-config CACHE told nothing"
  fi
  mkdir -p "${toolchain_file%/*}"
  {
    echo "# Written by scripts/web-deps.sh from $debian."
    echo "list(FIND CMAKE_MODULE_PATH \"$deps/cmake\" _web_deps_at)"
    echo "if(_web_deps_at EQUAL -1)"
    echo "  set(CMAKE_MODULE_PATH \"$deps/cmake\" \${CMAKE_MODULE_PATH})"
    echo "endif()"
    echo "set(EMSCRIPTEN_ROOT_PATH /usr/share/emscripten)"
    echo "set(EMSCRIPTEN_VERSION $version)"
    echo "set(CMAKE_C_COMPILER_VERSION $clang)"
    echo "set(CMAKE_CXX_COMPILER_VERSION $clang)"
    # The call, verbatim (a $ inside a sed pattern is plain text).
    # shellcheck disable=SC2016
    local ask='execute_process(COMMAND "em-config${EMCC_SUFFIX}" "CACHE"'
    if grep -qF "$ask" "$debian"; then
      sed "s|$ask|execute_process(COMMAND echo \"$cache\"|" "$debian"
    else
      echo "include($debian)"
    fi
  } >"$toolchain_file"
}

# -O2: the game's frame loop runs through these (physics, rendering); no -pthread anywhere,
# since the game links without shared memory.
common=(
  -G Ninja
  -DCMAKE_BUILD_TYPE=Release
  # USE_SDL=0: without it emcc puts its own SDL 1.3 headers on every include path and its
  # JavaScript SDL 1.3 into every link; here SDL is Debian's SDL2 alone.
  -DCMAKE_C_FLAGS=-sUSE_SDL=0
  -DCMAKE_CXX_FLAGS=-sUSE_SDL=0
  "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG"
  "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG"
  -DBUILD_SHARED_LIBS=OFF
  -DCMAKE_POSITION_INDEPENDENT_CODE=OFF
  "-DCMAKE_INSTALL_PREFIX=$prefix"
  # Emscripten's toolchain file looks for packages inside its sysroot only: add the prefix.
  "-DCMAKE_FIND_ROOT_PATH=$prefix"
  "-DCMAKE_PREFIX_PATH=$prefix"
)
# The options of each library, handed to Plan by name.
# shellcheck disable=SC2034
sdl2_options=(
  # Its 160 configure checks only compile (under emcc a link costs twice a compile). For 2.26.5
  # that finds what linked checks find, SDL_config.h alike, but for a libiconv: only a link
  # shows that emscripten has none (its libc has iconv), so that answer is given here.
  -DCMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY
  -DHAVE_LIBICONV=
  -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_TESTS=OFF
  # No threads: the game links without shared memory.
  -DSDL_THREADS=OFF -DSDL_PTHREADS=OFF
  -DSDL_HIDAPI=OFF -DSDL_OFFSCREEN=OFF -DSDL_DISKAUDIO=OFF -DSDL_CCACHE=OFF
  -DSDL2_DISABLE_UNINSTALL=ON
)
# shellcheck disable=SC2034
freetype_options=(
  -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON
  -DFT_DISABLE_BROTLI=ON
)
# shellcheck disable=SC2034
ttf_options=(-DSDL2TTF_VENDORED=OFF -DSDL2TTF_HARFBUZZ=OFF -DSDL2TTF_SAMPLES=OFF)
# shellcheck disable=SC2034
image_options=(
  # VENDORED builds nothing here (no dependency is left), but without it the installed
  # SDL2_imageConfig.cmake asks for libpng, which the stb backend does not use.
  -DSDL2IMAGE_VENDORED=ON -DSDL2IMAGE_DEPS_SHARED=OFF -DSDL2IMAGE_SAMPLES=OFF
  -DSDL2IMAGE_TESTS=OFF
  # PNG only, decoded by stb_image: no libpng, no zlib. Every other loader would be linked into
  # the game through IMG_Load's table of formats.
  -DSDL2IMAGE_BACKEND_STB=ON -DSDL2IMAGE_PNG=ON
  -DSDL2IMAGE_AVIF=OFF -DSDL2IMAGE_BMP=OFF -DSDL2IMAGE_GIF=OFF -DSDL2IMAGE_JPG=OFF
  -DSDL2IMAGE_JXL=OFF -DSDL2IMAGE_LBM=OFF -DSDL2IMAGE_PCX=OFF -DSDL2IMAGE_PNM=OFF
  -DSDL2IMAGE_QOI=OFF -DSDL2IMAGE_SVG=OFF -DSDL2IMAGE_TGA=OFF -DSDL2IMAGE_TIF=OFF
  -DSDL2IMAGE_WEBP=OFF -DSDL2IMAGE_XCF=OFF -DSDL2IMAGE_XPM=OFF -DSDL2IMAGE_XV=OFF
)
# shellcheck disable=SC2034
box2d_options=(-DBOX2D_BUILD_UNIT_TESTS=OFF -DBOX2D_BUILD_TESTBED=OFF -DBOX2D_BUILD_DOCS=OFF)

declare -A pkg_of version_of upstream_of stamp_of options_of
to_build=()

# Plan NAME PACKAGE DEPENDENCIES OPTIONS-ARRAY: library NAME comes from Debian source package
# PACKAGE; it is built unless its stamp says that this version with these options, on these
# dependencies' builds, is in the prefix already.
Plan() {
  local name=$1 pkg=$2 needs=$3 options=$4 version upstream stamp d
  local -n opts=$options
  version=$(SourceVersion "$pkg")
  if [ -z "$version" ]; then
    AptUpdate
    version=$(SourceVersion "$pkg")
  fi
  [ -n "$version" ] || Fail "apt knows no source package $pkg (no deb-src entry?)"
  upstream=${version#*:}
  upstream=${upstream%-*}
  stamp="$pkg $version, $toolchain, options: ${common[*]} ${opts[*]}"
  for d in $needs; do stamp+=$'\n'"on ${stamp_of[$d]}"; done
  pkg_of[$name]=$pkg
  version_of[$name]=$version
  upstream_of[$name]=$upstream
  stamp_of[$name]=$stamp
  options_of[$name]=$options
  if [ -f "$stamps/$name" ] && [ "$(cat "$stamps/$name")" = "$stamp" ]; then
    echo "web-deps: $name ${upstream%%[+~]*} cached"
  else
    to_build+=("$name")
  fi
}

# Build NAME: unpacks (once), configures, builds and installs a planned library.
Build() {
  local name=$1 pkg=${pkg_of[$1]} version=${version_of[$1]} upstream=${upstream_of[$1]}
  local -n opts=${options_of[$1]}
  local dir=$src/$pkg-${upstream_of[$1]} build=$deps/build/$1 log=$logs/$1.log started=$SECONDS
  [[ " ${to_build[*]} " == *" $name "* ]] || return 0
  echo "web-deps: building $name ${upstream%%[+~]*} ..."
  rm -f "$stamps/$name"
  : >"$log"
  if [ ! -d "$dir" ]; then
    # dpkg-source unpacks into a side folder and renames it, so a folder here is complete.
    (cd "$src" && apt-get source --only-source "$pkg=$version") >>"$log" 2>&1 ||
      Fail "apt-get source $pkg=$version failed" "$log"
    [ -d "$dir" ] || Fail "apt-get source $pkg=$version made no $dir" "$log"
  fi
  if [ "$name" = SDL2_image ] && [ ! -f "$dir/stb_image.h" ]; then
    cp /usr/include/stb/stb_image.h "$dir/stb_image.h"
  fi
  rm -rf "$build"
  cmake -S "$dir" -B "$build" "-DCMAKE_TOOLCHAIN_FILE=$toolchain_file" "${common[@]}" \
    "${opts[@]}" >>"$log" 2>&1 || Fail "configuring $name failed" "$log"
  cmake --build "$build" -j "$(nproc)" >>"$log" 2>&1 || Fail "building $name failed" "$log"
  cmake --install "$build" >>"$log" 2>&1 || Fail "installing $name failed" "$log"
  printf '%s\n' "${stamp_of[$name]}" >"$stamps/$name"
  echo "web-deps: built in $((SECONDS - started)) s" >>"$log"
}

Plan SDL2 libsdl2 "" sdl2_options
Plan freetype freetype "" freetype_options
Plan SDL2_ttf libsdl2-ttf "SDL2 freetype" ttf_options
Plan SDL2_image libsdl2-image "SDL2" image_options
Plan box2d box2d "" box2d_options
[ ${#to_build[@]} -gt 0 ] || exit 0

started=$SECONDS
WriteToolchain
# SDL2's configure runs one check at a time: freetype and Box2D build beside it.
Build freetype && Build box2d &
side=$!
# An early failure still waits for the side builds, so that none is left running.
trap 'wait' EXIT
Build SDL2
wait "$side" || Fail "a side build failed (see $logs)"
trap - EXIT
Build SDL2_ttf
Build SDL2_image
echo "web-deps: the libraries are in build-web/deps/prefix ($((SECONDS - started)) s)"
