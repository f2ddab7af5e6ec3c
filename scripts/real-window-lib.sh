# Sourced by the real-window checks of the desktop program (check-preview-window.sh,
# check-preview-enrol.sh) once they set -euo pipefail and $shots (where PNGs go): a
# scratch folder ($scratch) that the programs' folders point into and that goes at the
# end with every process put into pids (stopped in reverse order); waiting helpers,
# screenshots, and the private X server with its window manager and the database server
# the checks run against.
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
  import -window root "$shots/$1.png"
  echo "$shots/$1.png"
}
# window NAME-PATTERN: the id of the first visible window with that exact name, waiting up
# to 20 s. Windows that come and go meanwhile may fail one search: it is tried again.
window() {
  local id
  for _ in $(seq 1 200); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1) || true
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# start_x: Xvfb and openbox; exports DISPLAY.
start_x() {
  exec 4>"$scratch/display"
  Xvfb -displayfd 4 -screen 0 1280x800x24 -nolisten tcp >"$scratch/xvfb.out" 2>&1 &
  pids+=($!)
  wait_for "$scratch/display" "[0-9]" 10
  export DISPLAY=:$(head -1 "$scratch/display")
  openbox --sm-disable >"$scratch/openbox.out" 2>&1 &
  pids+=($!)
  sleep 1
}

# start_dbserver BUILD: VLDBServer on a port of its choice; sets dbport.
start_dbserver() {
  echo '{"ServerPort": 0}' > "$scratch/programdata/Vellomar/db/config.json"
  "$1/VLDBServer/VLDBServer" -test > "$scratch/db.out" 2>&1 &
  pids+=($!)
  local dblog=$scratch/programdata/Vellomar/log/svc/VLDBServer.log
  wait_for "$dblog" "Listening for database commands on port" 30
  dbport=$(grep -o 'Listening for database commands on port [0-9]*' "$dblog" | head -1 | grep -o '[0-9]*$')
}

# start_service BUILD: VLService in its console test mode on a free port, its
# configuration on that database server; sets svcport.
start_service() {
  svcport=$(free_port)
  echo "{\"DBHost\": \"127.0.0.1\", \"DBPort\": \"$dbport\", \"IpcPort\": $svcport, \"DisableDiscovery\": true}" \
    > "$scratch/programdata/Vellomar/VLService.json"
  (cd "$scratch/svc" && exec "$1/service/VLService" -test) > "$scratch/svc.out" 2>&1 &
  pids+=($!)
  listening "$svcport" 30
}
