#!/bin/sh
# Installs what is missing, builds Kelvora and runs the whole test suite.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install-deps.sh"
"$root/tools/build.sh" "$root/build"
# The end-to-end tests build private networks, which needs root; ask for the password once, up front.
if [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null 2>&1; then
    sudo -v
fi
cd "$root/build"
ctest --output-on-failure --parallel "$(nproc)" "$@"
