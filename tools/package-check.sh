#!/bin/sh
# Builds the Debian package the way a release is built (Debian's hardening flags, no tests) and checks it:
# computed dependencies (dpkg -I), the desktop entry (desktop-file-validate), the metainfo (appstreamcli) and
# lintian, which must report no error. Installs the tools it needs.
#   tools/package-check.sh [BUILD_DIR]      default build-deb/; the package is left in BUILD_DIR/package/
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build-deb"}
app_id=com.qix_instruments.Kelvora

"$root/tools/install-deps.sh"
missing=""
for p in lintian dpkg-dev desktop-file-utils appstream; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    # shellcheck disable=SC2086
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
fi

# A build of its own: Debian's flags and no tests, so a developer's build folder is never packaged by mistake.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None -DKELVORA_BUILD_TESTS=OFF -DKELVORA_BUILD_BENCH=OFF \
    -DKELVORA_WERROR="${KELVORA_WERROR:-OFF}" -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags"
cmake --build "$build" --parallel --target kelvora kelvora-cli kelvora_compressed_files

rm -rf "$build/package"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$build/package"
deb=$(ls "$build"/package/kelvora_*.deb)
echo
dpkg -I "$deb"

status=0
contents="$build/package/contents"
rm -rf "$contents"
dpkg-deb -x "$deb" "$contents"
desktop-file-validate "$contents/usr/share/applications/$app_id.desktop" || status=1
# --no-net: this machine reaches no web site; the screenshot addresses are checked where it does.
appstreamcli validate --no-net "$contents/usr/share/metainfo/$app_id.metainfo.xml" || status=1
echo
echo "lintian:"
lintian --info --display-info --pedantic "$deb" || status=1
rm -rf "$contents"
[ "$status" -eq 0 ] && echo "package-check: $deb passed" || echo "package-check: $deb FAILED" >&2
exit "$status"
