#!/usr/bin/env bash
# check-preview-enrol.sh BUILD_DIR SHOTS_DIR
# A new user's first start, in real windows on a private X server under a small window
# manager: VLPreview against VLDBServer, VLService in its console test mode (not enrolled
# with the operator, no node for the user) and the operator simulator vlopsim, everything
# on 127.0.0.1 in a scratch folder. The user does what a person would, with xdotool:
#   1. clicks the welcome picture (pv-enrol-welcome.png);
#   2. types the registration code into the service registration and presses Enter
#      (pv-enrol-svc.png, then pv-enrol-svc-code.png), confirms the success box
#      (pv-enrol-svc-done.png);
#   3. finds the user registration filled in with the e-mail the operator returned and that
#      code, presses Enter (pv-enrol-user.png), confirms the success box
#      (pv-enrol-user-done.png);
#   4. ends in the main window titled with the new node (pv-enrol-established.png).
# Then the simulator's records must hold the code (register_svc and register_user) and the
# e-mail (register_user). Prints the path of every screenshot it saved.
set -euo pipefail
build=$(cd "$1" && pwd)
shots=$2
scratch=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -p "$shots" "$scratch/programdata/Vellomar/db" "$scratch/local/Vellomar" "$scratch/home" "$scratch/svc"
export VL_PROGRAMDATA=$scratch/programdata VL_LOCALAPPDATA=$scratch/local HOME=$scratch/home
unset NOTIFY_SOCKET

code=5520-8814
email=ann.lee@acme.example
user=$(id -un)
preview_log=$scratch/local/Vellomar/log/VLPreview.log

# fail TEXT: what a person would see then (pv-enrol-failed.png) and the program's last lines.
fail() {
  echo "$1" >&2
  import -window root "$shots/pv-enrol-failed.png" 2>/dev/null && echo "$shots/pv-enrol-failed.png" >&2
  xwininfo -root -tree 2>/dev/null | grep -v '(has no name)' >&2 || true
  tail -30 "$preview_log" "$scratch/preview.out" >&2 2>/dev/null || true
  exit 1
}
wait_for() { # file text seconds
  for _ in $(seq 1 $(($3 * 10))); do
    grep -q -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "not found in $1: $2" >&2
  return 1
}
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
listening() { # port seconds
  for _ in $(seq 1 $(($2 * 10))); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "nothing listens on port $1" >&2
  return 1
}
shot() { # name: the whole screen, title bars included
  sleep 0.5
  import -window root "$shots/$1.png"
  echo "$shots/$1.png"
}
# window NAME: the id of the first visible window with exactly that name, waiting up to 20 s.
# Windows that come and go meanwhile (the "Please Wait..." box) may fail one search.
window() {
  local id
  for _ in $(seq 1 200); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1) || true
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
# welcome_window: the caption-less welcome picture, known by its size (900 by 350).
welcome_window() {
  for _ in $(seq 1 200); do
    for id in $(xdotool search --onlyvisible --classname VLPreview 2>/dev/null); do
      xdotool getwindowgeometry "$id" 2>/dev/null | grep -q 'Geometry: 900x350' && { echo "$id"; return 0; }
    done
    sleep 0.1
  done
  return 1
}
# gone ID: waits until the window is no longer shown.
gone() {
  for _ in $(seq 1 100); do
    xdotool getwindowname "$1" >/dev/null 2>&1 && xwininfo -id "$1" 2>/dev/null | grep -q IsViewable || return 0
    sleep 0.1
  done
  return 1
}
# sim GET-NAME: the simulator's state through its control port.
sim() { python3 -c 'import sys, urllib.request; print(urllib.request.urlopen(sys.argv[1]).read().decode())' \
  "http://127.0.0.1:$simctl/__sim/$1"; }

# The X server and the window manager.
exec 4>"$scratch/display"
Xvfb -displayfd 4 -screen 0 1280x800x24 -nolisten tcp >"$scratch/xvfb.out" 2>&1 &
pids+=($!)
wait_for "$scratch/display" "[0-9]" 10
export DISPLAY=:$(head -1 "$scratch/display")
openbox --sm-disable >"$scratch/openbox.out" 2>&1 &
pids+=($!)
sleep 1

# The database server.
echo '{"ServerPort": 0}' > "$scratch/programdata/Vellomar/db/config.json"
"$build/VLDBServer/VLDBServer" -test > "$scratch/db.out" 2>&1 &
pids+=($!)
dblog=$scratch/programdata/Vellomar/log/svc/VLDBServer.log
wait_for "$dblog" "Listening for database commands on port" 30
dbport=$(grep -o 'Listening for database commands on port [0-9]*' "$dblog" | head -1 | grep -o '[0-9]*$')

