#!/bin/sh
# Remakes docs/screenshot.png: the main window after a scan of the simulated sample lab, inside a private
# network, on a virtual X display. Also leaves light and dark variants in the folder given as $1 (default
# build/screenshots). Needs root (private network namespaces) and xvfb-run; builds what is missing.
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
    HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home" \
        "$root/tools/netns-run.sh" --lab "$root/tools/simulator/labs/sample-lab.json" \
        --sim "$build/tools/simulator/kelvora-sim" -- \
        xvfb-run -a -s "-screen 0 1280x720x24" "$build/tools/screenshot/kelvora_screenshot" "$@" --scan
}

shot "$out/light.png"
shot "$out/dark.png" --dark
shot "$out/filter-dark.png" --dark --filter
shot "$out/firmware.png" --firmware
cp "$out/light.png" "$root/docs/screenshot.png"
echo "docs/screenshot.png and $out/{light,dark,filter-dark,firmware}.png"
