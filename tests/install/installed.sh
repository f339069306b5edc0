#!/bin/sh
# The programs as installed by `cmake --install`, run from the installed tree.
#   installed.sh install CMAKE BUILD PREFIX          a fresh install of BUILD into PREFIX
#   installed.sh metadata PREFIX VERSION CHANGELOG   desktop entry, metainfo and icons valid and fitting together
#   installed.sh window PREFIX PROBE_PLUGINS         the window comes up offscreen, finds its resources, quits cleanly
#   installed.sh cli PREFIX VERSION                  kelvora-cli --version
#   installed.sh cli-scan PREFIX LAB                 kelvora-cli scan finds every device of LAB (private network only)
#   installed.sh units PREFIX                        the example systemd units pass systemd-analyze verify
#   installed.sh package CPACK BUILD                 cpack -G DEB builds a package with computed dependencies
set -u

app_id=com.qix_instruments.Kelvora
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
finish() {
    [ "$failures" -eq 0 ] || exit 1
    echo "$1"
    exit 0
}
work=$(mktemp -d "${TMPDIR:-/tmp}/kelvora-installed.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT

# A home, settings folder and runtime folder of the test's own: the user's settings are never read or written.
private_session() {
    mkdir -p "$work/home" "$work/config"
    mkdir -m 700 "$work/runtime"
    export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
    unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
}

# png_size FILE: the width and height from the PNG header
png_size() {
    od -An -tu1 -j16 -N8 "$1" |
        awk '{ printf "%dx%d", (($1 * 256 + $2) * 256 + $3) * 256 + $4, (($5 * 256 + $6) * 256 + $7) * 256 + $8 }'
}

mode=${1:-}
[ $# -gt 0 ] && shift
case "$mode" in
install)
    cmake=$1 build=$2 prefix=$3
    rm -rf "$prefix"
    "$cmake" --install "$build" --prefix "$prefix" >"$work/log" 2>&1 || { cat "$work/log" >&2; exit 1; }
    [ -x "$prefix/bin/kelvora" ] || fail "no $prefix/bin/kelvora"
    finish "installed into $prefix"
    ;;

metadata)
    prefix=$1 version=$2 changelog=$3
    desktop="$prefix/share/applications/$app_id.desktop"
    metainfo="$prefix/share/metainfo/$app_id.metainfo.xml"
    desktop-file-validate "$desktop" || fail "desktop-file-validate $desktop"
    # --no-net: the screenshot addresses are not reachable from here.
    appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate $metainfo"

    exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
    [ -x "$prefix/bin/$exec_name" ] || fail "the desktop entry starts \"$exec_name\", which is not installed"
    icon=$(sed -n 's/^Icon=//p' "$desktop")
    [ "$icon" = "$app_id" ] || fail "the desktop entry's icon is \"$icon\", not $app_id"
    grep -q "<id>$app_id</id>" "$metainfo" || fail "the metainfo's id is not $app_id"
    grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
        fail "the metainfo does not launch $app_id.desktop"
    for binary in $(sed -n 's:.*<binary>\(.*\)</binary>.*:\1:p' "$metainfo"); do
        [ -x "$prefix/bin/$binary" ] || fail "the metainfo provides $binary, which is not installed"
    done

    # The newest release is this version, dated as in the changelog the program shows.
    release=$(grep -m 1 -o '<release version="[^"]*" date="[^"]*"' "$metainfo")
    [ "$release" = "<release version=\"$version\" date=\"$(sed -n "s/^## \[$version\] - //p" "$changelog")\"" ] ||
        fail "the metainfo's newest release ($release) is not $version with the changelog's date"

    for size in 16 22 24 32 48 64 128 256 512; do
        png="$prefix/share/icons/hicolor/${size}x$size/apps/$app_id.png"
        if [ ! -f "$png" ]; then
            fail "no icon $png"
        elif [ "$(png_size "$png")" != "${size}x$size" ]; then
            fail "$png is $(png_size "$png"), not ${size}x$size"
        fi
    done
    [ -f "$prefix/share/icons/hicolor/scalable/apps/$app_id.svg" ] || fail "no scalable icon"
    for page in kelvora kelvora-cli; do
        gzip -t "$prefix/share/man/man1/$page.1.gz" 2>/dev/null || fail "no compressed manual page for $page"
    done
    finish "desktop entry, metainfo, icons and manual pages fit together"
    ;;

window)
    prefix=$1 plugins=$2
    private_session
    # The probe quits through File -> Quit after the first paint; the time limit only catches a hang.
    QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH="$plugins" \
        timeout -k 5 60 "$prefix/bin/kelvora" -plugin kelvorastartprobe >"$work/out" 2>&1
    status=$?
    cat "$work/out"
    [ "$status" -eq 0 ] || fail "the window program ended with status $status"
    grep -q '^kelvora-startprobe: OK' "$work/out" || fail "the window did not come up with its resources"
    # Anything else it prints is a fault (a missing resource, a thread left running, a sanitizer report), except
    # what the offscreen platform itself says.
    unexpected=$(grep -v -e '^kelvora-startprobe: OK' -e '^This plugin does not support propagateSizeHints()$' \
        "$work/out")
    [ -z "$unexpected" ] || fail "unexpected output: $unexpected"
    [ -s "$work/config/MIRAvox/Kelvora/kelvoraConfig.ini" ] || fail "the settings file was not written on quitting"
    finish "the installed window program came up and quit cleanly"
    ;;

