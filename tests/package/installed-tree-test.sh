#!/bin/bash
# The installed tree: `cmake --install` into a temporary DESTDIR puts every deliverable in its
# place, every program and library finds its libraries inside the tree through its run path,
# the desktop entries are valid and the units carry what the services' own install switch
# writes. Usage: installed-tree-test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/vl-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
root=$work/root
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

DESTDIR=$root cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 || {
  cat "$work/install.log" >&2
  exit 1
}
usr=$root/usr
lib=$usr/lib/vellomar

# Every deliverable in its place.
expected=(
  bin/VLPreview bin/VLDbAdmin
  lib/vellomar/VLDBServer lib/vellomar/VLService lib/vellomar/VLStarter lib/vellomar/vl_cups_queue
  lib/vellomar/vl_session_agent lib/vellomar/vl_docevent
  lib/vellomar/libVLShared.so.6 lib/vellomar/libVLService.so.6 lib/vellomar/libVLDB.so.6 lib/vellomar/libVLBIDLL.so
  lib/vellomar/VLAPINT.DLL lib/vellomar/VLPrnProc.so lib/vellomar/VLPrnRndDrv.so
  lib/cups/backend/vellomar lib/cups/filter/vellomar-texttopdf
  share/ppd/vellomar/vellomar.ppd
  share/applications/vlpreview.desktop share/icons/hicolor/256x256/apps/vlpreview.png
  share/vellomar/units/VellomarDB.service share/vellomar/units/Vellomar-Service.service
)
for file in "${expected[@]}"; do
  [ -e "$usr/$file" ] || fail "$file is not installed"
done
[ "$(readlink "$lib/VLAPINT.DLL")" = libVLBIDLL.so ] || fail "VLAPINT.DLL does not name the capture library"
[ "$(stat -c %a "$usr/lib/cups/backend/vellomar")" = 700 ] || fail "the backend is not mode 0700"

# Run paths: relative to the file, and every library of ours resolves inside the tree.
while IFS= read -r -d '' file; do
  head -c 4 "$file" | grep -q $'\x7fELF' || continue
  runpath=$(readelf -d "$file" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  case "$runpath" in
    '$ORIGIN'*) ;;
    *) fail "${file#"$root"} has the run path '$runpath'" ;;
  esac
  deps=$(env -u LD_LIBRARY_PATH ldd "$file" 2>&1) || fail "ldd ${file#"$root"}: $deps"
  if grep -q "not found" <<<"$deps"; then
    fail "${file#"$root"} misses libraries: $(grep 'not found' <<<"$deps" | tr -s ' \t' ' ')"
  fi
  while read -r name path; do
    path=$(realpath -m "$path")
    [[ "$path" == "$lib/"* ]] || fail "${file#"$root"} takes $name from $path, not from the tree"
  done < <(awk '$1 ~ /^libVL/ && $2 == "=>" {print $1, $3}' <<<"$deps")
done < <(find "$usr" -type f -print0)

for entry in "$usr"/share/applications/*.desktop; do
  desktop-file-validate "$entry" || fail "${entry#"$root"} is not a valid desktop entry"
done

# The services' own install switch, run from the tree, writes the units the tree carries (with
# the tree's program path). The stand-in systemctl keeps each unit it is asked to enable: the
# service's install goes on to the print queue, which has no print server here and fails.
fake=$work/systemctl
mkdir -p "$work/units" "$work/enabled" "$work/programdata" "$work/localappdata"
cat >"$fake" <<FAKE
#!/bin/sh
[ "\$1" = enable ] && cp "$work/units/\$2" "$work/enabled/\$2"
exit 0
FAKE
chmod 755 "$fake"
for program in VLDBServer VLService; do
  VL_SYSTEMCTL=$fake VL_SYSTEMD_UNIT_DIR=$work/units VL_PROGRAMDATA=$work/programdata \
    VL_LOCALAPPDATA=$work/localappdata CUPS_SERVERBIN=$work/no-print-server NOTIFY_SOCKET= \
    "$lib/$program" I "$(id -un)" >"$work/$program.log" 2>&1 || true
done
for pair in VellomarDB.service:VellomarDB.service 'Vellomar\x20Service.service:Vellomar-Service.service'; do
  unit=${pair%%:*}
  if [ ! -f "$work/enabled/$unit" ]; then
    fail "the install switch wrote no $unit: $(cat "$work"/*.log)"
    continue
  fi
  sed -e "s|^User=.*|User=vellomar|" -e "s|\"$root|\"|" "$work/enabled/$unit" >"$work/switch.unit"
  diff -u "$usr/share/vellomar/units/${pair#*:}" "$work/switch.unit" || fail "the installed $unit differs from the install switch's"
done

[ "$failures" -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
echo "installed tree: ${#expected[@]} deliverables in place, run paths and entries good"
