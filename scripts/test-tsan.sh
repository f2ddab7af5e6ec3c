#!/usr/bin/env bash
# Builds the tree with ThreadSanitizer into build-tsan/ (or $VL_BUILD_DIR) and runs the
# command transport's, the capture library's and the desktop program's base tests there.
# Extra arguments go to ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export VL_BUILD_DIR=${VL_BUILD_DIR:-$root/build-tsan}
VL_BUILD_TYPE=${VL_BUILD_TYPE:-RelWithDebInfo} bash "$root/scripts/build.sh" -DVL_SANITIZE=thread -DVL_BUILD_BENCH=OFF
cd "$VL_BUILD_DIR"
# A data race fails the test program instead of only being reported.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan-qt.supp ${TSAN_OPTIONS:-}"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600 -L 'ipc|capture|pv_base' "$@"
