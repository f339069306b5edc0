#!/bin/sh
# The demo: Kelvora against the simulated instruments of a lab (the sample lab unless told), inside a private
# network that nothing leaves. Builds what is missing; needs no root where the system allows user namespaces,
# otherwise asks for the sudo password once. The program gets a settings folder of its own, removed afterwards,
# whose firmware folder holds a sample file of every kind (tools/make-demo-firmware.py), so a demo never changes
# the user's settings; --keep-config uses the normal one.
#
#   tools/demo.sh [--lab FILE] [--keep-config] [-- COMMAND [ARGS...]]
#       e.g. tools/demo.sh -- xvfb-run -a -s "-screen 0 1280x800x24" build/kelvora
#            tools/demo.sh -- build/src/cli/kelvora-cli scan
#
# In the program, Scan finds the lab's devices on lab0 (10.77.0.1) and lab1 (10.79.0.1).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
lab="$root/tools/simulator/labs/sample-lab.json"
keep_config=""
usage() {
    echo "usage: $0 [--lab FILE] [--keep-config] [-- COMMAND [ARGS...]]" >&2
    exit 2
}
while [ $# -gt 0 ]; do
    case "$1" in
    --lab) [ $# -ge 2 ] || usage; lab=$2; shift 2 ;;
    --keep-config) keep_config=1; shift ;;
    --) shift; break ;;
    *) usage ;;
    esac
done

"$root/tools/install-deps.sh"
[ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Every program the README runs in the demo's network: the window, kelvora-cli and the simulator.
cmake --build "$build" --parallel --target kelvora kelvora-cli kelvora-sim

if [ $# -eq 0 ]; then
    if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
        set -- "$build/kelvora"
    elif [ "$(id -u)" -eq 0 ]; then
        set -- xvfb-run -a "$build/kelvora"
    else
        echo "demo: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); start it from a graphical session" >&2
        exit 2
    fi
fi

if [ -z "$keep_config" ]; then
    demo=$(mktemp -d "${TMPDIR:-/tmp}/kelvora-demo.XXXXXX")
    trap 'rm -rf "$demo"' EXIT
    python3 "$root/tools/make-demo-firmware.py" "$demo/firmware"
    mkdir -p "$demo/config/MIRAvox/Kelvora"
    printf '[update]\nfwDefaultDir=%s\n' "$demo/firmware" >"$demo/config/MIRAvox/Kelvora/kelvoraConfig.ini"
    export XDG_CONFIG_HOME="$demo/config"
    echo "demo: sample firmware files in $demo/firmware (the firmware page's file dialog opens there)"
fi

# Whatever the command is, it runs as the user: in a user namespace of its own, or dropped back from sudo.
network() { "$root/tools/netns-run.sh" --lab "$lab" --sim "$build/tools/simulator/kelvora-sim" "$@"; }
status=0
if [ "$(id -u)" -eq 0 ]; then
    network -- "$@" || status=$?
elif unshare --user --map-root-user --net --mount --pid --fork --mount-proc true 2>/dev/null; then
    echo "demo: private network in a user namespace; no root needed"
    network --user-namespace -- "$@" || status=$?
else
    echo "demo: this system allows no user namespaces; sudo builds the private network, the program runs as $(id -un)"
    sudo --preserve-env=HOME,DISPLAY,WAYLAND_DISPLAY,XAUTHORITY,XDG_RUNTIME_DIR,DBUS_SESSION_BUS_ADDRESS,XDG_CONFIG_HOME \
        "$root/tools/netns-run.sh" --lab "$lab" --sim "$build/tools/simulator/kelvora-sim" -- \
        setpriv --reuid="$(id -u)" --regid="$(id -g)" --init-groups -- "$@" || status=$?
fi
exit "$status"
