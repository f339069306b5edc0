#!/bin/sh
# Remakes docs/screenshot.png and docs/screenshot-dark.png: the main window after a scan of the simulated sample
# lab, inside a private network, on a virtual 1280 x 720 display, in the light and the dark theme. Also leaves in
# the folder given as $1 (default build/screenshots) the device page, the configuration page, the table dialog
# with a refused cell and the settings dialog with a refused range, each light and dark, at 1280 x 720 (the
# dialogs at their own size) and at the minimum size. Needs root (private network namespaces) and xvfb-run;
# builds what is missing.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-"$root/build/screenshots"}
build="$root/build"
[ -d "$build" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
ninja -C "$build" -j2 kelvora_screenshot kelvora-sim
mkdir -p "$out" "$root/docs"

# A home and configuration folder of its own: the real ones are never read or written.
home=$(mktemp -d "${TMPDIR:-/tmp}/kelvora-shot.XXXXXX")
trap 'rm -rf "$home"' EXIT

shot() {
    rm -rf "$home/config"
    HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home" \
        "$root/tools/netns-run.sh" --lab "$root/tools/simulator/labs/sample-lab.json" \
        --sim "$build/tools/simulator/kelvora-sim" -- \
        xvfb-run -a -s "-screen 0 1280x720x24" "$build/tools/screenshot/kelvora_screenshot" "$@" --scan
}

for theme in light dark; do
    dark=""
    [ "$theme" = dark ] && dark="--dark"
    for size in "" "-min"; do
        minimum=""
        [ -n "$size" ] && minimum="--minimum"
        # shellcheck disable=SC2086 # the empty options vanish on purpose
        {
            shot "$out/device-$theme$size.png" $dark $minimum
            shot "$out/config-$theme$size.png" $dark $minimum --config
            shot "$out/table-$theme$size.png" $dark $minimum --netw-table --refused
            shot "$out/settings-$theme$size.png" $dark $minimum --settings --refused
        }
    done
done
shot "$out/filter-dark.png" --dark --filter
shot "$out/firmware.png" --firmware
cp "$out/device-light.png" "$root/docs/screenshot.png"
cp "$out/device-dark.png" "$root/docs/screenshot-dark.png"
echo "docs/screenshot.png, docs/screenshot-dark.png and the pictures in $out"
