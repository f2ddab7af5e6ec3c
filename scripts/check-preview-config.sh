#!/usr/bin/env bash
# check-preview-config.sh BUILD_DIR SHOTS_DIR
# Runs VLPreview in a real window on a private X server (under a window manager) against
# VLDBServer and VLService in its console test mode, seeded with the tree acme / sales /
# ann and bob, and opens File > User Settings: the configuration window shows the tree
# with ann's node open and her Internet page (e12-config-window.png).
# Her Application page, shown first, is saved as e14-app-form.png. Prints the paths of
# the screenshots.
set -euo pipefail
build=$(cd "$1" && pwd)
shots=$2
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/real-window-lib.sh"
start_x
start_dbserver "$build"
start_service "$build"
cat > "$scratch/fixture.json" <<JSON
{"svc_registered": true,
 "nodes": {"": {"app": {"descr": "Operator defaults"}, "inet": {"help_url": "http://help.example.com/"}},
           "a=acme": {"app": {"descr": "Acme Ltd"}, "inet": {"contact_url": "http://acme.example.com/contact"}},
           "o=sales/a=acme": {"app": {"descr": "Sales"}},
           "u=bob/o=sales/a=acme": {"app": {"retention_days": 4}},
           "u=ann/o=sales/a=acme": {"app": {"m": 0, "db_host": "127.0.0.1:$dbport", "db_name": "ann",
                                            "show_ctrls": [-1, 16777215]},
                                    "inet": {"live_help_url": "http://chat.example.com/ann"}}}}
JSON
"$build/tools/vldemo" --port "$svcport" set-operator http://127.0.0.1:9/ http://127.0.0.1:9/ > "$scratch/vldemo.out"
"$build/tools/vldemo" --port "$svcport" seed-cfg "$scratch/fixture.json" >> "$scratch/vldemo.out"

preview_log=$scratch/local/Vellomar/log/VLPreview.log
echo "{\"vlsvc_host\": \"127.0.0.1:$svcport\", \"timeouts\": {\"connect\": 2, \"default\": 3}, \"trace\": true}" \
  > "$scratch/local/Vellomar/VLClientConfig.json"
"$build/preview/app/VLPreview" -cfg u=ann/o=sales/a=acme > "$scratch/preview.out" 2>&1 &
pids+=($!)
main=$(window '.*Lettrove \[ann, sales, acme\]') || { echo "not connected" >&2; xwininfo -root -tree | grep -i lettrove >&2; cat "$scratch/preview.out" >&2; exit 1; }
wait_for "$preview_log" 'Opened window "All Mailings"' 10
sleep 1
xdotool windowactivate --sync "$main"
xdotool key --clearmodifiers alt+f
sleep 0.5
xdotool key u
wait_for "$preview_log" 'Opened window "Configuration"' 10 || { echo "User Settings: no window" >&2; exit 1; }
sleep 2
shot e14-app-form
echo "User Settings: ann's Application page"
# From ann's first page down to her Internet page (app, reg, presets, inet).
xdotool key Down Down Down
sleep 1
shot e12-config-window
echo "User Settings: the configuration window"
