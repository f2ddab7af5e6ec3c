#!/usr/bin/env bash
# Builds everything and runs the main job: each program reports its version.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VL_BUILD_DIR:-$root/build}
bash "$root/scripts/build.sh"
echo "Vellomar $(sed -n 's/^project(Vellomar VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
for lib in "$build"/shared/libVLShared.so*; do
  [ -f "$lib" ] && [ ! -L "$lib" ] && echo "built: $(basename "$lib")"
done
