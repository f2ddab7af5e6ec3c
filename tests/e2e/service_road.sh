#!/usr/bin/env bash
# The run command's main road, black-box: the three programs built, a clean data folder,
# the service enrolled with the simulator, one mailing uploaded and accepted, every
# program stopped. Arguments: the source folder, the build folder, a scratch folder.
set -euo pipefail
src=$1
build=$2
scratch=$3
rm -rf "$scratch"
mkdir -p "$scratch"
out=$scratch/road.out
if ! VL_RUN_SERVER=1 VL_RUN_SKIP_BUILD=1 VL_BUILD_DIR="$build" VL_RUN_DATA="$scratch/data" \
  bash "$src/scripts/run.sh" >"$out" 2>&1 </dev/null; then
  cat "$out"
  echo "the road failed" >&2
  exit 1
fi
cat "$out"
for expected in 'registered: true' '"status":3,"status_text":"Accepted"' 'd. the operator accepted the mailing' \
  'VLService (pid' 'The service road went well'; do
  grep -qF "$expected" "$out" || { echo "missing in the road's output: $expected" >&2; exit 1; }
done
# Nothing of the upload is left behind in the service's temporary folder.
if [ -d "$scratch/data/Vellomar/Tmp" ] && [ -n "$(ls -A "$scratch/data/Vellomar/Tmp")" ]; then
  echo "temporary files left: $(ls "$scratch/data/Vellomar/Tmp")" >&2
  exit 1
fi
