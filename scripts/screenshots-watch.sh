#!/usr/bin/env bash
# Shows VLWatch's tray icon in a real X11 notification area (trayer) on a private X server
# (Xvfb), without a session bus so that no desktop's own tray is used, and saves its
# balloon and menu into build/screenshots/ (or $VL_BUILD_DIR/screenshots) for a person to
# look at: the icon alone (e3-*) and the VLWatch program's own for a user's mailings
# against VLService and VLDBServer (e4-*). Then a VLWatch process on that display must end
# on the shutdown event.
# Prints the path of every PNG it wrote. Build first (scripts/build.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VL_BUILD_DIR:-$root/build}
shots=$build/screenshots
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$shots" "$scratch/run/events" "$scratch/localappdata/Vellomar"
# The service is named (nothing listens there), so that no check looks for one on the network.
echo '{"vlsvc_host": "127.0.0.1:9"}' >"$scratch/localappdata/Vellomar/VLClientConfig.json"
touch "$scratch/started"
sleep 1 # files written from here on are newer than the mark, whatever the clock's grain

cat >"$scratch/inside.sh" <<'INSIDE'
set -euo pipefail
build=$1 scratch=$2
unset DBUS_SESSION_BUS_ADDRESS
openbox --sm-disable >/dev/null 2>&1 & wm=$!
trayer --edge top --align right --widthtype pixel --width 120 --height 32 --transparent false \
  --tint 0x404040 >/dev/null 2>&1 & host=$!
trap 'kill $wm $host 2>/dev/null || true' EXIT
sleep 1
"$build/watch/tests/watch_app_tests" --gtest_filter='WatchScreens.*'
VL_TEST_BINARY_DIR="$build" "$build/watch/tests/watch_check_tests" --gtest_filter='WatchProgramScreens.*'
"$build/watch/VLWatch" -cfg u=ann & watch=$!
# Its first check cannot reach the service.
for _ in $(seq 100); do
  grep -q 'Failed to get cfg for u=ann' "$scratch/localappdata/Vellomar/log/VLWatch.log" 2>/dev/null && break
  sleep 0.1
done
python3 - "$scratch/run/events/ShutdownVLWatch" <<'PY'
import os, sys
tmp = sys.argv[1] + ".new"
with open(tmp, "w") as f:
    f.write(f"{os.getppid()}\n")
os.rename(tmp, sys.argv[1])
PY
for _ in $(seq 50); do
  kill -0 $watch 2>/dev/null || break
  sleep 0.1
done
if kill -0 $watch 2>/dev/null; then
  kill $watch
  echo "VLWatch did not end on the shutdown event" >&2
  exit 1
fi
# Its check could not reach the service: exit code 3.
code=0
wait $watch || code=$?
[ "$code" -eq 3 ] || { echo "VLWatch ended with $code" >&2; exit 1; }
grep -q 'Stopped. Exit code 3' "$scratch/localappdata/Vellomar/log/VLWatch.log"
echo "VLWatch ended on the shutdown event"
INSIDE

xvfb-run -a -s "-screen 0 1024x600x24 -nolisten tcp" \
  env QT_QPA_PLATFORM=xcb VL_SCREENSHOT_DIR="$shots" VL_PROGRAMDATA="$scratch/programdata" \
      VL_LOCALAPPDATA="$scratch/localappdata" VL_RUNTIME_DIR="$scratch/run" \
  bash "$scratch/inside.sh" "$build" "$scratch" >"$scratch/out" 2>&1 ||
  { cat "$scratch/out" >&2; exit 1; }
grep -v '^\[' "$scratch/out" | grep -v '^$' | grep -iv 'qstandardpaths' || true

echo "Screenshots written:"
find "$shots" \( -name 'e3-*.png' -o -name 'e4-*.png' \) -newer "$scratch/started" | sort
