#!/bin/sh
# Builds Kelvora with sanitizers and runs the tests in that build.
#   tools/sanitize.sh [ctest arguments...]           AddressSanitizer + UndefinedBehaviorSanitizer, build-asan/
#   tools/sanitize.sh --thread [ctest arguments...]  ThreadSanitizer, build-tsan/
# CC/CXX choose the compiler; gcc by default.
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
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$link"
ninja -C "$build" -j2
cd "$build"
# die_after_fork=0: the update check starts its tool with QProcess from a process that already has threads.
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1} \
UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
TSAN_OPTIONS=${TSAN_OPTIONS:-suppressions=$root/tools/sanitizers/tsan.supp:halt_on_error=1:die_after_fork=0} \
    ctest --output-on-failure "$@"
