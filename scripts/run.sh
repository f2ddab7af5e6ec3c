#!/usr/bin/env bash
# Builds everything, then runs the main job: the service road. In a data folder inside
# the checkout (run-data/, or $VL_RUN_DATA; VL_PROGRAMDATA points there) it starts
#   1. the database server VLDBServer (console test switch) on a free port,
#   2. the operator-server simulator vlopsim with two sites on loopback,
#   3. the service VLService (console test switch) on a free loopback port, with its
#      database server set and discovery off (no multicast leaves the machine),
# then points the service at the simulator's two sites (vldemo set-operator: the service
# stores them and restarts), asks whether it is enrolled (vldemo registered), enrols it
# with the simulator (vldemo register: the service stores the account's configuration
# tree and restarts), prints the tree the service now holds (vldemo tree), runs the main
# road of one mailing (vldemo road: a 3-page mailing of the user u=demo/a=demo is stored
# in the database "demo", submitted with UploadQueued, uploaded to the simulator, and its
# status brought back: 3 "Accepted", folder "submit"), sends a small zip archive as the
# desktop program's logs (vldemo send-logs: the service adds its own log files and
# uploads them to the simulator), then prints a letter:
#   - printer "Letters" in the spool folder run-data/spool (vl_spool_host add-printer,
#     VLPrnProc as its print processor, the capture library VLBIDLL),
#   - the user's configuration node seeded into the service (vldemo seed-cfg),
#   - a 3-page letter drawn by emfgen submitted as a job ("Invoice 7"),
#   - vl_docevent with VLStarter waiting for the job, and vl_spool_host run on it,
# and prints "captured: <id> <folder> <status> <pages>" as read from VLDBServer and the
# arguments the desktop program got (vl_fake_preview, or $VL_RUN_DESKTOP_PROGRAM).
# Last it stops the three programs by their process ids. Each step is printed. The exit
# code is 0 when every step went well; otherwise the failing step is named and the code
# is non-zero. The logs are in run-data/Vellomar/log/.
#
# Without a terminal (e.g. under CI) it only builds and reports what was built, so the
# script always ends; VL_RUN_SERVER=1 runs the road anyway. VL_RUN_SKIP_BUILD=1 uses the
# programs already built (the black-box test of the road).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VL_BUILD_DIR:-$root/build}
if [ "${VL_RUN_SKIP_BUILD:-0}" != 1 ]; then
  bash "$root/scripts/build.sh"
fi
echo "Vellomar $(sed -n 's/^project(Vellomar VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
for lib in shared/libVLShared.so servicelib/libVLService.so outside/libVLDB/libVLDB.so VLDBServer/VLDBServer \
  service/VLService tools/vlopsim/vlopsim tools/vldemo; do
  if [ -e "$build/$lib" ]; then
    echo "built: $(basename "$(readlink -f "$build/$lib")")"
  fi
done
if [ ! -t 0 ] && [ "${VL_RUN_SERVER:-0}" != 1 ]; then
  exit 0
fi

data=${VL_RUN_DATA:-$root/run-data}
export VL_PROGRAMDATA=$data
export VL_LOCALAPPDATA=$data/localappdata
logdir=$data/Vellomar/log/svc
mkdir -p "$data/Vellomar/db" "$VL_LOCALAPPDATA" "$logdir"
work=$(mktemp -d)
pids=()
step="start"

fail() {
  echo "FAILED at step: $step${1:+ ($1)}" >&2
  exit 1
}

# Stops every program still running, each by its process id, newest first.
stop_all() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill -TERM "${pids[i]}" 2>/dev/null || true
  done
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap stop_all EXIT

