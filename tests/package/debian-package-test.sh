#!/bin/bash
# The Debian package: cpack makes it, lintian finds no error in it, and its maintainer scripts,
# run on a copy extracted into a root of its own (DPKG_ROOT) with stand-ins for the system's
# account, ownership, service and print-server commands, set up and take down what they
# should. Usage: debian-package-test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/vl-deb-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

(cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; exit 1; }
deb=$(echo "$work"/out/vellomar_*.deb)
[ -f "$deb" ] || { echo "cpack made no package" >&2; cat "$work/cpack.log" >&2; exit 1; }

# Lintian: no errors (its warnings are known: the backend's mode 0700, systemctl in the scripts).
lintian --no-tag-display-limit "$deb" >"$work/lintian.log" 2>&1 || true
if grep -q '^E: ' "$work/lintian.log"; then
  fail "lintian reports errors: $(grep '^E: ' "$work/lintian.log")"
fi

[ "$(dpkg-deb -f "$deb" Package)" = vellomar ] || fail "the package is not named vellomar"
version=$(sed -n 's/^project(Vellomar VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not the programs' $version"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in cups-daemon cups-filters fonts-dejavu-core libqt6widgets6 libpoppler libcups2; do
  grep -q "$needed" <<<"$depends" || fail "the package does not depend on $needed: $depends"
done

root=$work/root
dpkg-deb -x "$deb" "$root"
control=$work/control
dpkg-deb -e "$deb" "$control"

# Stand-ins: each logs its arguments; there is no account "vellomar" yet and no print server.
stubs=$work/stubs
mkdir -p "$stubs"
for tool in useradd chown systemctl; do
  printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$tool" "$work/calls" >"$stubs/$tool"
done
printf '#!/bin/sh\nexit 2\n' >"$stubs/getent"
printf '#!/bin/sh\necho "scheduler is not running"\n' >"$stubs/lpstat"
chmod 755 "$stubs"/*
script() { DPKG_ROOT=$root PATH=$stubs:$PATH sh "$control/$1" "${@:2}" >"$work/$1.out" 2>&1 || fail "$1 $* failed: $(cat "$work/$1.out")"; }
called() { grep -qF -- "$1" "$work/calls" || fail "no call '$1' (calls: $(tr '\n' ';' <"$work/calls"))"; }
mode() { [ "$(stat -c %a "$1")" = "$2" ] || fail "${1#"$root"} has mode $(stat -c %a "$1"), not $2"; }

system=$root/var/lib/Vellomar
units=$root/etc/systemd/system
: >"$work/calls"
script postinst configure
called "useradd --system --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin vellomar"
called "chown vellomar:vellomar $system"
called "systemctl enable VellomarDB.service Vellomar\\x20Service.service"
mode "$system" 755
mode "$system/Log" 1777
mode "$system/log" 1777
cmp -s "$units/VellomarDB.service" "$root/usr/share/vellomar/units/VellomarDB.service" || fail "VellomarDB.service is not in place"
cmp -s "$units/Vellomar\\x20Service.service" "$root/usr/share/vellomar/units/Vellomar-Service.service" ||
  fail "Vellomar\\x20Service.service is not in place"
grep -q 'queue was skipped' "$work/postinst.out" || fail "the missing print server is not reported: $(cat "$work/postinst.out")"

# With systemd running the services start; an install over the older copy keeps the data.
mkdir -p "$root/run/systemd/system" "$system/db"
echo kept >"$system/db/record"
: >"$work/calls"
script postinst configure 6.6.0.0
called "systemctl daemon-reload"
called "systemctl restart VellomarDB.service Vellomar\\x20Service.service"
[ -f "$system/db/record" ] || fail "installing over an older copy lost the system folder's data"

# Removing stops and disables the services and removes their units, keeping the data.
: >"$work/calls"
script prerm remove
script postrm remove
called "systemctl stop VellomarDB.service Vellomar\\x20Service.service"
called "systemctl disable VellomarDB.service Vellomar\\x20Service.service"
[ ! -e "$units/VellomarDB.service" ] && [ ! -e "$units/Vellomar\\x20Service.service" ] || fail "the units stay after removal"
[ -f "$system/db/record" ] || fail "removing lost the system folder's data"

# Purging removes the data.
script postrm purge
[ ! -e "$system" ] || fail "purging keeps the system folder"

# The same through dpkg itself, in a root of its own: dpkg runs the scripts in their order
# (outside a chroot, with DPKG_ROOT naming the root), on install, reinstall, remove and purge.
dpkgroot=$work/dpkg
mkdir -p "$dpkgroot/var/lib/dpkg/updates" "$dpkgroot/var/lib/dpkg/info"
touch "$dpkgroot/var/lib/dpkg/status" "$dpkgroot/var/lib/dpkg/available"
dpkgdo() {
  PATH=$stubs:$PATH dpkg --root="$dpkgroot" --force-script-chrootless --force-depends --log=/dev/null "$@" \
    >"$work/dpkg.out" 2>&1 || fail "dpkg $*: $(cat "$work/dpkg.out")"
}
dpkgdo -i "$deb"
grep -q 'queue was skipped' "$work/dpkg.out" || fail "dpkg -i: the missing print server is not reported"
[ -f "$dpkgroot/etc/systemd/system/Vellomar\\x20Service.service" ] || fail "dpkg -i: the service's unit is not in place"
echo kept >"$dpkgroot/var/lib/Vellomar/record"
dpkgdo -i "$deb"
dpkgdo -r vellomar
[ -f "$dpkgroot/var/lib/Vellomar/record" ] || fail "dpkg -i again and -r lost the system folder's data"
[ ! -e "$dpkgroot/etc/systemd/system/VellomarDB.service" ] || fail "dpkg -r left the units"
[ ! -e "$dpkgroot/usr/lib/vellomar" ] || fail "dpkg -r left the programs"
dpkgdo -P vellomar
[ ! -e "$dpkgroot/var/lib/Vellomar" ] || fail "dpkg -P kept the system folder"

# The service road of scripts/run.sh on a fresh copy of the package: VLDBServer and VLService
# from lib/vellomar, the capture library and the print processor from there, and a PDF printed
# to the "Vellomar" queue of a private cupsd through the installed backend. Only the data
# folders are given; the job's user passes through the work folder to the installed copy.
if [ "$(id -u)" = 0 ] && [ -x /usr/sbin/cupsd ]; then
  chmod 711 "$work"
  dpkg-deb -x "$deb" "$work/installed"
  if VL_RUN_SERVER=1 VL_RUN_SKIP_BUILD=1 VL_BUILD_DIR=$build VL_RUN_INSTALLED=$work/installed \
    VL_RUN_DATA=$work/road-data timeout 240 bash "$(dirname "$0")/../../scripts/run.sh" </dev/null >"$work/road.log" 2>&1; then
    grep -q "the backend captured it" "$work/road.log" || fail "the installed copy's print was not captured: $(tail -n 20 "$work/road.log")"
  else
    fail "the service road on the installed copy failed: $(tail -n 20 "$work/road.log")"
  fi
else
  echo "skipped the service road on the installed copy (it needs root and cupsd)"
fi

[ "$failures" -eq 0 ] || { echo "$failures failures" >&2; cat "$work/lintian.log" >&2; exit 1; }
echo "package $(basename "$deb"): lintian without errors, maintainer scripts good"
grep '^W: ' "$work/lintian.log" || true
