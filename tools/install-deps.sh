#!/bin/sh
# Installs the Debian 12 packages that building, running and testing Kelvora need (prometheus for promtool, which
# checks the metrics kelvora-cli writes).
set -eu

packages="cmake ninja-build g++ clang libclang-rt-14-dev clang-format pkg-config \
qt6-base-dev qt6-base-dev-tools qt6-l10n-tools libgl-dev qtkeychain-qt6-dev \
libgtest-dev libbenchmark-dev iproute2 srecord python3-intelhex xvfb xauth librsvg2-bin \
fonts-dejavu-core libxkbcommon-x11-0 libxcb-cursor0 desktop-file-utils appstream dpkg-dev file prometheus"

missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    sudo=""
else
    sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
# shellcheck disable=SC2086
$sudo apt-get install -y -q --no-install-recommends $missing