# A TCP port on which nothing listens on loopback now.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Waits up to 30 seconds until the file (from byte offset $2 on) holds the pattern's
# first group; prints it. Fails when the process $3 ended first.
await_log() {
  local file=$1 from=$2 pid=$3 pattern=$4 value=
  for _ in $(seq 300); do
    value=$(tail -c +$((from + 1)) "$file" 2>/dev/null | sed -n "s/$pattern/\1/p" | head -n 1) || value=
    if [ -n "$value" ]; then
      echo "$value"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Only what this run writes counts: the logs keep the lines of earlier runs.
size() { stat -c %s "$1" 2>/dev/null || echo 0; }

step="database server"
dblog=$logdir/VLDBServer.log
seen=$(size "$dblog")
[ -f "$data/Vellomar/db/config.json" ] || echo '{"ServerPort": 0}' >"$data/Vellomar/db/config.json"
"$build/VLDBServer/VLDBServer" -test >"$work/dbserver.out" 2>&1 &
pids+=($!)
dbport=$(await_log "$dblog" "$seen" "${pids[-1]}" '.*Listening for database commands on port \([0-9]*\).*') ||
  fail "see $dblog"
echo "1. VLDBServer serves the databases in $data/Vellomar/db on port $dbport (pid ${pids[-1]})"

step="operator simulator"
"$build/tools/vlopsim/vlopsim" --sites 2 --port-file "$work/opsim.json" >"$work/opsim.out" 2>&1 &
pids+=($!)
for _ in $(seq 300); do
  [ -s "$work/opsim.json" ] && break
  kill -0 "${pids[-1]}" 2>/dev/null || fail "$(cat "$work/opsim.out")"
  sleep 0.1
done
[ -s "$work/opsim.json" ] || fail "no port file"
read -r site1 site2 < <(python3 -c 'import json, sys; p = json.load(open(sys.argv[1]))["sites"]; print(p[0], p[1])' \
  "$work/opsim.json")
echo "2. vlopsim simulates the operator's sites on 127.0.0.1 ports $site1 and $site2 (pid ${pids[-1]})"

step="service"
svcport=$(free_port)
svclog=$logdir/VLService.log
seen=$(size "$svclog")
cat >"$data/Vellomar/VLService.json" <<EOF
{
    "IpcPort": $svcport,
    "DBHost": "127.0.0.1",
    "DBPort": "$dbport",
    "DisableDiscovery": true
}
EOF
"$build/service/VLService" -test >"$work/service.out" 2>&1 &
pids+=($!)
await_log "$svclog" "$seen" "${pids[-1]}" '.*Listening for service commands on port \([0-9]*\).*' >/dev/null ||
  fail "see $svclog"
echo "3. VLService serves its commands on port $svcport (pid ${pids[-1]})"

step="point the service at the simulator"
echo "4. vldemo set-operator http://127.0.0.1:$site1/ http://127.0.0.1:$site2/"
"$build/tools/vldemo" --port "$svcport" set-operator "http://127.0.0.1:$site1/" "http://127.0.0.1:$site2/" || fail

step="ask the service for its enrolment"
echo "5. vldemo registered"
"$build/tools/vldemo" --port "$svcport" registered || fail

step="enrol the service with the simulator"
echo "6. vldemo register DEMO-CODE"
"$build/tools/vldemo" --port "$svcport" register DEMO-CODE || fail

step="show the downloaded configuration tree"
echo "7. vldemo tree"
"$build/tools/vldemo" --port "$svcport" tree || fail

step="the main road of one mailing"
echo "8. vldemo road --db 127.0.0.1:$dbport --name demo --owner u=demo/a=demo"
"$build/tools/vldemo" --port "$svcport" road --db "127.0.0.1:$dbport" --name demo --owner u=demo/a=demo || fail

step="send the desktop program's logs"
echo "9. vldemo send-logs --zip desk-logs.zip --owner u=demo/a=demo"
python3 -c 'import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z: z.writestr("VLDesk.log", "a line of the desktop program\n")' \
  "$work/desk-logs.zip"
"$build/tools/vldemo" --port "$svcport" send-logs --zip "$work/desk-logs.zip" --owner u=demo/a=demo || fail

step="add printer Letters"
export VL_SPOOL_ROOT=$data/spool
export VL_LIB_DIR=$build/lib/printer
host=$build/tools/vl_spool_host
"$host" add-printer --name Letters --set "VLDLLName=sz:$build/lib/capture/VLAPINT.DLL" \
  --set "VLDocumentNamePrefix=sz:<<PRINTER_NAME>>: " || fail
echo "10. printer Letters in $VL_SPOOL_ROOT"

step="seed the user's configuration node"
node="u=$(id -un)/o=letters/a=demo"
# The print queue prints no job as root: a second user prints through it.
printuser=nobody
printnode="u=$printuser/o=letters/a=demo"
parts='{
  "app": {"db_host": "127.0.0.1:'$dbport'", "db_name": "letters"},
  "reg": {"email": "demo@example.com"},
  "po": {},
  "presets": {"extract_presets": [{"match": ".*", "pack_preset": "Letters", "order": 1}],
              "pack_presets": [{"name": "Letters"}]}}'
cat >"$work/fixture.json" <<EOF
{"nodes": {"$node": $parts, "$printnode": $parts}}
EOF
mkdir -p "$VL_LOCALAPPDATA/Vellomar"
echo "{\"vlsvc_host\": \"127.0.0.1:$svcport\"}" >"$VL_LOCALAPPDATA/Vellomar/VLClientConfig.json"
echo "11. vldemo seed-cfg ($node)"
"$build/tools/vldemo" --port "$svcport" seed-cfg "$work/fixture.json" || fail

