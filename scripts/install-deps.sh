#!/usr/bin/env bash
# Installs every Debian 12 package the build and the tests need. Idempotent: packages
# already present are left alone, and the package lists are refreshed only when
# something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  libboost1.81-all-dev libicu-dev libjansson-dev libcurl4-openssl-dev libproxy-dev
  libssl-dev zlib1g-dev libminizip-dev libtinyxml-dev libsqlite3-dev
  qt6-base-dev libfontconfig-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-aiosmtpd zip unzip sqlite3 libxml2-utils openssl socat curl coreutils iproute2 tinyproxy strace util-linux
  libuemf-dev emf2svg fonts-dejavu-core fonts-liberation2 librsvg2-bin poppler-utils libfreetype-dev
  xvfb x11-utils imagemagick
  # tests only: a small window manager under Xvfb, so real-window screenshots show title bars
  openbox
  # tests only: real-window checks press keys and pick menu items
  xdotool
  # tests only: an X11 notification area under Xvfb for the tray monitor's icon
  trayer
  clang libclang-rt-14-dev
  libcommons-cli-java
  systemd
  faketime
  cups-daemon cups-client libcups2-dev libcairo2-dev qpdf
  libpoppler-private-dev
  # CUPS's filter chain: every document of a job, page ranges, number-up, PostScript
  cups-filters
  # documents made at test time: groff letters, ghostscript's PDFs, cairo text, scans
  groff
  ghostscript
  pango1.0-tools
  img2pdf
  # tests only: the desktop entries of the installed tree are checked
  desktop-file-utils
  # tests only: the Debian package is checked
  lintian
  # tests only: the oracle of the extraction expression tests (multi-line, dot-all matching)
  python3-regex
  # tests only: a narrow face whose first fontconfig match is a Type 1 file (word gaps, font lookup)
  fonts-urw-base35
)

# The PDF interpreter is written against poppler's private OutputDev interface, which
# changes between poppler releases: only this release is known to fit.
popplerRelease=22.12

checkPopplerRelease() {
  local version
  version=$(dpkg-query -W -f='${Version}' libpoppler-private-dev 2>/dev/null || true)
  case "$version" in
    "$popplerRelease".*) ;;
    *)
      echo "libpoppler-private-dev $popplerRelease is needed (found '${version:-none}'): the PDF interpreter" >&2
      echo "in printer/platform/pdf is written for that release's OutputDev." >&2
      exit 1
      ;;
  esac
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  checkPopplerRelease
  exit 0
fi

echo "Installing ${#missing[@]} missing Debian packages: ${missing[*]}"
rootHint() {
  echo "Installing needs root rights. Run as root, then run this script again:" >&2
  echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
}
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  rootHint
fi
export DEBIAN_FRONTEND=noninteractive
# A first install downloads several hundred megabytes: apt's own progress lines show
# that it advances (-q drops only the spinner, which garbles a log).
# Through sudo, a refusal (no sudo rights) also ends with the command to run as root.
asRoot() {
  "${sudo[@]}" "$@" && return 0
  if [ ${#sudo[@]} -gt 0 ]; then rootHint; fi
  exit 1
}
asRoot apt-get update -q
asRoot apt-get install -y -q --no-install-recommends "${missing[@]}"
checkPopplerRelease
echo "Installed the missing packages."
