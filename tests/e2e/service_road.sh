#!/usr/bin/env bash
# The run command's main road, black-box: the three programs built, a clean data folder,
# the service enrolled with the simulator, one mailing uploaded and accepted, the printed
# letter captured, every program stopped, no error line in the logs; its steps numbered
# once each, in order. Without a terminal and without VL_RUN_SERVER it says that it
# skipped the road. Arguments: the source folder, the build folder, a scratch folder.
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
for expected in 'registered: true' 'captured: ' '17. no error line in the logs of this run' '"status":3,"status_text":"Accepted"' 'd. the operator accepted the mailing' \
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
# Each step's number once, in order ("14-15." when the print through cupsd was skipped).
numbers=$(sed -n 's/^\([0-9][0-9-]*\)\. .*/\1/p' "$out" | tr '\n' ' ')
case "$numbers" in
  "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 " | "1 2 3 4 5 6 7 8 9 10 11 12 13 14-15 16 17 ") ;;
  *) echo "the steps are numbered: $numbers" >&2; exit 1 ;;
esac
# The captured mailings in plain words: the letter's, and the CUPS job's when it ran.
captured=$(grep -c '^captured: [0-9A-Z]* new 100 3$' "$out")
if grep -q '^15\. ' "$out"; then want=2; else want=1; fi
[ "$captured" = "$want" ] || { echo "$captured captured lines, expected $want" >&2; exit 1; }

# Without a terminal the run command only builds and says how to run the road.
skipped=$scratch/skipped.out
env -u VL_RUN_SERVER VL_RUN_SKIP_BUILD=1 VL_BUILD_DIR="$build" VL_RUN_DATA="$scratch/unused" \
  bash "$src/scripts/run.sh" >"$skipped" 2>&1 </dev/null || { cat "$skipped"; echo "the build-only run failed" >&2; exit 1; }
for expected in 'Skipped the service road: standard input is not a terminal' \
  'To run the road without a terminal too: VL_RUN_SERVER=1 bash scripts/run.sh'; do
  grep -qF "$expected" "$skipped" || { cat "$skipped"; echo "missing without a terminal: $expected" >&2; exit 1; }
done
[ ! -e "$scratch/unused" ] || { echo "the build-only run made its data folder" >&2; exit 1; }
