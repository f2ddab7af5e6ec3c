#!/bin/sh
# A backend that keeps what cupsd hands it: its arguments, one variable of the
# environment cupsd was told to set, its user, and the job's data.
if [ $# -eq 0 ]; then
  echo 'direct recorder "Unknown" "Job recorder"'
  exit 0
fi
out="$VL_TEST_RECORD_DIR/job-$1"
mkdir -p "$out"
printf '%s\n' "$@" > "$out/args"
printf '%s\n' "$VL_TEST_RECORD_DIR" > "$out/setenv"
id -u > "$out/uid"
if [ $# -ge 6 ]; then cat "$6" > "$out/data"; else cat > "$out/data"; fi
# Written last: the test reads the record once this exists.
: > "$out/done"
exit 0
