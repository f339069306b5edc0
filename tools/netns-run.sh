#!/bin/sh
# Runs a command inside a private network made of two network namespaces, with the instrument simulator
# answering for a lab on the far side; everything is torn down afterwards, also when the command fails.
#
#   tools/netns-run.sh [--lab FILE] [--sim PROGRAM] [--verbose] [--ready-timeout SECONDS] [--user-namespace]
#                      -- COMMAND [ARGS...]
#
# Layout. "host" namespace (COMMAND runs here):
#   lab0  10.77.0.1/24        veth to the lab's up0
#   lab1  10.79.0.1/24        veth to the lab's up1
#   default route via 10.77.0.254 (so 255.255.255.255 is routable and 10.78.0.0/24 is reached by routing)
# "lab" namespace (the simulator runs here and answers for every device address of the lab file):
#   up0      10.77.0.254/24 + the lab's 10.77.0.x addresses as /32
#   up1      10.79.0.254/24 + the lab's 10.79.0.x addresses
#   routed0  10.78.0.254/24 + the lab's 10.78.0.x addresses: a separate link, outside the host's broadcast domain
#   default route via 10.77.0.1
# COMMAND gets KELVORA_NETNS_HOST, KELVORA_NETNS_LAB and (with --lab) KELVORA_LAB, the lab file's absolute path, and
# KELVORA_CAPTURE, the file in which the simulator writes every datagram that reaches the lab on UDP 30718/30719
# (one line each: monotonic time, lab interface, source, destination, bytes in hex; gone after the run), and
# KELVORA_BRIDGE_STATE, the folder where the serial bridges write their settings, pins and DSP flash images,
# KELVORA_IMAGES, the folder in which the simulated devices keep the firmware they received, and
# KELVORA_SETTINGS_RECORD, the file in which they record their network settings and every change they took (both
# gone after the run).
# Needs root (ip netns). With --user-namespace an unprivileged user needs none where the system allows user
# namespaces: everything then runs inside a user, mount, network and PID namespace of its own (unshare), where the
# user counts as root; COMMAND too, so it sees its files as owned by root and reaches the user's display only
# through its socket file, not through an abstract socket. Exit status: COMMAND's, or 2 when the network or the
# simulator cannot be set up.
# shellcheck disable=SC2317 # cleanup and its helper run from the EXIT trap
set -u

root=$(cd "$(dirname "$0")/.." && pwd)
lab=""
sim=""
verbose=""
ready_timeout=20

say() { [ -n "$verbose" ] && echo "netns-run: $*" >&2; return 0; }
die() {
    echo "netns-run: $*" >&2
    exit 2
}
usage() {
    die "usage: $0 [--lab FILE] [--sim PROGRAM] [--verbose] [--ready-timeout SECONDS] [--user-namespace] -- COMMAND..."
}

asks_for_user_namespace() {
    for argument in "$@"; do
        case "$argument" in
        --) return 1 ;;
        --user-namespace) return 0 ;;
        esac
    done
    return 1
}

if [ "$(id -u)" -ne 0 ]; then
    if asks_for_user_namespace "$@"; then
        command -v unshare >/dev/null 2>&1 || die "unshare (util-linux) not found"
        # --kill-child: whatever ends unshare ends everything inside.
        exec unshare --user --map-root-user --net --mount --pid --fork --mount-proc --kill-child \
            env KELVORA_NETNS_USERNS=1 "$0" "$@"
    fi
    # Users with sudo: the test script has asked for the password once already.
    command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null && exec sudo -n -E "$0" "$@"
    die "needs root to create network namespaces (or --user-namespace)"
fi
while [ $# -gt 0 ]; do
    case "$1" in
    --lab) [ $# -ge 2 ] || usage; lab=$2; shift 2 ;;
    --sim) [ $# -ge 2 ] || usage; sim=$2; shift 2 ;;
    --verbose) verbose=1; shift ;;
    --ready-timeout) [ $# -ge 2 ] || usage; ready_timeout=$2; shift 2 ;;
    --user-namespace) shift ;;
    --) shift; break ;;
    *) usage ;;
    esac
