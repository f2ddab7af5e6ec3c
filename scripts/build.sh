#!/usr/bin/env bash
# Configures and builds the whole tree into build/ (or $VL_BUILD_DIR) with all cores.
# Extra arguments go to the CMake configure step. The configure step runs only for a
# new build folder or other arguments than last time; otherwise the build itself
# re-runs it when a CMakeLists.txt changed. VL_BUILD_TARGETS (names separated by blanks)
# builds only those; VL_CONFIGURE_ONLY=1 stops after the configure step.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VL_BUILD_DIR:-$root/build}
bash "$root/scripts/install-deps.sh"
args=(-G Ninja -DCMAKE_BUILD_TYPE="${VL_BUILD_TYPE:-RelWithDebInfo}" "$@")
stamp=$build/.vl-configure-args
if [ ! -f "$build/CMakeCache.txt" ] || [ ! -f "$build/build.ninja" ] || [ "$(cat "$stamp" 2>/dev/null)" != "${args[*]}" ]; then
  cmake -S "$root" -B "$build" "${args[@]}"
  printf '%s' "${args[*]}" >"$stamp"
fi
if [ "${VL_CONFIGURE_ONLY:-0}" = 1 ]; then exit 0; fi
cmake --build "$build" --parallel "$(nproc)" ${VL_BUILD_TARGETS:+--target $VL_BUILD_TARGETS}
