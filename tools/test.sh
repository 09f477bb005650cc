#!/usr/bin/env bash
# Sets up the machine (first run only), builds everything and runs every
# test under Wine. Usage: tools/test.sh [ctest arguments]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup/install.sh"
cache=${KIVO_CACHE:-/var/cache/kivo}
build=${KIVO_BUILD:-$top/build}
cmake -S "$top" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-mingw-i686.cmake" \
  -DKIVO_DEPS="$(cat "$cache/deps-prefix")" >/dev/null
cmake --build "$build"
cd "$build"
ctest --output-on-failure -j"${KIVO_TEST_JOBS:-2}" "$@"
