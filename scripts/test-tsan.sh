#!/usr/bin/env bash
# Builds the tests of the sanitised labels (the command transport's, the capture library's,
# the desktop program's base and start-up and the service's core: ipc, capture, pv_base,
# pv_startup, pv_enrol, service_core, the tray monitor's: watch, watch_app, and the bulk mailing
# operations': pv_bulk, the all-mailings and mailing windows': pv_allpacks, pv_packdoc,
# pv_packlist, the wizard's and its zone pages': pv_wizard, pv_zones, pv_zonetest, the
# configuration window's tree and forms: pv_cfgtree, pv_cfgforms, and the tray monitor's
# check: watch_check)
# and what they run with ThreadSanitizer into build-tsan/ (or $VL_BUILD_DIR), and runs them
# there, building and testing $VL_JOBS at a time (all processors unless set).
# Extra arguments go to ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export VL_BUILD_DIR=${VL_BUILD_DIR:-$root/build-tsan}
labels=(ipc capture pv_base pv_startup pv_enrol service_core watch watch_app pv_bulk
        pv_allpacks pv_packdoc pv_packlist pv_wizard pv_zones pv_zonetest pv_cfgtree pv_cfgforms
        watch_check)
jobs=${VL_JOBS:-$(nproc)}
VL_CONFIGURE_ONLY=1 VL_BUILD_TYPE=${VL_BUILD_TYPE:-RelWithDebInfo} \
  bash "$root/scripts/build.sh" -DVL_SANITIZE=thread -DVL_BUILD_BENCH=OFF
cd "$VL_BUILD_DIR"
# The programs those labels need: each gtest program whose cases carry one of them
# (named by its labels file), and every built program a plain test of the labels runs.
targets=$(python3 - "${labels[@]}" <<'PY'
import json, os, pathlib, re, subprocess, sys
labels = set(sys.argv[1:])
names = set()
for f in pathlib.Path(".").rglob("*_labels.cmake"):
    found = re.search(r'LABELS "([^"]*)"', f.read_text())
    if found and labels & set(found.group(1).split(";")):
        names.add(f.name[: -len("_labels.cmake")])
shown = subprocess.run(["ctest", "--show-only=json-v1", "-L", "|".join(sorted(labels))],
                       capture_output=True, text=True, check=True).stdout
known = set(line.split(":")[0] for line in
            subprocess.run(["ninja", "-t", "targets", "all"], capture_output=True, text=True, check=True).stdout.splitlines())
here = os.path.realpath(".")
for test in json.loads(shown).get("tests", []):
    for arg in test.get("command", []):
        path = os.path.realpath(arg)
        if path.startswith(here + "/") and os.path.relpath(path, here) in known:
            names.add(os.path.basename(arg))
print(" ".join(sorted(names)))
PY
)
echo "ThreadSanitizer build of: $targets"
cmake --build . --parallel "$jobs" --target $targets
# A data race fails the test program instead of only being reported.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan-qt.supp ${TSAN_OPTIONS:-}"
ctest --output-on-failure --parallel "$jobs" --timeout 600 -L "$(IFS='|'; echo "${labels[*]}")" "$@"
