#!/usr/bin/env bash
# Builds everything, then runs the main job: the service road. In a data folder inside
# the checkout (run-data/, or $VL_RUN_DATA; VL_PROGRAMDATA points there) it starts
#   1. the database server VLDBServer (console test switch) on a free port,
#   2. the operator-server simulator vlopsim with two sites on loopback, its tree holding
#      the configuration nodes of this run (the account's user u=demo, and the letters
#      node of the user who runs this, both with this run's database server),
#   3. the service VLService (console test switch) on a free port, with its database
#      server set and discovery off (no multicast leaves the machine),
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
#   - the same configuration nodes seeded into the service (vldemo seed-cfg),
#   - a 3-page letter drawn by emfgen submitted as a job ("Invoice 7"),
#   - vl_docevent with VLStarter waiting for the job, and vl_spool_host run on it,
# and prints "captured: <id> <folder> <status> <pages>" as read from VLDBServer and the
# arguments the desktop program got (vl_fake_preview, or $VL_RUN_DESKTOP_PROGRAM). Run
# as root with cupsd installed, it prints a PDF through a private cupsd's "Vellomar"
# queue and prints that job's mailing the same way. Last it stops the three programs by
# their process ids and fails when this run wrote an error line (ERR) into the logs.
# Each step is printed with its number. The exit code is 0 when every step went well;
# otherwise the failing step is named and the code is non-zero. The logs are in
# run-data/Vellomar/log/ (the programs') and run-data/Vellomar/Log/ (the printing side's).
#
# Every run enrols the service afresh with its own simulator: the configuration database
# of the previous run (its operator sites, enrolment and nodes) goes, the mailing
# databases stay.
#
# VL_RUN_INSTALLED=ROOT takes the deliverables from an installed copy under ROOT (ROOT/usr,
# e.g. the Debian package extracted there) instead of the build tree: VLDBServer, VLService,
# the starter, the capture library and the queue program from ROOT/usr/lib/vellomar, and the
# private cupsd's program folder is ROOT/usr/lib/cups with the installed backend. Only the
# test tools (vldemo, vlopsim, vl_spool_host, emfgen) come from the build.
#
# Without a terminal (e.g. under CI) it only builds, says that it skipped the road, and
# ends; VL_RUN_SERVER=1 runs the road anyway. VL_RUN_SKIP_BUILD=1 uses the programs
# already built (the black-box test of the road).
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
  echo "Skipped the service road: standard input is not a terminal (as under CI), so only the build ran."
  echo "To run the road without a terminal too: VL_RUN_SERVER=1 bash scripts/run.sh"
  exit 0
fi

installed=${VL_RUN_INSTALLED:-}
if [ -n "$installed" ]; then
  installed=$(cd "$installed" && pwd)
  libdir=$installed/usr/lib/vellomar
  dbserver=$libdir/VLDBServer service=$libdir/VLService starter=$libdir/VLStarter docevent=$libdir/vl_docevent
  queue=$libdir/vl_cups_queue capture=$libdir/VLAPINT.DLL printlibs=$libdir
  echo "the installed copy in $installed/usr"
else
  dbserver=$build/VLDBServer/VLDBServer service=$build/service/VLService starter=$build/printer/starter/VLStarter
  docevent=$build/tools/vl_docevent queue=$build/printer/cups/queue/vl_cups_queue
  capture=$build/lib/capture/VLAPINT.DLL printlibs=$build/lib/printer
fi

data=${VL_RUN_DATA:-$root/run-data}
export VL_PROGRAMDATA=$data
export VL_LOCALAPPDATA=$data/localappdata
logdir=$data/Vellomar/log/svc
mkdir -p "$data/Vellomar/db" "$VL_LOCALAPPDATA" "$logdir"
work=$(mktemp -d)
pids=()
names=()  # of the programs in pids, for the messages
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

# The logs in which the programs tag their error lines with "ERR:", and how long each
# was when the run began.
error_logs=("$logdir/VLDBServer.log" "$logdir/VLService.log" "$data/Vellomar/log/LettroveCapture.log")
declare -A log_start
for log in "${error_logs[@]}"; do log_start[$log]=$(size "$log"); done

# The lines this run wrote into the log (all of it when the log was rotated meanwhile).
run_lines() {
  local from=${log_start[$1]:-0}
  [ "$(size "$1")" -ge "$from" ] || from=0
  tail -c +$((from + 1)) "$1" 2>/dev/null || true
}