cli)
    prefix=$1 version=$2
    private_session
    out=$("$prefix/bin/kelvora-cli" --version 2>"$work/err") || fail "kelvora-cli --version failed: $(cat "$work/err")"
    case "$out" in *"$version"*) ;; *) fail "kelvora-cli --version printed \"$out\", not the version $version" ;; esac
    finish "kelvora-cli $version runs from the installed tree"
    ;;

units)
    prefix=$1
    examples="$prefix/share/doc/kelvora/examples"
    command -v systemd-analyze >/dev/null || { echo "systemd-analyze is not installed: skipped"; exit 77; }
    service="$examples/kelvora-metrics.service"
    grep -q "^ExecStart=$prefix/bin/kelvora-cli scan --format prometheus --output " "$service" ||
        fail "$service does not start the installed kelvora-cli"
    # The units' Documentation= names the installed manual page.
    MANPATH="$prefix/share/man" systemd-analyze verify "$service" "$examples/kelvora-metrics.timer" \
        >"$work/log" 2>&1 || fail "systemd-analyze verify: $(cat "$work/log")"
    finish "the example units verify"
    ;;

cli-scan)
    prefix=$1 lab=$2
    private_session
    "$prefix/bin/kelvora-cli" scan --format json >"$work/out" 2>"$work/err" ||
        fail "kelvora-cli scan failed: $(cat "$work/err")"
    for mac in $(grep -o '"mac": *"[^"]*"' "$lab" | sed 's/.*"\([^"]*\)"$/\1/'); do
        grep -qi "\"$mac\"" "$work/out" || fail "the scan did not list $mac"
    done
    finish "the installed kelvora-cli found every device of $(basename "$lab")"
    ;;

package)
    cpack=$1 build=$2
    (cd "$work" && "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work") >"$work/log" 2>&1 ||
        { cat "$work/log" >&2; exit 1; }
    deb=$(ls "$work"/kelvora_*.deb 2>/dev/null | head -n 1)
    [ -n "$deb" ] || { cat "$work/log" >&2; fail "no package built"; finish ""; }
    dpkg-deb -I "$deb"
    depends=$(dpkg-deb -f "$deb" Depends)
    # Computed by dpkg-shlibdeps from the libraries the programs link, with their versions.
    for library in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6; do
        echo "$depends" | awk -F', ' -v library="$library" \
            '{ for (i = 1; i <= NF; i++) if (index($i, library " (>= ") == 1) found = 1 } END { exit !found }' ||
            fail "Depends has no versioned $library: $depends"
    done
    dpkg-deb -c "$deb" | awk '{ print $6 }' >"$work/files"
    for file in ./usr/bin/kelvora "./usr/share/applications/$app_id.desktop" \
        "./usr/share/metainfo/$app_id.metainfo.xml" "./usr/share/icons/hicolor/48x48/apps/$app_id.png" \
        ./usr/share/man/man1/kelvora.1.gz ./usr/share/doc/kelvora/copyright ./usr/share/doc/kelvora/changelog.gz
    do
        grep -qxF "$file" "$work/files" || fail "the package lacks $file"
    done
    finish "$(basename "$deb") built with Depends: $depends"
    ;;

*)
    echo "usage: $0 install|metadata|window|cli|cli-scan|package ..." >&2
    exit 2
    ;;
esac
