#!/usr/bin/env bash
# Installs what is missing, builds the program and opens a board (the default board
# unless a folder is given). The program runs in the caller's working directory, so a
# relative folder is taken from there and shown in the title as typed.
#
# A second launch does no more than it must: the package check runs again only when
# the setup script changed since it last succeeded, CMake is configured only once
# (the build re-runs it by itself when a CMake file changes), and an up-to-date
# program is neither rebuilt nor relinked.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build="$repo/build"
setup_stamp="$build/.setup.sh.done"
if ! cmp -s "$repo/scripts/setup.sh" "$setup_stamp"; then
  bash "$repo/scripts/setup.sh"
  mkdir -p "$build"
  cp "$repo/scripts/setup.sh" "$setup_stamp"
fi
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target plumedeck
exec "$build/src/app/plumedeck" "$@"