# The mailing as the database server holds it, on one line: "captured: <id> <folder>
# <status> <pages>"; fails unless it is the new 3-page mailing that a print leaves.
show_captured() {
  local db=$1 id=$2 mailing summary
  mailing=$("$build/tools/vldemo" show-mailing --db "127.0.0.1:$dbport" --name "$db" --id "$id") ||
    fail "the mailing $id is not in the database $db"
  summary=$(python3 -c 'import json, sys; m = json.loads(sys.argv[1]); print(m["id"], m["folder"], m["status"], m["pages"])' \
    "$mailing") || fail "unreadable mailing: $mailing"
  echo "captured: $summary"
  [ "$summary" = "$id new 100 3" ] || fail "expected $id new 100 3, not $summary"
}

step="forget the previous run's operator"
# The configuration database holds the operator's sites, the enrolment and the nodes of
# the previous run's simulator, which has ended; this run enrols the service afresh.
# Only while no database server works on the folder (it holds the lock file).
lock=$data/Vellomar/db/VLDBServer.lock
flock -n "$lock" rm -rf "$data/Vellomar/db/vlconfig" ||
  fail "a VLDBServer already works on $data/Vellomar/db ($(cat "$lock" 2>/dev/null))"

step="database server"
dblog=$logdir/VLDBServer.log
seen=$(size "$dblog")
[ -f "$data/Vellomar/db/config.json" ] || echo '{"ServerPort": 0}' >"$data/Vellomar/db/config.json"
"$dbserver" -test >"$work/dbserver.out" 2>&1 &
pids+=($!)
names+=(VLDBServer)
dbport=$(await_log "$dblog" "$seen" "${pids[-1]}" '.*Listening for database commands on port \([0-9]*\).*') ||
  fail "see $dblog"
echo "1. VLDBServer serves the databases in $data/Vellomar/db on port $dbport of every address (pid ${pids[-1]})"

step="describe the configuration nodes"
# One description of the run's nodes, given to the simulator (its tree, which the
# service downloads at its enrolment) and to the service (vldemo seed-cfg), so both
# know the same nodes with this run's database server.
letters_node="u=$(id -un)/o=letters/a=demo"
# The print queue prints no job as root: a second user prints through it, with a node of its own.
printuser=nobody
print_node="u=$printuser/o=letters/a=demo"
python3 - "$work" "127.0.0.1:$dbport" "$letters_node" "$print_node" <<'EOF' || fail
import json, sys
work, db_host, letters, printing = sys.argv[1:]
letters_parts = {"app": {"m": 0, "db_host": db_host, "db_name": "letters"},
                 "reg": {"email": "demo@example.com"},
                 "po": {},
                 "presets": {"extract_presets": [{"match": ".*", "pack_preset": "Letters", "order": 1}],
                             "pack_presets": [{"name": "Letters"}]}}
nodes = {
    "u=demo/a=demo": {"app": {"m": 0, "db_host": db_host}},
    letters: letters_parts,
    printing: letters_parts,
}
# The simulator's tree holds every node under its parent (its id without the first token).
tree = []
def place(tokens):
    siblings = tree if len(tokens) == 1 else place(tokens[1:]).setdefault("nodes", [])
    for node in siblings:
        if node["id"] == tokens:
            return node
    siblings.append({"id": tokens})
    return siblings[-1]
for name, parts in nodes.items():
    place(name.split("/")).update(parts)
json.dump({"tree": {"nodes": tree}}, open(work + "/opsim-script.json", "w"))
json.dump({"nodes": nodes}, open(work + "/fixture.json", "w"))
EOF

step="operator simulator"
"$build/tools/vlopsim/vlopsim" --sites 2 --port-file "$work/opsim.json" --script "$work/opsim-script.json" \
  >"$work/opsim.out" 2>&1 &
pids+=($!)
names+=(vlopsim)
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
"$service" -test >"$work/service.out" 2>&1 &
pids+=($!)
names+=(VLService)
await_log "$svclog" "$seen" "${pids[-1]}" '.*Listening for service commands on port \([0-9]*\).*' >/dev/null ||
  fail "see $svclog"
echo "3. VLService serves its commands on port $svcport of every address (pid ${pids[-1]})"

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
echo "7. vldemo tree: the configuration tree the service downloaded"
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
export VL_LIB_DIR=$printlibs
host=$build/tools/vl_spool_host
"$host" add-printer --name Letters --set "VLDLLName=sz:$capture" \
  --set "VLDocumentNamePrefix=sz:<<PRINTER_NAME>>: " || fail
echo "10. printer Letters in $VL_SPOOL_ROOT"

step="seed the configuration nodes"
mkdir -p "$VL_LOCALAPPDATA/Vellomar"
echo "{\"vlsvc_host\": \"127.0.0.1:$svcport\"}" >"$VL_LOCALAPPDATA/Vellomar/VLClientConfig.json"
echo "11. vldemo seed-cfg: the simulator's nodes u=demo/a=demo, $letters_node and $print_node"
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
echo "12. job $job of printer Letters: a 3-page letter drawn by emfgen"

