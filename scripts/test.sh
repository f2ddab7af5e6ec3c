#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs the whole test suite: first
# every test but the fuzz smoke run, in parallel, then the fuzz smoke run with one line
# per fuzz target as it finishes. Extra arguments go to ctest instead (for example:
# -L foundation), which then runs just what they choose.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VL_BUILD_DIR:-$root/build}
bash "$root/scripts/build.sh"
cd "$build"
if [ $# -gt 0 ]; then
  exec ctest --output-on-failure --parallel "$(nproc)" --timeout 600 "$@"
fi
status=0
ctest --output-on-failure --parallel "$(nproc)" --timeout 600 -LE fuzz || status=1
if ctest -N -L fuzz | grep -q '^Total Tests: [1-9]'; then
  echo
  echo "Waiting for the fuzz smoke run (label fuzz): an incremental clang build in build-fuzz/," \
    "then each fuzz target for 12 s, $(nproc) at a time."
  # -V streams the run's own lines; only those are shown (without ctest's prefix).
  ctest --timeout 1800 -L fuzz -V 2>&1 |
    sed -u -n -e '/^[0-9]*: \(Test command\|Working Directory\|Environment variables\|Test timeout\| \)/d' \
      -e 's/^[0-9]*: //p' -e '/tests passed\|tests failed\|The following tests FAILED/,$p'
  if [ "${PIPESTATUS[0]}" -ne 0 ]; then status=1; fi
fi
exit "$status"
