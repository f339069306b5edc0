#!/bin/sh
# Installs the Debian package on a fresh Debian 12 root file system (debootstrap, minbase) with apt, starts the
# installed window program there on the offscreen platform the way the desktop menu starts it, then removes the
# package and checks that none of its files is left. Needs root and the Debian mirror; not part of CI.
#   tools/package-test.sh [--mirror URL] [--keep] [PACKAGE.deb]
# Without a package it builds one with tools/package-check.sh. --keep leaves the root file system in place.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
mirror=http://deb.debian.org/debian
keep=""
deb=""
while [ $# -gt 0 ]; do
    case "$1" in
    --mirror) [ $# -ge 2 ] || { echo "package-test: --mirror needs a URL" >&2; exit 2; }; mirror=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -*) echo "usage: $0 [--mirror URL] [--keep] [PACKAGE.deb]" >&2; exit 2 ;;
    *) deb=$(cd "$(dirname "$1")" && pwd)/$(basename "$1"); shift ;;
    esac
done
if [ "$(id -u)" -ne 0 ]; then
    exec sudo "$0" ${keep:+--keep} --mirror "$mirror" ${deb:+"$deb"}
fi

command -v debootstrap >/dev/null 2>&1 ||
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap
if [ -z "$deb" ]; then
    "$root/tools/package-check.sh"
    deb=$(ls "$root"/build-deb/package/kelvora_*.deb)
fi
# The probe that reports the first paint and quits through File -> Quit, as the suite's install test uses it.
"$root/tools/build.sh" "$root/build" >/dev/null
probe="$root/build/tests/install/plugins/generic/libkelvora_startprobe.so"
[ -f "$probe" ] || { echo "package-test: $probe was not built" >&2; exit 2; }

work=$(mktemp -d /var/tmp/kelvora-package-test.XXXXXX)
target="$work/rootfs"
cleanup() {
    for mount in "$target/proc" "$target/dev/pts" "$target/dev"; do
        mountpoint -q "$mount" 2>/dev/null && umount -l "$mount"
    done
    if [ -n "$keep" ]; then echo "package-test: left $target"; else rm -rf "$work"; fi
}
trap cleanup EXIT
failures=0
fail() {
    echo "package-test: FAIL: $*" >&2
    failures=$((failures + 1))
}
in_root() { chroot "$target" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

echo "package-test: debootstrap bookworm from $mirror"
debootstrap --variant=minbase bookworm "$target" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -n 30 "$work/debootstrap.log" >&2; exit 2; }
mount -t proc proc "$target/proc"
mount --bind /dev "$target/dev"
mount --bind /dev/pts "$target/dev/pts"
cp "$deb" "$target/tmp/"
package="/tmp/$(basename "$deb")"
find_files() { in_root find / -xdev \( -path /proc -o -path /dev -o -path /tmp -o -path /var/cache -o -path /var/log \
    -o -path /var/lib/apt/lists \) -prune -o -print | sort; }
find_files >"$work/before"
in_root dpkg-query -W -f='${binary:Package}\n' | sort >"$work/packages-before"

echo "package-test: apt install $(basename "$deb")"
in_root apt-get install -y -q "$package" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; exit 1; }
grep -E '^(Setting up|Processing triggers)' "$work/install.log" | tail -n 5
[ "$(in_root dpkg-query -W -f='${Status}' kelvora)" = "install ok installed" ] || fail "kelvora is not installed"

# Started by name from PATH, as the desktop entry's Exec line has it, with a home and runtime folder of its own.
exec_line=$(sed -n 's/^Exec=//p' "$target/usr/share/applications/com.qix_instruments.Kelvora.desktop")
mkdir -p "$target/tmp/probe/generic" "$target/tmp/home"
mkdir -m 700 "$target/tmp/runtime"
cp "$probe" "$target/tmp/probe/generic/"
in_root env HOME=/tmp/home XDG_RUNTIME_DIR=/tmp/runtime QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH=/tmp/probe \
    timeout -k 5 60 $exec_line -plugin kelvorastartprobe >"$work/window.log" 2>&1 || fail "the window program failed"
sed 's/^/    /' "$work/window.log"
grep -q '^kelvora-startprobe: OK' "$work/window.log" || fail "the window did not come up with its resources"
[ -x "$target/usr/bin/kelvora-cli" ] || fail "kelvora-cli is not installed"
in_root env QT_QPA_PLATFORM=no-such-platform kelvora-cli --version || fail "kelvora-cli --version failed"

echo "package-test: apt remove kelvora"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' >"$work/package-files"
in_root apt-get remove -y -q kelvora >"$work/remove.log" 2>&1 || { cat "$work/remove.log" >&2; exit 1; }
in_root dpkg-query -W -f='${Status}' kelvora 2>/dev/null | grep -q 'installed' &&
    fail "dpkg still knows kelvora: $(in_root dpkg-query -W -f='${Status}' kelvora)"
while read -r file; do
    [ ! -e "$target$file" ] || fail "$file is left after the removal"
done <"$work/package-files"
in_root apt-get autoremove -y -q --purge >"$work/autoremove.log" 2>&1 || { cat "$work/autoremove.log" >&2; exit 1; }
find_files >"$work/after"
diff "$work/before" "$work/after" | grep '^>' | grep -i -e kelvora -e qix_instruments &&
    fail "paths of kelvora are left after the removal"
# What the dependencies pulled in and the base system recommends or suggests stays; apt keeps it on purpose.
in_root dpkg-query -W -f='${binary:Package}\n' | sort >"$work/packages-after"
kept=$(comm -13 "$work/packages-before" "$work/packages-after" | tr '\n' ' ')
[ -z "$kept" ] || echo "package-test: kept by apt's autoremove (recommended or suggested by the base system): $kept"

if [ "$failures" -ne 0 ]; then
    echo "package-test: $failures failures" >&2
    exit 1
fi
echo "package-test: $(basename "$deb") installs, starts and removes cleanly on a fresh Debian 12"
