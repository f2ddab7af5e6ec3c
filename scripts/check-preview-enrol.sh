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
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/real-window-lib.sh"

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
snap() { sleep 0.5; shot "$1"; } # once what was typed or shown last is drawn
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

start_x
start_dbserver "$build"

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
start_service "$build"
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
snap pv-enrol-welcome
xdotool mousemove --window "$welcome" 450 175 click 1
gone "$welcome" || fail "welcome: still shown after the click"
echo "welcome: shown and clicked away"

svc=$(window 'Vellomar Service Registration \(127.0.0.1\)') || fail "service registration: not shown"
xdotool windowactivate --sync "$svc"
snap pv-enrol-svc
xdotool type --delay 40 "$code"
snap pv-enrol-svc-code
xdotool key Return
box=$(window Lettrove) || fail "service registration: no box after Enter"
snap pv-enrol-svc-done
xdotool windowactivate --sync "$box" key Return
echo "service registration: code typed, enrolled"

reg=$(window 'Registration \(127.0.0.1\)') || fail "user registration: not shown"
wait_for "$preview_log" "Showing registration dialog for u=$user/o=sales/a=acme" 20 ||
  fail "user registration: not ready for u=$user/o=sales/a=acme"
xdotool windowactivate --sync "$reg"
snap pv-enrol-user
xdotool key Return
box=$(window Lettrove) || fail "user registration: no box after Enter"
snap pv-enrol-user-done
xdotool windowactivate --sync "$box" key Return
echo "user registration: prefilled, registered"

# The caption names the active window first ("All Mailings - "), then the program.
window "(.* - )?Lettrove \\[$user, sales, acme\\]" > /dev/null || fail "established: the title does not name the new node"
wait_for "$preview_log" 'Opened window "All Mailings"' 20 || fail "established: no all-mailings window"
snap pv-enrol-established
echo "established: title bar ends \"Lettrove [$user, sales, acme]\""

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
