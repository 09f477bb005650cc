#!/usr/bin/env bash
# Sets up the machine (first run only) and configures the build folder.
# Prints the build folder. Used by play.sh and test.sh.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup/install.sh" >&2
cache=${KIVO_CACHE:-/var/cache/kivo}
build=${KIVO_BUILD:-$top/build}
pixman=()
[ -f "$cache/pixman-prefix" ] && pixman=(-DKIVO_PIXMAN_PREFIX="$(cat "$cache/pixman-prefix")")
cmake -S "$top" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-mingw-i686.cmake" \
  -DKIVO_DEPS="$(cat "$cache/deps-prefix")" "${pixman[@]}" >/dev/null
echo "$build"
