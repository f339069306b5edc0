#!/bin/sh
# Starts Kelvora inside the private test network, against the simulated instruments of a lab, for demos and
# screenshots. Scans from the program then find the lab's devices on lab0 (10.77.0.1) and lab1 (10.79.0.1).
#
#   tools/demo-lab.sh                                  build/kelvora on the current display (Xvfb if none)
#   tools/demo-lab.sh [--lab FILE] [--keep-config] [-- COMMAND [ARGS...]]
#       e.g. tools/demo-lab.sh -- xvfb-run -a -s "-screen 0 1280x800x24" build/kelvora
#
# The program gets a settings folder of its own that is removed afterwards, so a demo never changes the
# user's settings; --keep-config uses the normal one. Needs root (see tools/netns-run.sh).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
lab="$root/tools/simulator/labs/sample-lab.json"
keep_config=""
while [ $# -gt 0 ]; do
    case "$1" in
    --lab) [ $# -ge 2 ] || { echo "demo-lab: --lab needs a file" >&2; exit 2; }; lab=$2; shift 2 ;;
    --keep-config) keep_config=1; shift ;;
    --) shift; break ;;
    *) echo "usage: $0 [--lab FILE] [--keep-config] [-- COMMAND [ARGS...]]" >&2; exit 2 ;;
    esac
done

if [ $# -eq 0 ]; then
    [ -x "$root/build/kelvora" ] || { echo "demo-lab: build/kelvora not found; run tools/build.sh" >&2; exit 2; }
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
        set -- xvfb-run -a "$root/build/kelvora"
    else
        set -- "$root/build/kelvora"
    fi
fi

if [ -z "$keep_config" ]; then
    config=$(mktemp -d "${TMPDIR:-/tmp}/kelvora-demo.XXXXXX")
    trap 'rm -rf "$config"' EXIT
    export XDG_CONFIG_HOME="$config"
fi

# Not exec: the trap above removes the demo's settings folder afterwards.
status=0
"$root/tools/netns-run.sh" --lab "$lab" -- "$@" || status=$?
exit "$status"
