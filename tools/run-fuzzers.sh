#!/bin/sh
# Builds the libFuzzer targets with clang (ASan + UBSan) in build-fuzz and runs each for the given number of
# seconds, two at a time. Usage: tools/run-fuzzers.sh [seconds] [target...]
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-600}
[ $# -gt 0 ] && shift
targets=${*:-"fuzz_binary_reply fuzz_json_reply fuzz_bridge_reply fuzz_reply_line fuzz_parsehex fuzz_srecord_scan fuzz_install_progress"}
build=build-fuzz

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVORA_FUZZ=ON \
    -DKELVORA_BUILD_TESTS=OFF -DKELVORA_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" >/dev/null
# shellcheck disable=SC2086
ninja -C "$build" -j2 $targets

mkdir -p "$build/logs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen

run() {
    target=$1
    # New inputs go to a working copy; the committed seeds stay small.
    work="$build/corpus/$target"
    mkdir -p "$work" "$build/artifacts/$target"
    "$build/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 -rss_limit_mb=2048 -timeout=10 \
        -artifact_prefix="$build/artifacts/$target/" "$work" "fuzz/corpus/$target" >"$build/logs/$target.log" 2>&1
    echo "$target: $(grep -E '^stat::number_of_executed_units' "$build/logs/$target.log" | tr -s ' ')"
}

failed=0
set -- $targets
while [ $# -gt 0 ]; do
    first=$1
    shift
    if [ $# -gt 0 ]; then
        second=$1
        shift
        run "$first" &
        pid=$!
        run "$second" || failed=1
        wait "$pid" || failed=1
    else
        run "$first" || failed=1
    fi
done
[ "$failed" -eq 0 ] && echo "No finding." || echo "A target failed: see $build/logs and $build/artifacts."
exit "$failed"
