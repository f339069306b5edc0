#!/bin/sh
# tools/netns-run.sh --user-namespace, as the demo uses it for a user without root: the private network and the
# simulator come up inside namespaces of the user's own, the command runs there, its status comes back, and
# neither the machine's /run nor a temporary folder is touched or left behind. Run as root, it runs the launcher
# as nobody. Skipped (77) where the system allows that user no user namespaces.
#   netns-run-userns-selftest.sh NETNS_RUN SIMULATOR LAB
# shellcheck disable=SC2016 # the command's variables expand inside the network, not here
set -u
run=$1
sim=$2
lab=$3
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

as_user() {
    if [ "$(id -u)" -eq 0 ]; then
        setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env env TMPDIR=/tmp "$@"
    else
        env TMPDIR=/tmp "$@"
    fi
}
user=$(as_user id -un)
if ! as_user unshare --user --map-root-user --net --mount --pid --fork --mount-proc true 2>/dev/null; then
    echo "user namespaces are not available to $user here; skipped"
    exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/netns-userns-selftest.XXXXXX")
chmod 777 "$work"
trap 'rm -rf "$work"' EXIT
ls -A /run >"$work/run-before"
ls -d /tmp/netns-run.* 2>/dev/null | sort >"$work/tmp-before"

as_user "$run" --user-namespace --lab "$lab" --sim "$sim" -- sh -c '
    readlink /proc/self/ns/net > "$1/inner"
    ip -4 -o addr show dev lab0 | grep -q "10.77.0.1/24" || exit 9
    [ -f "$KELVORA_CAPTURE" ] || exit 8
    [ -n "$(ls -A /run)" ] || exit 7
    exit 3' sh "$work" 2>"$work/log"
status=$?
[ "$status" -eq 3 ] || fail "status $status instead of 3: $(cat "$work/log")"
[ -s "$work/inner" ] && [ "$(cat "$work/inner")" != "$(readlink /proc/self/ns/net)" ] ||
    fail "the command did not run in a namespace of its own"

ls -A /run >"$work/run-after"
cmp -s "$work/run-before" "$work/run-after" || fail "/run changed: $(diff "$work/run-before" "$work/run-after")"
ls -d /tmp/netns-run.* 2>/dev/null | sort >"$work/tmp-after"
left=$(comm -13 "$work/tmp-before" "$work/tmp-after" | xargs -r stat -c '%U %n' | grep "^$user " || true)
[ -z "$left" ] || fail "left behind: $left"

[ "$failures" -eq 0 ] || exit 1
echo "netns-run --user-namespace self-test passed as $user"
