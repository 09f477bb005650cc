#!/usr/bin/env bash
# Sets up the machine (first run only), builds the player and the sample
# game, and plays it under Wine (on $DISPLAY, or a private Xvfb).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup/install.sh"
cache=${KIVO_CACHE:-/var/cache/kivo}
build=${KIVO_BUILD:-$top/build}
cmake -S "$top" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-mingw-i686.cmake" \
  -DKIVO_DEPS="$(cat "$cache/deps-prefix")" >/dev/null
cmake --build "$build" --target Kivo sample_game
cd "$build/sample"
exec "$top/tools/wine_run.sh" ./Kivo.exe "$@"