step="write a 3-page letter"
for n in 1 2 3; do
  cat >"$work/page$n.json" <<EOF
{"records": [{"op": "image", "width": 300, "height": 200, "bits": 24, "seed": 7, "size": [300, 200], "at": [100, 100]},
             {"op": "font", "height": -40, "face": "DejaVu Sans"},
             {"op": "text", "x": 100, "y": $((400 + 100 * n)), "text": "Page $n of Invoice 7"}]}
EOF
  "$build/tests/tools/emfgen/emfgen" "$work/page$n.json" "$work/page$n.emf" || fail "emfgen page $n"
done
# The spool stream: the driver's header record, then one record of type 12 per page.
python3 - "$work/letter.spl" "$work"/page{1,2,3}.emf <<'EOF' || fail
import struct, sys
with open(sys.argv[1], "wb") as out:
    out.write(struct.pack("<II", 0, 8))
    for page in sys.argv[2:]:
        data = open(page, "rb").read()
        out.write(struct.pack("<II", 12, len(data)) + data)
EOF
job=$("$host" submit --printer Letters --data "$work/letter.spl" --title "Invoice 7") || fail
echo "12. job $job: 3 pages from emfgen"

step="print the job"
desktop=${VL_RUN_DESKTOP_PROGRAM:-$build/tools/vl_fake_preview}
export VL_FAKE_PREVIEW_OUT=$work/preview.jsonl
"$build/tools/vl_docevent" --job "$job" --printer Letters --starter "$build/printer/starter/VLStarter" \
  --gui "$desktop" --cfg "$node" >"$work/docevent.out" 2>&1 &
docevent=$!
pids+=($docevent)
for _ in $(seq 300); do
  grep -q announced "$work/docevent.out" && break
  kill -0 "$docevent" 2>/dev/null || fail "vl_docevent: $(cat "$work/docevent.out")"
  sleep 0.1
done
grep -q announced "$work/docevent.out" || fail "the starter did not announce itself"
"$host" run "$job" || fail "vl_spool_host run"
if wait "$docevent"; then code=0; else code=$?; fi
unset 'pids[-1]'
[ "$code" = 0 ] || fail "the starter ended with exit code $code: $(cat "$work/docevent.out")"
echo "13. vl_spool_host ran job $job; the starter started the desktop program"

step="read the captured mailing"
for _ in $(seq 50); do
  [ -s "$VL_FAKE_PREVIEW_OUT" ] && break
  sleep 0.1
done
[ -s "$VL_FAKE_PREVIEW_OUT" ] || fail "the desktop program did not report its arguments"
argv=$(head -n 1 "$VL_FAKE_PREVIEW_OUT")
id=$(python3 -c 'import json, sys; print(json.loads(sys.argv[1])[-1])' "$argv") || fail
captured=$("$build/tools/vldemo" show-mailing --db "127.0.0.1:$dbport" --name letters --id "$id") || fail
echo "captured: $captured"
echo "desktop program arguments: $argv"
summary=$(python3 -c 'import json, sys; m = json.loads(sys.argv[1]); print(m["folder"], m["status"], m["pages"])' \
  "$captured") || fail
[ "$summary" = "new 100 3" ] || fail "expected new 100 3, not $summary"

