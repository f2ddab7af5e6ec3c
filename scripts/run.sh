#!/usr/bin/env bash
# Builds everything, then runs the main job: the database server VLDBServer in the
# foreground (its console test switch) with a data folder inside the checkout
# (run-data/, pointed at by VL_PROGRAMDATA). It listens for database commands on TCP
# port 45678 unless ServerPort in run-data/Vellomar/db/config.json says otherwise; the
# script prints the port it really listens on. It logs into run-data/Vellomar/log/svc/.
# Ctrl+C (or SIGTERM) stops it cleanly.
#
# Without a terminal (e.g. under CI) it only builds and reports what was built, so the
# script always ends; VL_RUN_SERVER=1 starts the server anyway.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VL_BUILD_DIR:-$root/build}
bash "$root/scripts/build.sh"
echo "Vellomar $(sed -n 's/^project(Vellomar VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
for lib in shared/libVLShared.so servicelib/libVLService.so outside/libVLDB/libVLDB.so VLDBServer/VLDBServer; do
  if [ -e "$build/$lib" ]; then
    echo "built: $(basename "$(readlink -f "$build/$lib")")"
  fi
done
if [ ! -t 0 ] && [ "${VL_RUN_SERVER:-0}" != 1 ]; then
  exit 0
fi
data=${VL_RUN_DATA:-$root/run-data}
mkdir -p "$data/Vellomar/db"
log=$data/Vellomar/log/svc/VLDBServer.log
# Only what this run writes counts: the log keeps the lines of earlier runs.
seen=$(stat -c %s "$log" 2>/dev/null || echo 0)
VL_PROGRAMDATA=$data "$build/VLDBServer/VLDBServer" -test &
server=$!
# Ctrl+C reaches the server from the terminal too; a SIGTERM to this script is passed on.
trap 'kill -TERM "$server" 2>/dev/null || true' TERM
trap 'true' INT
port=
for _ in $(seq 300); do
  # The log may not exist yet: no port then, not an error.
  port=$(tail -c +$((seen + 1)) "$log" 2>/dev/null |
    sed -n 's/.*Listening for database commands on port \([0-9]*\).*/\1/p' | head -n 1) || port=
  if [ -n "$port" ] || ! kill -0 "$server" 2>/dev/null; then break; fi
  sleep 0.1
done
if [ -n "$port" ]; then
  echo "VLDBServer serves the databases in $data/Vellomar/db on port $port; Ctrl+C stops it."
elif kill -0 "$server" 2>/dev/null; then
  echo "VLDBServer is still starting (see $log); Ctrl+C stops it."
fi
# wait returns early when a trapped signal arrives while the server still runs; the
# server's own end gives the exit code.
while :; do
  if wait "$server"; then status=0; else status=$?; fi
  kill -0 "$server" 2>/dev/null || break
done
exit "$status"
