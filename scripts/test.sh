#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs the whole test suite.
# Extra arguments go to ctest (for example: -L foundation).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VL_BUILD_DIR:-$root/build}
bash "$root/scripts/build.sh"
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600 "$@"
