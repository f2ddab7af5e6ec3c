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
  '100% Success. Uploaded from ' 'VLService (pid' 'The service road and the print went well'; do
  grep -qF "$expected" "$out" || { echo "missing in the road's output: $expected" >&2; exit 1; }
done
# The service's tear-down ends with "Svc stopped"; only the frame's own "<name> stopped."
# may follow it.
svclog=$scratch/data/Vellomar/log/svc/VLService.log
last=$(tail -n 1 "$svclog")
before=$(tail -n 2 "$svclog" | head -n 1)
case "$last" in
  *"Svc stopped") ;;
  *" stopped.") [[ "$before" == *"Svc stopped" ]] || { echo "no \"Svc stopped\" before: $last" >&2; exit 1; } ;;
  *) echo "the service's log ends with: $last" >&2; exit 1 ;;
esac
grep -q "Svc tear down finished" "$svclog" || { echo "no tear-down in the service's log" >&2; exit 1; }
# Nothing of the upload is left behind in the service's temporary folder.
if [ -d "$scratch/data/Vellomar/Tmp" ] && [ -n "$(ls -A "$scratch/data/Vellomar/Tmp")" ]; then
  echo "temporary files left: $(ls "$scratch/data/Vellomar/Tmp")" >&2
  exit 1
fi
