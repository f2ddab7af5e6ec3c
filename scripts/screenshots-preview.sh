#!/usr/bin/env bash
# Shows the desktop program's dialogs and windows in real windows on a private X server
# (Xvfb) under a small window manager, so that title bars show, and saves screenshots into
# build/screenshots/ (or $VL_BUILD_DIR/screenshots) for a person to look at; a letter page
# seeded into a mailing is drawn by the page player beside them. Prints the path of every
# PNG it wrote. Build first (scripts/build.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VL_BUILD_DIR:-$root/build}
shots=$build/screenshots
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$shots"
touch "$scratch/started"
sleep 1 # files written from here on are newer than the mark, whatever the clock's grain

# in_window_manager TEST FILTER: the test program's screenshot tests on their own X server.
in_window_manager() {
  xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
    env QT_QPA_PLATFORM=xcb VL_SCREENSHOT_DIR="$shots" VL_PROGRAMDATA="$scratch/programdata" \
        VL_LOCALAPPDATA="$scratch/localappdata" \
    bash -c 'openbox --sm-disable >/dev/null 2>&1 & wm=$!; sleep 1; "$@"; rc=$?; kill $wm; exit $rc' _ \
    "$build/$1" --gtest_filter="$2" >"$scratch/$(basename "$1").out" 2>&1 ||
    { cat "$scratch/$(basename "$1").out" >&2; exit 1; }
}
in_window_manager preview/shell/tests/pv_progress_tests 'DialogScreens.*'
in_window_manager preview/app/tests/pv_initcfg_tests 'StartUpScreens.*'
in_window_manager preview/app/tests/pv_enrol_tests 'EnrolScreens.*'
in_window_manager preview/shell/tests/pv_controls_tests 'ControlsScreens.*'
in_window_manager preview/config/tests/pv_cfgctrls_tests 'ControlsScreens.*'
in_window_manager preview/mailings/tests/pv_allpacks_dialog_tests 'AllPacksScreens.*'
in_window_manager preview/mailings/tests/pv_allpacks_seed_tests '*AllPacksScreens*'
in_window_manager preview/wizard/core/tests/pv_wizard_tests 'WizardScreens.*'
in_window_manager preview/wizard/attach/tests/pv_ltrhds_tests 'LtrhdScreens.*'
in_window_manager preview/mailings/tests/pv_packdoc_tests 'PackDocScreens.*'
in_window_manager preview/mailings/tests/pv_packwin_tests 'PackWindowScreens.*'
in_window_manager preview/wizard/zones/tests/pv_zones_tests 'ZoneScreens.*'
in_window_manager preview/config/tests/pv_cfgtree_tests 'CfgTreeScreens.*'
in_window_manager preview/config/tests/pv_cfgforms_tests 'CfgFormScreens.*'
in_window_manager preview/wizard/zonetest/tests/pv_zonetest_tests 'ZoneTestScreens.*'
in_window_manager preview/config/tests/pv_cfgwin_tests 'CfgWindowScreens.*'
in_window_manager preview/config/tests/pv_cfgapp_tests 'CfgAppScreens.*'
in_window_manager preview/mailings/bulk/tests/pv_bulk_doc_tests 'BulkScreens.*'
in_window_manager preview/wizard/presets/tests/pv_presetdlgs_tests 'PresetDlgScreens.*:PresetComplementScreens.*'

# The real program against the database server and the service (VLService in its
# console test mode): connected, File > New, the about box, the failure to connect, and a
# seeded mailing's page. A state that is not reached fails the script.
"$root/scripts/check-preview-window.sh" "$build" "$shots" >"$scratch/check.out" ||
  { cat "$scratch/check.out" >&2; exit 1; }
grep -v '\.png$' "$scratch/check.out"
"$root/scripts/check-allpacks-window.sh" "$build" "$shots" >"$scratch/allpacks.out" ||
  { cat "$scratch/allpacks.out" >&2; exit 1; }
grep -v '\.png$' "$scratch/allpacks.out"
# A new user's first start against an unenrolled service and the operator simulator,
# enrolled through the welcome, the service and the user registration.
"$root/scripts/check-preview-enrol.sh" "$build" "$shots" >"$scratch/enrol.out" ||
  { cat "$scratch/enrol.out" >&2; exit 1; }
grep -v '\.png$' "$scratch/enrol.out"

# The configuration window of the real program on a seeded tree.
"$root/scripts/check-preview-config.sh" "$build" "$shots" >"$scratch/config.out" ||
  { cat "$scratch/config.out" >&2; exit 1; }
grep -v '\.png$' "$scratch/config.out"

echo "Screenshots written:"
find "$shots" -name '*.png' -newer "$scratch/started" | sort
