#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs each of them. Every comparison
# prints its absolute figures and then a line "ratio <name> <ours/baseline>".
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLUME_BENCH=ON -DPLUME_TESTS=OFF >/dev/null
cmake --build build-bench -j "$(nproc)"
while read -r exe; do
  [ -n "$exe" ] || continue
  echo "== $(basename "$exe") =="
  "$exe" --benchmark_color=false "$@"
done < build-bench/benches.txt