step="print through a private print server"
# The "Vellomar" queue on a cupsd of this run (its folders in the work folder, loopback only,
# nothing shared), added by vl_cups_queue; a 3-page PDF sent to it with lp becomes a mailing
# through the vellomar backend. cupsd runs the backend as root only when root starts it.
if [ "$(id -u)" = 0 ] && [ -x /usr/sbin/cupsd ] && [ -x /usr/bin/lp ]; then
  cups=$work/cups
  mkdir -p "$cups/etc" "$cups/spool/tmp" "$cups/cache" "$cups/state" "$cups/log" "$cups/bin/backend" \
    "$cups/bin/filter"
  for entry in /usr/lib/cups/*; do
    case $(basename "$entry") in backend | filter) ;; *) ln -s "$entry" "$cups/bin/" ;; esac
  done
  cupsport=$(free_port)
  printf '%s\n' "LogLevel info" "Listen 127.0.0.1:$cupsport" "Listen $cups/cups.sock" "ServerName 127.0.0.1" \
    "Browsing No" "BrowseLocalProtocols none" "DefaultShared No" "WebInterface No" "HostNameLookups Off" \
    "DefaultAuthType Basic" "ErrorPolicy abort-job" \
    "<Location />" "  Order allow,deny" "  Allow localhost" "</Location>" \
    "<Location /admin>" "  Order allow,deny" "  Allow localhost" "</Location>" \
    "<Policy default>" "  <Limit All>" "    Order deny,allow" "  </Limit>" "</Policy>" >"$cups/etc/cupsd.conf"
  printf '%s\n' "User lp" "Group lp" "SystemGroup root" "ServerRoot $cups/etc" "ServerBin $cups/bin" \
    "RequestRoot $cups/spool" "TempDir $cups/spool/tmp" "CacheDir $cups/cache" "StateDir $cups/state" \
    "AccessLog $cups/log/access_log" "ErrorLog $cups/log/error_log" "PageLog $cups/log/page_log" \
    "Printcap $cups/state/printcap" "SetEnv VL_PROGRAMDATA $VL_PROGRAMDATA" \
    "SetEnv VL_USER_DATA_ROOT $cups/users" "SetEnv VL_SPOOL_ROOT $VL_SPOOL_ROOT" \
    "SetEnv VL_LIB_DIR $VL_LIB_DIR" >"$cups/etc/cups-files.conf"
  /usr/sbin/cupsd -f -c "$cups/etc/cupsd.conf" -s "$cups/etc/cups-files.conf" >"$work/cupsd.out" 2>&1 &
  pids+=($!)
  # The printing user's own per-user folder, with the client file naming the service.
  mkdir -p "$cups/users/$printuser/Vellomar"
  cp "$VL_LOCALAPPDATA/Vellomar/VLClientConfig.json" "$cups/users/$printuser/Vellomar/"
  chown -R "$printuser" "$cups/users/$printuser"
  # The session agent's autostart entry goes to the run's own configuration folder. Clients
  # use the local socket, where the server knows them by their peer credentials.
  export CUPS_SERVER=$cups/cups.sock CUPS_SERVERBIN=$cups/bin XDG_CONFIG_DIRS=$work/xdg
  for _ in $(seq 200); do
    lpstat -r 2>/dev/null | grep -q "is running" && break
    kill -0 "${pids[-1]}" 2>/dev/null || fail "cupsd: $(cat "$work/cupsd.out")"
    sleep 0.1
  done
  lpstat -r 2>/dev/null | grep -q "is running" || fail "cupsd does not answer"
  "$build/printer/cups/queue/vl_cups_queue" add || fail "vl_cups_queue add"
  echo "14. queue Vellomar on a private cupsd at $CUPS_SERVER: $(lpstat -p Vellomar | head -n 1)"
  python3 "$root/scripts/write-letter-pdf.py" "$work/invoice8.pdf" || fail "write the PDF"
  # The PDF on standard input: the run's work folder is root's own.
  request=$(setpriv --reuid="$printuser" --regid="$(id -g "$printuser")" --clear-groups \
    lp -d Vellomar -t "Invoice 8" <"$work/invoice8.pdf") || fail "lp as $printuser"
  cupsjob=$(sed -n 's/.*request id is Vellomar-\([0-9]*\).*/\1/p' <<<"$request")
  ended=
  for _ in $(seq 600); do
    ended=$(sed -n "s/.*\[Job $cupsjob\] \(Job completed\.\|Job aborted.*\|Job canceled.*\)/\1/p" \
      "$cups/log/error_log" | head -n 1)
    [ -n "$ended" ] && break
    sleep 0.1
  done
  [ "$ended" = "Job completed." ] || fail "job $cupsjob: ${ended:-no end in 60 s}; see $cups/log/error_log"
  echo "15. lp -d Vellomar -t \"Invoice 8\" invoice8.pdf: job $cupsjob completed; the backend drew it as $printuser's mailing"
  "$build/printer/cups/queue/vl_cups_queue" remove || fail "vl_cups_queue remove"
  kill -TERM "${pids[-1]}"
  wait "${pids[-1]}" 2>/dev/null || true
  unset 'pids[-1]'
  unset CUPS_SERVER CUPS_SERVERBIN XDG_CONFIG_DIRS
else
  echo "14. skipped the print through a private print server (it needs root and cupsd;" \
    "scripts/install-deps.sh installs cupsd)"
fi

step="stop the programs"
names=(VLDBServer vlopsim VLService)
for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
  kill -TERM "${pids[i]}"
  if wait "${pids[i]}"; then code=0; else code=$?; fi
  [ "$code" = 0 ] || fail "${names[i]} ended with exit code $code"
  echo "16. ${names[i]} (pid ${pids[i]}) stopped"
  unset 'pids[i]'
done
grep -q "Svc stopped" <(tail -c +$((seen + 1)) "$svclog") || fail "the service's log lacks \"Svc stopped\""
echo "The service road and the print went well; logs in $data/Vellomar/log."
