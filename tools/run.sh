#!/bin/sh
# Installs what is missing, builds Kelvora and starts it.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install-deps.sh"
"$root/tools/build.sh" "$root/build"
exec "$root/build/kelvora" "$@"
