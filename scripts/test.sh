#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the normal build (the window
# tests under Xvfb), the sanitizer build of the display-free tests, and each fuzz
# target for about a minute.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)
fuzz_seconds=${PLUME_FUZZ_SECONDS:-60}

bash scripts/setup.sh || { echo "setup failed"; exit 1; }

failed=0
passed_total=0
failed_total=0
wrap=(env)

# Runs ctest in a build folder and adds its counts to the totals.
run_ctest() {
  local dir=$1; shift
  local log
  log=$(mktemp)
  "${wrap[@]}" ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@" 2>&1 | tee "$log"
  local status=${PIPESTATUS[0]}
  local line
  line=$(grep -E "tests passed, [0-9]+ tests? failed out of [0-9]+" "$log" | tail -n 1)
  if [ -n "$line" ]; then
    local nfail ntotal
    nfail=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    ntotal=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
    passed_total=$((passed_total + ntotal - nfail))
    failed_total=$((failed_total + nfail))
  fi
  rm -f "$log"
  [ "$status" -eq 0 ] || failed=1
}

build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null || return 1
  cmake --build "$dir" -j "$jobs" || return 1
}

echo "== build (warnings on) =="
if build build -DCMAKE_BUILD_TYPE=RelWithDebInfo; then
  echo "== tests =="
  wrap=(xvfb-run -a -s "-screen 0 1280x1024x24 +extension Composite +extension GLX")
  run_ctest build
else
  echo "build failed"; failed=1
fi

wrap=(env)
echo "== sanitizer build (address, undefined) of the display-free tests =="
if build build-asan -DCMAKE_BUILD_TYPE=Debug -DPLUME_SANITIZE=ON -DPLUME_APP=OFF; then
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_ctest build-asan -L core
else
  echo "sanitizer build failed"; failed=1
fi

echo "== fuzz targets (${fuzz_seconds}s each) =="
if build build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLUME_FUZZ=ON -DPLUME_APP=OFF -DPLUME_TESTS=OFF \
     -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14; then
  pids=()
  names=()
  while IFS=$'\t' read -r exe corpus; do
    [ -n "$exe" ] || continue
    name=$(basename "$exe")
    work="build-fuzz/corpus/$name"
    mkdir -p "$work"
    seeds=()
    [ -n "$corpus" ] && [ -d "$corpus" ] && seeds=("$corpus")
    ( cd build-fuzz && "$exe" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2560 \
        -print_final_stats=0 "$root/$work" "${seeds[@]}" >"$root/build-fuzz/$name.log" 2>&1 ) &
    pids+=($!)
    names+=("$name")
  done < build-fuzz/fuzzers.txt
  for i in "${!pids[@]}"; do
    if wait "${pids[$i]}"; then
      echo "fuzz ${names[$i]}: no crash, leak or hang"
      passed_total=$((passed_total + 1))
    else
      echo "fuzz ${names[$i]}: FAILED"
      tail -n 60 "build-fuzz/${names[$i]}.log"
      failed_total=$((failed_total + 1)); failed=1
    fi
  done
else
  echo "fuzz build failed"; failed=1
fi

echo
echo "all: $passed_total passed, $failed_total failed"
exit $failed
