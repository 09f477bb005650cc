#!/usr/bin/env bash
# Sets up the machine (first run only), builds everything and runs every
# test under Wine. Usage: tools/test.sh [ctest arguments]
set -euo pipefail
build=$("$(dirname "$0")/configure.sh")
cmake --build "$build"
cd "$build"
ctest --output-on-failure -j"${KIVO_TEST_JOBS:-2}" "$@"
