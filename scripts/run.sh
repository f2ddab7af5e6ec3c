#!/usr/bin/env bash
# Builds everything, then runs the main job: the database server VLDBServer in the
# foreground (its console test switch) with a data folder inside the checkout
# (run-data/, pointed at by VL_PROGRAMDATA). It listens for database commands on TCP
# port 45678 (ServerPort in run-data/Vellomar/db/config.json) and logs into
# run-data/Vellomar/log/svc/. Ctrl+C (or SIGTERM) stops it cleanly.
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
echo "VLDBServer serves the databases in $data/Vellomar/db on port 45678; Ctrl+C stops it."
VL_PROGRAMDATA=$data exec "$build/VLDBServer/VLDBServer" -test
