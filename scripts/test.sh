#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs the whole test suite: first
# every test but the fuzz smoke run, in parallel, then the fuzz smoke run with one line
# per fuzz target as it finishes. Extra arguments go to ctest instead (for example:
# -L foundation), which then runs just what they choose. VL_TEST_SKIP_BUILD=1 uses what
# is already built in the build folder.
#
# A failing test's whole output stays on the console. The last line sums both runs up
# ("test.sh: N passed, N failed"); the exit code is 0 when every test passed, otherwise
# the status of the first ctest run that failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VL_BUILD_DIR:-$root/build}
if [ "${VL_TEST_SKIP_BUILD:-0}" != 1 ]; then
  built=0
  bash "$root/scripts/build.sh" || built=$?
  if [ "$built" != 0 ]; then
    echo "test.sh: the build failed (exit code $built); no test ran"
    exit "$built"
  fi
fi
cd "$build"
if [ $# -gt 0 ]; then
  exec ctest --output-on-failure --parallel "$(nproc)" --timeout 600 "$@"
fi
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
status=0
main_status=0
ctest --output-on-failure --parallel "$(nproc)" --timeout 600 -LE fuzz 2>&1 | tee "$logs/main.out" ||
  main_status=$?
[ "$main_status" = 0 ] || status=$main_status
if ctest -N -L fuzz | grep -q '^Total Tests: [1-9]'; then
  echo
  echo "Waiting for the fuzz smoke run (label fuzz): an incremental clang build in build-fuzz/," \
    "then each fuzz target for 12 s, $(nproc) at a time."
  # -V streams the run's own lines; those are shown without ctest's prefix, and of
  # ctest's own only each test's result and the closing summary. ctest's preamble of a
  # test (its command, folder, timeout and the indented block of its environment) goes;
  # a test's indented lines stay.
  fuzz_status=0
  ctest --timeout 1800 -L fuzz -V 2>&1 | tee "$logs/fuzz.out" |
    sed -u -n \
      -e '/^[0-9]*: Environment variables:/,/^[0-9]*: [^ ]/{/^[0-9]*: Environment variables:/d;/^[0-9]*:  /d}' \
      -e '/^[0-9]*: \(Test command\|Working Directory\|Test timeout\)/d' \
      -e '/^[0-9]*: /{s/^[0-9]*: //p;b}' \
      -e '/^ *[0-9]*\/[0-9]* Test *#/p' \
      -e '/tests passed\|tests failed\|The following tests FAILED/,$p' || fuzz_status=$?
  [ "$status" != 0 ] || status=$fuzz_status
fi
# ctest's closing line of each run: "N% tests passed, F tests failed out of T".
read -r passed failed < <(cat "$logs"/*.out |
  sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\)$/\1 \2/p' |
  awk '{ f += $1; p += $2 - $1 } END { print p + 0, f + 0 }')
if [ "$status" = 0 ]; then
  echo "test.sh: $passed passed, $failed failed"
else
  echo "test.sh: $passed passed, $failed failed (exit code $status; each failing test's output is above)"
fi
exit "$status"
