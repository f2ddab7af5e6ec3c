#!/usr/bin/env bash
# Shows the desktop program's dialogs in real windows on a private X server (Xvfb) and
# saves screenshots into build/screenshots/ (or $VL_BUILD_DIR/screenshots) for a person
# to look at. Build first (scripts/build.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VL_BUILD_DIR:-$root/build}
shots=$build/screenshots
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$shots"
xvfb-run -a -s "-screen 0 1280x800x24" \
  env QT_QPA_PLATFORM=xcb VL_SCREENSHOT_DIR="$shots" VL_PROGRAMDATA="$scratch/programdata" \
      VL_LOCALAPPDATA="$scratch/localappdata" \
  "$build/preview/shell/tests/pv_progress_tests" --gtest_filter='DialogScreens.*'


# The program's main window as it starts (no window manager, so no title bar).
xvfb-run -a -s "-screen 0 1280x800x24" \
  env QT_QPA_PLATFORM=xcb VL_PROGRAMDATA="$scratch/programdata" VL_LOCALAPPDATA="$scratch/localappdata" \
      HOME="$scratch/home" \
  bash -c '"$1" -cfg u=ann/o=sales/a=acme & pid=$!; sleep 3
           xwininfo -root -tree | grep -o "\"Lettrove[^\"]*\"" 
           import -window root "$2/pv-main-window.png"; kill $pid; wait $pid || true' \
  _ "$build/preview/app/VLPreview" "$shots"
echo "Main window in $shots/pv-main-window.png"
