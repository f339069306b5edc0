#!/bin/sh
# Builds Kelvora with sanitizers and runs the tests in that build.
#   tools/sanitize.sh [ctest arguments...]           AddressSanitizer + UndefinedBehaviorSanitizer, build-asan/
#   tools/sanitize.sh --thread [ctest arguments...]  ThreadSanitizer, build-tsan/
# CC/CXX choose the compiler; gcc by default. KELVORA_WERROR=ON makes every warning an error, as in CI.
# A sanitizer report ends its process and is written to build-*/sanitizer-reports instead of the test's output;
# the script prints every report at the end and fails when there is one, also from a process whose exit status no
# test looks at, and then exits with status 3 (ctest's own failures exit 8).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = "--thread" ]; then
    shift
    build="$root/build-tsan"
    flags="-fsanitize=thread -fno-omit-frame-pointer"
    link="-fsanitize=thread"
else
    build="$root/build-asan"
    flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
    link="-fsanitize=address,undefined"
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVORA_BUILD_BENCH=OFF \
    -DKELVORA_WERROR="${KELVORA_WERROR:-OFF}" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$link" \
    -DCMAKE_SHARED_LINKER_FLAGS="$link" -DCMAKE_MODULE_LINKER_FLAGS="$link"
cmake --build "$build" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

reports="$build/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
cd "$build"
# die_after_fork=0: the update check starts its tool with QProcess from a process that already has threads.
status=0
ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}:log_path=$reports/asan" \
UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}:log_path=$reports/ubsan" \
TSAN_OPTIONS="${TSAN_OPTIONS:-suppressions=$root/tools/sanitizers/tsan.supp:halt_on_error=1:die_after_fork=0}:log_path=$reports/tsan" \
    ctest --output-on-failure "$@" || status=$?

if [ -n "$(ls -A "$reports")" ]; then
    for report in "$reports"/*; do
        echo "sanitize: report $report" >&2
        cat "$report" >&2
    done
    echo "sanitize: sanitizer reports were written; failing" >&2
    status=3
fi
exit "$status"