step="print the job"
desktop=${VL_RUN_DESKTOP_PROGRAM:-$build/tools/vl_fake_preview}
export VL_FAKE_PREVIEW_OUT=$work/preview.jsonl
"$docevent" --job "$job" --printer Letters --starter "$starter" \
  --gui "$desktop" --cfg "$letters_node" >"$work/docevent.out" 2>&1 &
docevent=$!
pids+=($docevent)
names+=(vl_docevent)
for _ in $(seq 300); do
  grep -q announced "$work/docevent.out" && break
  kill -0 "$docevent" 2>/dev/null || fail "vl_docevent: $(cat "$work/docevent.out")"
  sleep 0.1
done
grep -q announced "$work/docevent.out" || fail "the starter did not announce itself"
"$host" run "$job" >"$work/spool-run.out" 2>&1 || fail "vl_spool_host run: $(cat "$work/spool-run.out")"
read -r printed lasterror < <(sed -n 's/^result: \([A-Z]*\) lasterror: \([0-9]*\)$/\1 \2/p' "$work/spool-run.out") ||
  fail "vl_spool_host run gave no result: $(cat "$work/spool-run.out")"
if wait "$docevent"; then code=0; else code=$?; fi
unset 'pids[-1]' 'names[-1]'
[ "$code" = 0 ] || fail "the starter ended with exit code $code: $(cat "$work/docevent.out")"
echo "13. vl_spool_host ran job $job through the print processor (result $printed, last error $lasterror);" \
  "the starter started the desktop program"

step="read the captured mailing"
for _ in $(seq 50); do
  [ -s "$VL_FAKE_PREVIEW_OUT" ] && break
  sleep 0.1
