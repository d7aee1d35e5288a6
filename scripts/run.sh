#!/usr/bin/env bash
# Installs what is missing, builds the program and opens a board (the default board
# unless a folder is given).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target plumedeck
exec build/src/app/plumedeck "$@"
