#!/usr/bin/env bash
# check-preview-window.sh BUILD_DIR SHOTS_DIR
# Runs VLPreview in real windows on a private X server, under a small window manager so
# that title bars show, against VLDBServer and VLService in its console test mode seeded
# with `vldemo seed-cfg` (everything on 127.0.0.1, in a scratch folder), and checks what a
# user would see:
#   1. connected: the title bar "All Mailings - Lettrove [ann, sales, acme]" (pv-connected.png);
#   2. File > New: a second all-mailings tab, titled "All Mailings" (pv-file-menu.png with
#      the menu open, pv-file-new.png after it);
#   3. Help > About: the about box "About Lettrove" with the version (pv-about.png);
#   4. the client file names a closed port: the box "Failed to initialize configuration.
#      ..." and "Init proc error. " in the log (pv-init-failed.png);
#   5. a mailing seeded into the database with one letter page, the page drawn by our
#      page player (pv-mailing-page.png).
# Prints the path of every screenshot it saved.
set -euo pipefail
build=$(cd "$1" && pwd)
shots=$2
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/real-window-lib.sh"
start_x
start_dbserver "$build"

# The service, its operator's sites closed, enrolled and given ann's node by seed-cfg.
start_service "$build"
cat > "$scratch/fixture.json" <<JSON
{"svc_registered": true,
 "nodes": {"u=ann/o=sales/a=acme": {"app": {"m": 0, "db_host": "127.0.0.1:$dbport", "db_name": "ann"}}}}
JSON
"$build/tools/vldemo" --port "$svcport" set-operator http://127.0.0.1:9/ http://127.0.0.1:9/ > "$scratch/vldemo.out"
"$build/tools/vldemo" --port "$svcport" seed-cfg "$scratch/fixture.json" >> "$scratch/vldemo.out"

preview_log=$scratch/local/Vellomar/log/VLPreview.log
# start_preview PORT: VLPreview with a client file naming that port, tracing.
start_preview() {
  echo "{\"vlsvc_host\": \"127.0.0.1:$1\", \"timeouts\": {\"connect\": 2, \"default\": 3}, \"trace\": true}" \
    > "$scratch/local/Vellomar/VLClientConfig.json"
  rm -f "$preview_log"
  "$build/preview/app/VLPreview" -cfg u=ann/o=sales/a=acme > "$scratch/preview.out" 2>&1 &
  preview=$!
}
stop_preview() {
  kill "$preview" 2>/dev/null || true
  for _ in $(seq 1 30); do kill -0 "$preview" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$preview" 2>/dev/null || true
  wait "$preview" 2>/dev/null || true
}
opened() { grep -c "Opened window \"$1\"" "$preview_log" 2>/dev/null || true; }

start_preview "$svcport"
main=$(window 'All Mailings - Lettrove \[ann, sales, acme\]') || { echo "connected: title not shown" >&2; xwininfo -root -tree >&2; exit 1; }
wait_for "$preview_log" 'Database connection set to "ann" on 127.0.0.1' 10 || { echo "connected: no database" >&2; exit 1; }
wait_for "$preview_log" 'Opened window "All Mailings"' 10
sleep 1
shot pv-connected
echo "connected: title bar \"All Mailings - Lettrove [ann, sales, acme]\""

xdotool windowactivate --sync "$main"
xdotool key --clearmodifiers alt+f
sleep 1
shot pv-file-menu
xdotool key n
for _ in $(seq 1 50); do [ "$(opened 'All Mailings')" -ge 2 ] && break; sleep 0.1; done
[ "$(opened 'All Mailings')" -eq 2 ] || { echo "File > New: no second all-mailings window" >&2; exit 1; }
sleep 1
shot pv-file-new
echo "File > New: a second tab \"All Mailings\""

xdotool windowactivate --sync "$main"
xdotool key --clearmodifiers alt+h
sleep 0.5
xdotool key a
window "About Lettrove" > /dev/null || { echo "about box not shown" >&2; exit 1; }
sleep 1
shot pv-about
echo "Help > About: the about box"
xdotool key Escape
stop_preview

start_preview "$(free_port)"
window Lettrove > /dev/null || { echo "init-failed: no box" >&2; xwininfo -root -tree >&2; exit 1; }
wait_for "$preview_log" 'Init proc error. ' 10 || { echo "init-failed: nothing logged" >&2; exit 1; }
sleep 1
shot pv-init-failed
echo "init-failed: box and \"Init proc error. \" logged"
stop_preview

# One letter page, seeded as a mailing's page and drawn by the page player.
python3 "$root/scripts/write-letter-page.py" "$scratch/page.json"
"$build/tests/tools/emfgen/emfgen" "$scratch/page.json" "$scratch/page.emf"
seeded=$("$build/tools/vldemo" seed-mailing --db "127.0.0.1:$dbport" --name ann --owner u=ann/o=sales/a=acme \
  --page "$scratch/page.emf")
id=$(echo "$seeded" | python3 -c 'import json, sys; print(json.load(sys.stdin)["id"])')
pages=$("$build/tools/vldemo" show-mailing --db "127.0.0.1:$dbport" --name ann --id "$id" |
  python3 -c 'import json, sys; print(json.load(sys.stdin)["pages"])')
[ "$pages" = 1 ] || { echo "seeded mailing $id has $pages pages" >&2; exit 1; }
QT_QPA_PLATFORM=offscreen "$build/tests/tools/pagepng/pagepng" "$scratch/page.emf" "$shots/pv-mailing-page.png" 2>/dev/null
echo "$shots/pv-mailing-page.png"
echo "mailing page: seeded as mailing $id and drawn"