done
[ -s "$VL_FAKE_PREVIEW_OUT" ] || fail "the desktop program did not report its arguments"
argv=$(head -n 1 "$VL_FAKE_PREVIEW_OUT")
id=$(python3 -c 'import json, sys; print(json.loads(sys.argv[1])[-1])' "$argv") || fail
show_captured letters "$id"
echo "desktop program arguments: $argv"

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
  # CUPS's own filters prepare the queue's jobs; the queue adds its text filter beside them.
  # cupsd runs filters as its own user, which must reach them (and the spool folder).
  for entry in /usr/lib/cups/filter/*; do ln -s "$entry" "$cups/bin/filter/"; done
  chmod o+x "$work"
  chmod 755 "$cups" "$cups/bin" "$cups/bin/filter"
  serverbin=$cups/bin
  libenv=("SetEnv VL_LIB_DIR $VL_LIB_DIR")
  if [ -n "$installed" ]; then
    # The installed backend and filter find their libraries from their own place: the
    # server runs them there, beside CUPS's own programs and filters.
    # (An extracted copy gets links to them; the installed system has them already.)
    serverbin=$installed/usr/lib/cups
    if [ "$(readlink -f "$serverbin")" != "$(readlink -f /usr/lib/cups)" ]; then
      for entry in /usr/lib/cups/*; do
        case $(basename "$entry") in backend | filter) ;; *) ln -sfn "$entry" "$serverbin/" ;; esac
      done
      for entry in /usr/lib/cups/filter/*; do ln -sfn "$entry" "$serverbin/filter/"; done
    fi
    libenv=()
    unset VL_LIB_DIR
  fi
  cupsport=$(free_port)
  printf '%s\n' "LogLevel info" "Listen 127.0.0.1:$cupsport" "Listen $cups/cups.sock" "ServerName 127.0.0.1" \
    "Browsing No" "BrowseLocalProtocols none" "DefaultShared No" "WebInterface No" "HostNameLookups Off" \
    "DefaultAuthType Basic" "ErrorPolicy abort-job" \
    "<Location />" "  Order allow,deny" "  Allow localhost" "</Location>" \
    "<Location /admin>" "  Order allow,deny" "  Allow localhost" "</Location>" \
    "<Policy default>" "  <Limit All>" "    Order deny,allow" "  </Limit>" "</Policy>" >"$cups/etc/cupsd.conf"
  printf '%s\n' "User lp" "Group lp" "SystemGroup root" "ServerRoot $cups/etc" "ServerBin $serverbin" \
    "RequestRoot $cups/spool" "TempDir $cups/spool/tmp" "CacheDir $cups/cache" "StateDir $cups/state" \
    "AccessLog $cups/log/access_log" "ErrorLog $cups/log/error_log" "PageLog $cups/log/page_log" \
    "Printcap $cups/state/printcap" "SetEnv VL_PROGRAMDATA $VL_PROGRAMDATA" \
    "SetEnv VL_USER_DATA_ROOT $data/users" "SetEnv VL_SPOOL_ROOT $VL_SPOOL_ROOT" \
    "${libenv[@]}" >"$cups/etc/cups-files.conf"
  /usr/sbin/cupsd -f -c "$cups/etc/cupsd.conf" -s "$cups/etc/cups-files.conf" >"$work/cupsd.out" 2>&1 &
  pids+=($!)
  names+=(cupsd)
  # The printing user reaches the server's socket through the run's work folder (passing
  # through it only, not listing it).
  chmod 711 "$work" "$cups"
  # The printing user's own per-user folder, with the client file naming the service.
  mkdir -p "$data/users/$printuser/Vellomar"
  cp "$VL_LOCALAPPDATA/Vellomar/VLClientConfig.json" "$data/users/$printuser/Vellomar/"
  chown -R "$printuser" "$data/users/$printuser"
  # The session agent's autostart entry goes to the run's own configuration folder. Clients
  # use the local socket, where the server knows them by their peer credentials.
  export CUPS_SERVER=$cups/cups.sock CUPS_SERVERBIN=$serverbin XDG_CONFIG_DIRS=$work/xdg
  for _ in $(seq 200); do
    lpstat -r 2>/dev/null | grep -q "is running" && break
    kill -0 "${pids[-1]}" 2>/dev/null || fail "cupsd: $(cat "$work/cupsd.out")"
    sleep 0.1
  done
  lpstat -r 2>/dev/null | grep -q "is running" || fail "cupsd does not answer"
  "$queue" add >"$work/queue.out" 2>&1 || fail "vl_cups_queue add: $(cat "$work/queue.out")"
  echo "14. vl_cups_queue add: queue Vellomar on a private cupsd at $CUPS_SERVER ($(lpstat -p Vellomar | head -n 1))"
  python3 "$root/scripts/write-letter-pdf.py" "$work/invoice8.pdf" || fail "write the PDF"
  capture_log=$data/Vellomar/log/LettroveCapture.log
  capture_seen=$(size "$capture_log")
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
  [ "$ended" = "Job completed." ] ||
    fail "job $cupsjob: ${ended:-no end in 60 s}; its errors: $(grep "^E .*\[Job $cupsjob\]" "$cups/log/error_log" | tail -n 3)"
  # The capture library names the mailing it finished for the job's title.
  cupsid=$(tail -c +$((capture_seen + 1)) "$capture_log" |
    sed -n 's/.*Finishing pack \([0-9A-Z]*\), title "Vellomar: Invoice 8"$/\1/p' | tail -n 1)
  [ -n "$cupsid" ] || fail "CUPS job $cupsjob completed, but the capture library finished no mailing for it (see $capture_log)"
  echo "15. lp -d Vellomar -t \"Invoice 8\" invoice8.pdf: CUPS job $cupsjob completed; the backend captured it" \
    "as $printuser's mailing"
  show_captured letters "$cupsid"
  "$queue" remove >"$work/queue.out" 2>&1 ||
    fail "vl_cups_queue remove: $(cat "$work/queue.out")"
  kill -TERM "${pids[-1]}"
  wait "${pids[-1]}" 2>/dev/null || true
  unset 'pids[-1]' 'names[-1]'
  unset CUPS_SERVER CUPS_SERVERBIN XDG_CONFIG_DIRS
else
  echo "14-15. skipped the print through a private print server (it needs root and cupsd;" \
    "scripts/install-deps.sh installs cupsd)"
fi

step="stop the programs"
stopped=()
for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
  kill -TERM "${pids[i]}"
  if wait "${pids[i]}"; then code=0; else code=$?; fi
  [ "$code" = 0 ] || fail "${names[i]} ended with exit code $code"
  stopped+=("${names[i]} (pid ${pids[i]})")
  unset 'pids[i]'
done
list=$(printf '%s, ' "${stopped[@]}")
echo "16. stopped ${list%, }"
grep -q "Svc stopped" <(tail -c +$((seen + 1)) "$svclog") || fail "the service's log lacks \"Svc stopped\""

step="look for error lines in the logs"
errors=$(for log in "${error_logs[@]}"; do run_lines "$log" | { grep ']: ERR:' || true; } | sed "s|^|$(basename "$log"): |"; done)
[ -z "$errors" ] || fail "this run wrote error lines into its logs:
$errors"
echo "17. no error line in the logs of this run"
echo "The service road and the print went well; logs in $data/Vellomar/log/ and $data/Vellomar/Log/."
