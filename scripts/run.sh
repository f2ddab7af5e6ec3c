#!/usr/bin/env bash
# Builds everything and runs the main job. Until the servers exist, the main job reports
# the product version and each deliverable that was built, with its file.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VL_BUILD_DIR:-$root/build}
bash "$root/scripts/build.sh"
echo "Vellomar $(sed -n 's/^project(Vellomar VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
for lib in shared/libVLShared.so servicelib/libVLService.so outside/libVLDB/libVLDB.so; do
  if [ -e "$build/$lib" ]; then
    echo "built: $(basename "$(readlink -f "$build/$lib")")"
  fi
done
