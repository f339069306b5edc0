#!/bin/sh
# Remakes every picture of the README in docs/, each in the light and the dark theme (NAME.png, NAME-dark.png;
# the main window is screenshot.png, which the AppStream metainfo names too): the window plays each scene of
# tools/screenshot against the simulated sample lab inside a private network, on a virtual 1280 x 720 display,
# with a home folder of its own (/home/engineer, a temporary file system only it sees) holding the demo's sample
# firmware. The real home, settings and keyring are never used.
#
#   tools/make-screenshot.sh [--layout DIR]
#
# --layout DIR also leaves in DIR the main, configuration, firmware, table and settings pictures at the window's
# minimum size, for looking at the layout. Needs root (private network namespaces) and xvfb-run; builds what is
# missing. Takes a little over a minute (the DSP scenes, which wait for the simulated erase, run beside the others).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
home=/home/engineer

# Inside the private network: a home of its own on a fresh file system, then the scene.
if [ "${1:-}" = "--in-private-home" ]; then
    shift
    # Only ever in a mount namespace that unshare made for it: the file system must not hide the caller's /home.
    own=$(readlink /proc/self/ns/mnt)
    caller=$(readlink "/proc/$PPID/ns/mnt" || true)
    if [ -z "$own" ] || [ -z "$caller" ] || [ "$own" = "$caller" ]; then
        echo "make-screenshot: --in-private-home runs only under unshare --mount, as the script starts it" >&2
        exit 2
    fi
    mount -t tmpfs -o mode=0755 kelvora-shot /home
    mkdir -p "$home/.config" "$home/Kelvora/bin" && mkdir -m 0700 "$home/.run"
    python3 "$root/tools/make-demo-firmware.py" "$home/firmware" >/dev/null
    program="$build/tools/screenshot/kelvora_screenshot"
    if [ "$1" = update ]; then
        # The installer's layout: the maintenance tool two folders above the program, here one that has news.
        cp "$program" "$home/Kelvora/bin/"
        program="$home/Kelvora/bin/kelvora_screenshot"
        cat >"$home/maintenancetool" <<'TOOL'
#!/bin/sh
echo '<updates><update name="Kelvora" version="2.4.0" size="41943040"/></updates>'
TOOL
        chmod 755 "$home/maintenancetool"
    fi
    exec env -u DBUS_SESSION_BUS_ADDRESS HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/.run" \
        xvfb-run -a -s "-screen 0 1280x720x24" "$program" "$@" --firmware "$home/firmware"
fi

layout=""
case "${1:-}" in
--layout) [ $# -eq 2 ] || { echo "usage: $0 [--layout DIR]" >&2; exit 2; }; layout=$2 ;;
"") ;;
*) echo "usage: $0 [--layout DIR]" >&2; exit 2 ;;
esac

[ -d "$build" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --parallel 2 --target kelvora_screenshot kelvora-sim
mkdir -p "$root/docs"

shot() { # SCENE OUTPUT [OPTIONS...]
    "$root/tools/netns-run.sh" --lab "$root/tools/simulator/labs/sample-lab.json" \
        --sim "$build/tools/simulator/kelvora-sim" -- \
        unshare --mount "$root/tools/make-screenshot.sh" --in-private-home "$@"
}

picture() { # SCENE [--dark]
    scene=$1
    shift
    name=$scene
    [ "$scene" = main ] && name=screenshot
    shot "$scene" "$root/docs/$name${1:+-dark}.png" "$@"
}

# The DSP scenes wait over a minute for the bridge's erase: they run beside the others, each in its own network.
picture dsp & light_dsp=$!
picture dsp --dark & dark_dsp=$!
for scene in main list config table firmware manual failed settings interfaces theme update about; do
    picture "$scene"
    picture "$scene" --dark
done
wait "$light_dsp"
wait "$dark_dsp"

if [ -n "$layout" ]; then
    mkdir -p "$layout"
    for scene in main config firmware table settings; do
        shot "$scene" "$layout/$scene-min.png" --minimum
        shot "$scene" "$layout/$scene-min-dark.png" --minimum --dark
    done
fi
echo "the README's pictures are in docs/${layout:+, the layout pictures in $layout}"
