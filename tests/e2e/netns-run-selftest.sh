#!/bin/sh
# tools/netns-run.sh itself: the command runs in a namespace of its own with the layout's addresses, its exit
# status comes back, and the namespaces and the simulator are gone afterwards, also after a failure or a TERM.
#   netns-run-selftest.sh NETNS_RUN SIMULATOR LAB
# shellcheck disable=SC2016 # the commands' variables expand inside the network, not here
set -u
run=$1
sim=$2
lab=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/netns-selftest.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
gone() {
    read -r host_ns lab_ns <"$1"
    for ns in "$host_ns" "$lab_ns"; do
        ip netns list | grep -qw "$ns" && fail "namespace $ns left behind"
    done
    return 0
}

# A failing command: its status comes back and everything is torn down.
"$run" --lab "$lab" --sim "$sim" -- sh -c '
    echo "$KELVORA_NETNS_HOST $KELVORA_NETNS_LAB" > "$1/names"
    readlink /proc/self/ns/net > "$1/inner"
    ip -4 -o addr show dev lab0 | grep -q "10.77.0.1/24" || exit 9
    [ -f "$KELVORA_CAPTURE" ] || exit 8
    exit 3' sh "$work" 2>"$work/log1"
status=$?
[ "$status" -eq 3 ] || fail "status $status instead of 3: $(cat "$work/log1")"
[ "$(cat "$work/inner" 2>/dev/null)" != "$(readlink /proc/self/ns/net)" ] || fail "the command ran in our namespace"
gone "$work/names"
grep -q "simulator log" "$work/log1" || fail "no simulator log after a failure"

# TERM while the command runs: the command, the simulator and the namespaces go.
"$run" --lab "$lab" --sim "$sim" -- sh -c '
    echo "$KELVORA_NETNS_HOST $KELVORA_NETNS_LAB" > "$1/names2"; exec sleep 60' sh "$work" 2>/dev/null &
runner=$!
waited=0
while [ ! -s "$work/names2" ] && [ "$waited" -lt 200 ]; do
    sleep 0.05
    waited=$((waited + 1))
done
[ -s "$work/names2" ] || fail "the command did not start"
lab_ns=$(cut -d' ' -f2 "$work/names2")
sim_pids=$(ip netns pids "$lab_ns" 2>/dev/null)
[ -n "$sim_pids" ] || fail "no simulator in $lab_ns"
kill -TERM "$runner"
wait "$runner"
status=$?
[ "$status" -eq 143 ] || fail "status $status after TERM instead of 143"
gone "$work/names2"
for pid in $sim_pids; do
    kill -0 "$pid" 2>/dev/null && fail "simulator $pid still running"
done

# The simulator on its own refuses the machine's namespace (when this runs there, as under ctest).
if [ "$(readlink /proc/self/ns/net)" = "$(readlink /proc/2/ns/net 2>/dev/null)" ]; then
    if "$sim" --lab "$lab" >"$work/alone" 2>&1; then
        fail "the simulator ran in the machine's namespace"
    fi
    grep -q "refusing to run" "$work/alone" || fail "no refusal message: $(cat "$work/alone")"
fi

# No lab, bad lab.
"$run" -- true || fail "a run without a lab failed"
"$run" --lab "$work/missing.json" --sim "$sim" -- true 2>/dev/null
[ $? -eq 2 ] || fail "a missing lab file was not refused with status 2"

[ "$failures" -eq 0 ] && echo "netns-run self-test passed"
[ "$failures" -eq 0 ]
