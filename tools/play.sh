#!/usr/bin/env bash
# Sets up the machine (first run only), builds the player and the sample
# game, and plays it under Wine (on $DISPLAY, or a private Xvfb).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$("$top/tools/configure.sh")
cmake --build "$build" --target Kivo sample_game
cd "$build/sample"
exec "$top/tools/wine_run.sh" ./Kivo.exe "$@"
