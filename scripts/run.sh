#!/usr/bin/env bash
# Installs what is missing, builds the program and opens a board (the default board
# unless a folder is given). The program runs in the caller's working directory, so a
# relative folder is taken from there and shown in the title as typed.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
bash "$repo/scripts/setup.sh"
cmake -S "$repo" -B "$repo/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$repo/build" -j "$(nproc)" --target plumedeck
exec "$repo/build/src/app/plumedeck" "$@"
