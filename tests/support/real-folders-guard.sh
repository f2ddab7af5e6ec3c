#!/usr/bin/env bash
# The tests' guard of the real system and per-user folders: every test runs with scratch
# folders of its own (VL_PROGRAMDATA, VL_LOCALAPPDATA), so nothing may appear or change
# in the real ones while the tests run. "start STAMP" notes the time before the first
# test; "check STAMP" after the last one fails with the files written since then (their
# names say which program wrote them: a log file is named after its program).
set -euo pipefail
action=$1
stamp=$2
# The folders a program uses when no scratch folder is set.
real=(/var/lib/Vellomar "${XDG_DATA_HOME:-${HOME:-/nonexistent}/.local/share}/Vellomar")
case $action in
  start)
    mkdir -p "$(dirname "$stamp")"
    : >"$stamp"
    ;;
  check)
    written=()
    for folder in "${real[@]}"; do
      if [ -d "$folder" ]; then
        while IFS= read -r file; do written+=("$file"); done < <(find "$folder" -newer "$stamp" 2>/dev/null)
      fi
    done
    if [ ${#written[@]} -gt 0 ]; then
      echo "A test wrote into the real folders instead of its scratch folders:" >&2
      printf '  %s\n' "${written[@]}" >&2
      echo "(A program run by hand, or another test run, on this machine at the same time would do the same.)" >&2
      exit 1
    fi
    ;;
  *)
    echo "usage: $0 start|check STAMP" >&2
    exit 2
    ;;
esac
