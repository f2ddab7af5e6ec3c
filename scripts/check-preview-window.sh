#!/usr/bin/env bash
# check-preview-window.sh BUILD_DIR SHOTS_DIR
# Runs VLPreview in real windows on a private X server against VLDBServer and svcfixture
# (everything on 127.0.0.1, in a scratch folder) and checks what a user would see:
#   1. connected: the title "Lettrove [ann, sales, acme]" (pv-connected.png);
#   2. the client file names a closed port: the box "Failed to initialize configuration.
#      ..." and "Init proc error. " in the log (pv-init-failed.png).
set -euo pipefail
build=$1
shots=$2
scratch=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -p "$shots" "$scratch/programdata/Vellomar/db" "$scratch/local/Vellomar" "$scratch/home"
export VL_PROGRAMDATA=$scratch/programdata VL_LOCALAPPDATA=$scratch/local HOME=$scratch/home

wait_for() { # file text seconds
  for _ in $(seq 1 $(($3 * 10))); do
    grep -q -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "not found in $1: $2" >&2
  return 1
}

echo '{"ServerPort": 0}' > "$scratch/programdata/Vellomar/db/config.json"
NOTIFY_SOCKET= "$build/VLDBServer/VLDBServer" -test > "$scratch/db.out" 2>&1 &
pids+=($!)
dblog=$scratch/programdata/Vellomar/log/svc/VLDBServer.log
wait_for "$dblog" "Listening for database commands on port" 30
dbport=$(grep -o 'Listening for database commands on port [0-9]*' "$dblog" | head -1 | grep -o '[0-9]*$')

cat > "$scratch/fixture.json" <<JSON
{"nodes": {"u=ann/o=sales/a=acme": {"app": {"m": 0, "db_host": "127.0.0.1:$dbport", "db_name": "ann"}}}}
JSON
"$build/tests/tools/svcfixture/svcfixture" --fixture "$scratch/fixture.json" --port-file "$scratch/svc.port" &
pids+=($!)
wait_for "$scratch/svc.port" "[0-9]" 10
svcport=$(cat "$scratch/svc.port")
closedport=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

# run_preview NAME HOST: one run on its own X server; checks in $scratch/NAME.checks.
run_preview() {
  local name=$1 host=$2
  echo "{\"vlsvc_host\": \"127.0.0.1:$host\", \"timeouts\": {\"connect\": 2, \"default\": 3}}" \
    > "$scratch/local/Vellomar/VLClientConfig.json"
  rm -f "$scratch/local/Vellomar/log/VLPreview.log"
  xvfb-run -a -s "-screen 0 1280x800x24" env QT_QPA_PLATFORM=xcb bash -c '
      "$1" -cfg u=ann/o=sales/a=acme & pid=$!
      sleep 4
      xwininfo -root -tree > "$3.tree"
      import -window root "$2"
      kill $pid; sleep 1; kill -9 $pid 2>/dev/null; wait $pid || true' \
    _ "$build/preview/app/VLPreview" "$shots/pv-$name.png" "$scratch/$name"
}

run_preview connected "$svcport"
grep -q '"Lettrove \[ann, sales, acme\]"' "$scratch/connected.tree" || { echo "connected: title not shown" >&2; cat "$scratch/connected.tree" >&2; exit 1; }
grep -q 'Database connection set to "ann" on 127.0.0.1' "$scratch/local/Vellomar/log/VLPreview.log" || { echo "connected: no database" >&2; exit 1; }
echo "connected: title \"Lettrove [ann, sales, acme]\" ($shots/pv-connected.png)"

run_preview init-failed "$closedport"
grep -q 'Init proc error. ' "$scratch/local/Vellomar/log/VLPreview.log" || { echo "init-failed: nothing logged" >&2; exit 1; }
grep -q '"Lettrove"' "$scratch/init-failed.tree" || { echo "init-failed: no box" >&2; cat "$scratch/init-failed.tree" >&2; exit 1; }
echo "init-failed: box and \"Init proc error. \" logged ($shots/pv-init-failed.png)"
