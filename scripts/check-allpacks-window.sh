#!/usr/bin/env bash
# check-allpacks-window.sh BUILD_DIR SHOTS_DIR
# The all-mailings window of VLPreview in real windows on a private X server under a small
# window manager, against VLDBServer, VLService in its console test mode (seeded with
# `vldemo seed-cfg`, its operator the simulator vlopsim), everything on 127.0.0.1 in a
# scratch folder:
#   1. the user's drafts, seeded by `vldemo seed-mailing --mailings`, listed under the
#      caption "All Mailings - Lettrove [ann, sales, demo]" (pv-allpacks-drafts.png);
#   2. a draft stored meanwhile by another client reaches the list through the change
#      monitor (pv-allpacks-monitor.png);
#   3. a draft selected and its context menu (pv-allpacks-context.png);
#   4. the In Progress folder clicked: its own columns (pv-allpacks-progress.png).
# Prints the path of every screenshot it saved.
set -euo pipefail
build=$(cd "$1" && pwd)
shots=$2
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/real-window-lib.sh"
fail() { echo "$1" >&2; xwininfo -root -tree >&2 || true; exit 1; }
node=u=ann/o=sales/a=demo

start_x
start_dbserver "$build"
echo '{}' > "$scratch/sim.json"
"$build/tools/vlopsim/vlopsim" --port-file "$scratch/sim-ports.json" --script "$scratch/sim.json" \
  > "$scratch/sim.out" 2>&1 &
pids+=($!)
wait_for "$scratch/sim-ports.json" control 10
simport=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["sites"][0])' "$scratch/sim-ports.json")
start_service "$build"
cat > "$scratch/fixture.json" <<JSON
{"svc_registered": true,
 "nodes": {"$node": {"app": {"m": 0, "db_host": "127.0.0.1:$dbport", "db_name": "ann"}}}}
JSON
"$build/tools/vldemo" --port "$svcport" set-operator "http://127.0.0.1:$simport/" "http://127.0.0.1:$simport/" \
  > "$scratch/vldemo.out"
"$build/tools/vldemo" --port "$svcport" seed-cfg "$scratch/fixture.json" >> "$scratch/vldemo.out"

# seed FILE: stores the mailings the file describes, as another client of the database.
seed() {
  "$build/tools/vldemo" seed-mailing --db "127.0.0.1:$dbport" --name ann --owner "$node" --mailings "$1"
}
now=$(date +%s)
cat > "$scratch/mailings.json" <<JSON
[{"title": "Invoices December", "folder": "draft", "status": 102, "time": $((now - 3600))},
 {"title": "Renewal reminders", "folder": "draft", "status": 102, "time": $((now - 7200))},
 {"title": "Welcome pack", "folder": "new", "status": 100, "time": $((now - 86400))},
 {"title": "Statements sent", "folder": "upload", "status": -3, "time": $((now - 600)),
  "submit_time": $((now - 300)), "status_text": "Run 12"}]
JSON
seed "$scratch/mailings.json" > "$scratch/seed.out"

preview_log=$scratch/local/Vellomar/log/VLPreview.log
echo "{\"vlsvc_host\": \"127.0.0.1:$svcport\", \"timeouts\": {\"connect\": 2, \"default\": 3}, \"trace\": true}" \
  > "$scratch/local/Vellomar/VLClientConfig.json"
"$build/preview/app/VLPreview" -cfg "$node" > "$scratch/preview.out" 2>&1 &
pids+=($!)

main=$(window 'All Mailings - Lettrove \[ann, sales, demo\]') || fail "caption not shown"
wait_for "$preview_log" 'Allpacks monitoring DB' 20 || fail "the drafts are not watched"
sleep 1
shot pv-allpacks-drafts
echo "drafts: caption \"All Mailings - Lettrove [ann, sales, demo]\", the seeded drafts listed"

cat > "$scratch/later.json" <<JSON
[{"title": "Stored by another client", "folder": "draft", "status": 102, "time": $now}]
JSON
later=$(seed "$scratch/later.json" | python3 -c "import json, sys; print(json.loads(sys.stdin.readline())[\"id\"])" 2>/dev/null ||
  true)
wait_for "$preview_log" "DB monitor updating allpacks for ${later}" 20 || fail "monitor: the new draft was not read"
sleep 1
shot pv-allpacks-monitor
echo "monitor: the draft stored by another client is listed"

# A row selected, then its context menu.
xdotool windowactivate --sync "$main"
xdotool mousemove --window "$main" 300 97 click 1
sleep 0.5
xdotool click 3
sleep 1
shot pv-allpacks-context
xdotool key Escape
echo "context menu: a draft selected, its commands offered"

# The folder list: In Progress is the fourth picture, 112 pixels a folder.
xdotool mousemove --window "$main" 37 475 click 1
wait_for "$preview_log" 'Loading allpacks' 10
sleep 1
shot pv-allpacks-progress
echo "in progress: the outgoing mailing with its columns"
