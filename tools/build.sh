#!/bin/sh
# Configures and builds Kelvora into build/ (or the folder given as $1).
# KELVORA_WERROR=ON makes every warning an error, as in CI.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVORA_WERROR="${KELVORA_WERROR:-OFF}"
cmake --build "$build" --parallel
