#!/usr/bin/env bash
# Sets up the machine (first run only) and configures the build folder.
# Prints the build folder. Used by play.sh and test.sh.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup/install.sh" >&2
cache=${KIVO_CACHE:-/var/cache/kivo}
build=${KIVO_BUILD:-$top/build}
# A compiler cache beside the library cache: a fresh clone on this machine
# compiles only what changed. Paths under the work tree are taken relative to
# it, so clones in other folders share the cached objects.
launcher=()
if command -v ccache >/dev/null; then
  ccache_dir=${KIVO_CCACHE_DIR:-$cache/ccache}
  mkdir -p "$ccache_dir"
  [ -f "$ccache_dir/ccache.conf" ] || printf 'max_size = 8G\n' > "$ccache_dir/ccache.conf"
  run="env;CCACHE_DIR=$ccache_dir;CCACHE_BASEDIR=$top;CCACHE_NOHASHDIR=1;ccache"
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER="$run" -DCMAKE_CXX_COMPILER_LAUNCHER="$run")
fi
pixman=()
[ -f "$cache/pixman-prefix" ] && pixman=(-DKIVO_PIXMAN_PREFIX="$(cat "$cache/pixman-prefix")")
cmake -S "$top" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-mingw-i686.cmake" \
  -DKIVO_DEPS="$(cat "$cache/deps-prefix")" "${pixman[@]}" "${launcher[@]}" >/dev/null
echo "$build"