done
[ $# -gt 0 ] || usage

command -v ip >/dev/null 2>&1 || die "ip (iproute2) not found"
if [ -n "$lab" ]; then
    [ -r "$lab" ] || die "cannot read the lab file $lab"
    lab=$(cd "$(dirname "$lab")" && pwd)/$(basename "$lab")
    [ -n "$sim" ] || sim="$root/build/tools/simulator/kelvora-sim"
    [ -x "$sim" ] || die "simulator $sim not found; build it first (ninja -C build kelvora-sim)"
fi

# Unique per invocation: ctest runs the end-to-end tests in parallel.
host_ns="kvhost-$$"
lab_ns="kvlab-$$"
made_ns=""
sim_pid=""
cmd_pid=""
tmp=$(mktemp -d "${TMPDIR:-/tmp}/netns-run.XXXXXX") || die "cannot create a temporary folder"

# Ends what is still running inside our own namespaces (the command's leftovers, e.g. an X server), by PID.
stop_namespace_processes() {
    pids=$(ip netns pids "$1" 2>/dev/null)
    [ -n "$pids" ] || return 0
    # shellcheck disable=SC2086
    kill -TERM $pids 2>/dev/null
    sleep 0.3
    pids=$(ip netns pids "$1" 2>/dev/null)
    # shellcheck disable=SC2086
    [ -z "$pids" ] || kill -KILL $pids 2>/dev/null
}

cleanup() {
    trap - EXIT INT TERM HUP
    if [ -n "$cmd_pid" ] && kill -0 "$cmd_pid" 2>/dev/null; then
        kill -TERM "$cmd_pid" 2>/dev/null
        wait "$cmd_pid" 2>/dev/null
    fi
    if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
        kill -TERM "$sim_pid" 2>/dev/null
        wait "$sim_pid" 2>/dev/null
    fi
    for ns in $made_ns; do
        stop_namespace_processes "$ns"
        ip netns del "$ns" 2>/dev/null || echo "netns-run: could not delete namespace $ns" >&2
    done
    # Never into the real /run: a private /run that did not get moved into place is detached first.
    mountpoint -q "$tmp/run" 2>/dev/null && umount -n -l "$tmp/run"
    rm -rf --one-file-system "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

must() { "$@" || die "network setup failed at: $*"; }

# Inside a user namespace, /run belongs to the real root: ip netns keeps its names in /run/netns, so this mount
# namespace gets a /run of its own that still holds every folder of the real one (the user's runtime folder with
# its display and session bus sockets among them).
if [ -n "${KELVORA_NETNS_USERNS:-}" ]; then
    unset KELVORA_NETNS_USERNS
    mkdir "$tmp/run" && mount -n -t tmpfs -o mode=755 tmpfs "$tmp/run" || die "cannot mount a private /run"
    for folder in /run/*; do
        name=${folder#/run/}
        [ -d "$folder" ] && [ ! -L "$folder" ] && [ "$name" != netns ] || continue
        mkdir "$tmp/run/$name" && mount -n --rbind "$folder" "$tmp/run/$name" || die "cannot keep $folder"
    done
    # Moved, not bound: nothing of the real /run stays below $tmp, which the clean-up removes.
    mount -n --move "$tmp/run" /run || die "cannot mount a private /run"
fi

# The command must never run in the machine's own namespace: no namespace, no command.
for ns in "$host_ns" "$lab_ns"; do
    ip netns add "$ns" || die "cannot create network namespace $ns; refusing to run the command"
    made_ns="$made_ns $ns"
done
say "namespaces $host_ns (host side) and $lab_ns (lab side)"

for ns in "$host_ns" "$lab_ns"; do
    # IPv6 would only add router solicitations and its own addresses to the picture.
    ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1 \
        >/dev/null 2>&1
    must ip -n "$ns" link set lo up
done

# Created inside the namespaces: no link ever exists in the machine's own namespace.
must ip -n "$host_ns" link add lab0 type veth peer name up0 netns "$lab_ns"
must ip -n "$host_ns" link add lab1 type veth peer name up1 netns "$lab_ns"
must ip -n "$lab_ns" link add routed0 type veth peer name routed0-end

must ip -n "$host_ns" addr add 10.77.0.1/24 broadcast 10.77.0.255 dev lab0
must ip -n "$host_ns" addr add 10.79.0.1/24 broadcast 10.79.0.255 dev lab1
must ip -n "$lab_ns" addr add 10.77.0.254/24 broadcast 10.77.0.255 dev up0
must ip -n "$lab_ns" addr add 10.79.0.254/24 broadcast 10.79.0.255 dev up1
must ip -n "$lab_ns" addr add 10.78.0.254/24 broadcast 10.78.0.255 dev routed0
for link in lab0 lab1; do must ip -n "$host_ns" link set "$link" up; done
for link in up0 up1 routed0 routed0-end; do must ip -n "$lab_ns" link set "$link" up; done
must ip -n "$host_ns" route add default via 10.77.0.254 dev lab0
must ip -n "$lab_ns" route add default via 10.77.0.1 dev up0

export KELVORA_NETNS_HOST="$host_ns"
export KELVORA_NETNS_LAB="$lab_ns"

if [ -n "$lab" ]; then
    export KELVORA_LAB="$lab"
    addresses=$("$sim" --lab "$lab" --list-addresses) || die "the lab file $lab is not usable"
    : >"$tmp/addresses"
    for address in $addresses; do
        case "$address" in
        10.77.0.1 | 10.79.0.1 | *.254 | *.255 | *.0) die "lab address $address is reserved by the network layout" ;;
        10.77.0.*) link=up0 ;;
        10.79.0.*) link=up1 ;;
        10.78.0.*) link=routed0 ;;
        *) die "lab address $address is outside 10.77.0.0/24, 10.78.0.0/24 and 10.79.0.0/24" ;;
        esac
        echo "addr add $address/32 dev $link" >>"$tmp/addresses"
    done
    must ip -n "$lab_ns" -batch "$tmp/addresses"

    # Started directly (ip netns exec execs the program), so that $! is the simulator itself. Its log (it logs at
    # most a few answers of each request, whatever the size of the lab) is shown when the command fails, or always
    # with --verbose.
    mkdir "$tmp/bridge-state" || die "cannot create the bridge state folder"
    ip netns exec "$lab_ns" "$sim" --lab "$lab" --ready-file "$tmp/ready" --capture "$tmp/capture" \
        --images "$tmp/images" --bridge-state-dir "$tmp/bridge-state" --settings-record "$tmp/settings.json" \
        --verbose >"$tmp/sim.log" 2>&1 &
    sim_pid=$!
    waited=0
    while [ ! -e "$tmp/ready" ]; do
        if ! kill -0 "$sim_pid" 2>/dev/null; then
            cat "$tmp/sim.log" >&2
            die "the simulator stopped before it was ready"
        fi
        if [ "$waited" -ge $((ready_timeout * 20)) ]; then
            cat "$tmp/sim.log" >&2
            die "the simulator was not ready after $ready_timeout s"
        fi
        sleep 0.05
        waited=$((waited + 1))
    done
    say "simulator ready ($(head -n 1 "$tmp/sim.log"))"
    # The filesystem is shared between the namespaces: the command reads the capture where the simulator writes it.
    export KELVORA_CAPTURE="$tmp/capture"
    export KELVORA_BRIDGE_STATE="$tmp/bridge-state"
    export KELVORA_IMAGES="$tmp/images"
    export KELVORA_SETTINGS_RECORD="$tmp/settings.json"
fi

# In the background so that a signal reaches the traps at once; stdin stays the caller's; $! is the command.
exec 3<&0
ip netns exec "$host_ns" "$@" <&3 3<&- &
cmd_pid=$!
wait "$cmd_pid"
status=$?
cmd_pid=""

if [ -n "$sim_pid" ] && { [ "$status" -ne 0 ] || [ -n "$verbose" ]; }; then
    echo "netns-run: simulator log:" >&2
    sed 's/^/    /' "$tmp/sim.log" >&2
fi
if [ -n "$sim_pid" ] && ! kill -0 "$sim_pid" 2>/dev/null; then
    echo "netns-run: the simulator ended during the command" >&2
    [ "$status" -ne 0 ] || status=2
fi
exit "$status"
