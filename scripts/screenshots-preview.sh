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
xvfb-run -a -s "-screen 0 1280x800x24" \
  env QT_QPA_PLATFORM=xcb VL_SCREENSHOT_DIR="$shots" VL_PROGRAMDATA="$scratch/programdata" \
      VL_LOCALAPPDATA="$scratch/localappdata" \
  "$build/preview/app/tests/pv_initcfg_tests" --gtest_filter='StartUpScreens.*'


# The real program against the database server and the service stand-in (svcfixture):
# connected, its title names the user's node; with the client file naming a closed port
# it says so and logs the failure. Each state is saved as a screenshot; a state that is
# not reached fails the script.
"$root/scripts/check-preview-window.sh" "$build" "$shots"