# The operator: the account's tree allows user registrations with their code and keeps
# its mailings on that database server; one unit under it.
cat > "$scratch/sim.json" <<JSON
{"register": {"default_email": "$email"},
 "tree": {"nodes": [{"id": ["a=acme"],
                     "app": {"m": 0, "show_ctrls": [22, 0], "db_host": "127.0.0.1:$dbport", "db_name": "acme"},
                     "nodes": [{"id": ["o=sales", "a=acme"], "app": {"descr": "Sales"}}]}]}}
JSON
"$build/tools/vlopsim/vlopsim" --port-file "$scratch/sim-ports.json" --script "$scratch/sim.json" \
  > "$scratch/sim.out" 2>&1 &
pids+=($!)
wait_for "$scratch/sim-ports.json" control 10
simport=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["sites"][0])' "$scratch/sim-ports.json")
simctl=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["control"])' "$scratch/sim-ports.json")

# The service, pointed at the operator, enrolled with nobody.
svcport=$(free_port)
echo "{\"DBHost\": \"127.0.0.1\", \"DBPort\": \"$dbport\", \"IpcPort\": $svcport, \"DisableDiscovery\": true}" \
  > "$scratch/programdata/Vellomar/VLService.json"
(cd "$scratch/svc" && exec "$build/service/VLService" -test) > "$scratch/svc.out" 2>&1 &
pids+=($!)
listening "$svcport" 30
"$build/tools/vldemo" --port "$svcport" set-operator "http://127.0.0.1:$simport/" "http://127.0.0.1:$simport/" \
  > "$scratch/vldemo.out"
"$build/tools/vldemo" --port "$svcport" registered >> "$scratch/vldemo.out"
grep -q 'registered: false' "$scratch/vldemo.out" || fail "the service is enrolled already"

# The desktop program as the user starts it: the user's own id, tracing.
echo "{\"vlsvc_host\": \"127.0.0.1:$svcport\", \"timeouts\": {\"connect\": 2, \"default\": 3}, \"trace\": true}" \
  > "$scratch/local/Vellomar/VLClientConfig.json"
"$build/preview/app/VLPreview" > "$scratch/preview.out" 2>&1 &
pids+=($!)

welcome=$(welcome_window) || fail "welcome: not shown"
shot pv-enrol-welcome
xdotool mousemove --window "$welcome" 450 175 click 1
gone "$welcome" || fail "welcome: still shown after the click"
echo "welcome: shown and clicked away"

svc=$(window 'Vellomar Service Registration \(127.0.0.1\)') || fail "service registration: not shown"
xdotool windowactivate --sync "$svc"
shot pv-enrol-svc
xdotool type --delay 40 "$code"
shot pv-enrol-svc-code
xdotool key Return
box=$(window Lettrove) || fail "service registration: no box after Enter"
shot pv-enrol-svc-done
xdotool windowactivate --sync "$box" key Return
echo "service registration: code typed, enrolled"

reg=$(window 'Registration \(127.0.0.1\)') || fail "user registration: not shown"
wait_for "$preview_log" "Showing registration dialog for u=$user/o=sales/a=acme" 20 ||
  fail "user registration: not ready for u=$user/o=sales/a=acme"
xdotool windowactivate --sync "$reg"
shot pv-enrol-user
xdotool key Return
box=$(window Lettrove) || fail "user registration: no box after Enter"
shot pv-enrol-user-done
xdotool windowactivate --sync "$box" key Return
echo "user registration: prefilled, registered"

window "Lettrove \\[$user, sales, acme\\]" > /dev/null || fail "established: the title does not name the new node"
wait_for "$preview_log" 'Opened window "All Mailings"' 20 || fail "established: no all-mailings window"
shot pv-enrol-established
echo "established: title bar \"Lettrove [$user, sales, acme]\""

# What the operator received.
sim journal | python3 -c '
import json, sys
calls = [e["params"] for e in json.load(sys.stdin) if e.get("method") == "register_svc"]
assert len(calls) == 1 and calls[0]["code"] == sys.argv[1], calls' "$code" || fail "register_svc: not the code typed"
sim users | python3 -c '
import json, sys
users = json.load(sys.stdin)
assert len(users) == 1 and users[0]["code"] == sys.argv[1] and users[0]["email"] == sys.argv[2], users
assert users[0]["cfg_id"] == ["u=" + sys.argv[3], "o=sales", "a=acme"], users' "$code" "$email" "$user" ||
  fail "register_user: not the code and e-mail"
grep -- "$code" "$preview_log" >&2 && fail "the program's log holds the registration code"
# The e-mail sent with the user's registration; the operator's own address in the
# service registration's answer is no secret.
grep -- "Register sending request contents.*$email" "$preview_log" >&2 &&
  fail "the program's log holds the e-mail of the user's registration"
grep -q "Register sending request contents" "$preview_log" || fail "the program traced no registration"
echo "operator: register_svc and register_user carry the code and the e-mail; the log holds no code and not the e-mail sent"
