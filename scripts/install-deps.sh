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
  python3 zip unzip sqlite3 libxml2-utils openssl socat curl coreutils iproute2 tinyproxy strace util-linux
  libuemf-dev emf2svg fonts-dejavu-core fonts-liberation2 librsvg2-bin poppler-utils
  xvfb x11-utils imagemagick
  clang libclang-rt-14-dev
  libcommons-cli-java
  systemd
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  sudo=sudo
else
  sudo=
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
