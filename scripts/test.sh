#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the normal build (the window
# tests under Xvfb), the address/undefined and the thread sanitizer builds of the
# display-free tests, and each fuzz target for about a minute. Every build treats
# warnings as errors.
#
# PLUME_FUZZ_SECONDS=N  runs each fuzz target for N seconds (default 60); 0 skips them.
# PLUME_SANITIZERS=0    skips both sanitizer builds (default 1: run them).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)
fuzz_seconds=${PLUME_FUZZ_SECONDS:-60}
sanitizers=${PLUME_SANITIZERS:-1}

if ! [[ "$fuzz_seconds" =~ ^[0-9]+$ ]]; then
  echo "PLUME_FUZZ_SECONDS must be a whole number of seconds (0 skips fuzzing), not '$fuzz_seconds'"
  exit 2
fi
if [ "$sanitizers" != 0 ] && [ "$sanitizers" != 1 ]; then
  echo "PLUME_SANITIZERS must be 0 or 1, not '$sanitizers'"
  exit 2
fi

bash scripts/setup.sh || { echo "setup failed"; exit 1; }

failed=0
passed_total=0
failed_total=0
wrap=(env)
stage_names=()
stage_results=()
stage_seconds=()
stage_name=""
stage_started=0

# Every stage is timed; the summary at the end lists each one with its result.
stage_begin() {
  stage_name=$1
  stage_started=$SECONDS
  echo "== $stage_name =="
}
stage_end() {
  stage_names+=("$stage_name")
  stage_results+=("$1")
  stage_seconds+=($((SECONDS - stage_started)))
}

# Runs ctest in a build folder and adds its counts to the totals. Returns ctest's status.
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
  return "$status"
}

# Configures and builds a folder; every build the tests make treats warnings as errors,
# and runs each display-free test program as one process per core (the tests labelled
# batched). With PLUME_TARGETS set (names, space-separated), builds only those; with
# PLUME_TARGETS_OF set to a function, only the targets it names given the configured
# folder.
build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DPLUME_WERROR=ON -DPLUME_TEST_SHARDS="$jobs" "$@" >/dev/null || return 1
  local targets=${PLUME_TARGETS:-}
  if [ -n "${PLUME_TARGETS_OF:-}" ]; then
    targets=$("$PLUME_TARGETS_OF" "$dir") || return 1
  fi
  if [ -n "$targets" ]; then
    # shellcheck disable=SC2086
    cmake --build "$dir" -j "$jobs" --target $targets || return 1
  else
    cmake --build "$dir" -j "$jobs" || return 1
  fi
}

# On four cores or more, a sanitizer build's tests soon leave most cores idle (the
# longest test programs are then all that runs), so the next build runs beside them at
# the lowest priority and takes only what they leave. On fewer cores the tests keep
# every core busy, and each build waits for them. The window tests never have a build
# beside them.
overlap=0
[ "$jobs" -ge 4 ] && overlap=1
declare -A background_builds=()

# start_build <folder> <configure options>...: with overlap, starts build in the
# background at the lowest priority (what it prints goes to <folder>/build.log).
start_build() {
  local dir=$1
  [ "$overlap" = 1 ] || return 0
  mkdir -p "$dir"
  ( renice -n 19 -p "$BASHPID" >/dev/null; build "$@" ) >"$dir/build.log" 2>&1 &
  background_builds[$dir]=$!
}

# finish_build <folder> <configure options>...: waits for the folder's build started in
# the background and prints its output, or builds it now.
finish_build() {
  local dir=$1
  local pid=${background_builds[$dir]:-}
  if [ -z "$pid" ]; then
    build "$@"
    return
  fi
  unset "background_builds[$dir]"
  local status=0
  wait "$pid" || status=$?
  cat "$dir/build.log"
  return "$status"
}

# The display-free test programs of a configured build folder, by target name.
core_test_targets() {
  awk -F '\t' '$3 == "core" { n = split($1, p, "/"); printf "%s ", p[n] }' "$1/test_programs.txt"
}

# The fuzz targets of a configured build folder, by target name.
fuzz_targets() {
  awk -F '\t' '$1 != "" { n = split($1, p, "/"); printf "%s ", p[n] }' "$1/fuzzers.txt"
}

# The sanitizer builds keep line tables only: a stack trace still names every file and
# line, and full debug information would double what each file takes to compile. The
# thread sanitizer's build is optimised a little (its tests run several times faster);
# the address sanitizer's is not, since at -O1 it sees the JPEG reader's setjmp clobber
# what the optimiser keeps in registers.
asan_flags=("-DCMAKE_C_FLAGS_DEBUG=-g1" "-DCMAKE_CXX_FLAGS_DEBUG=-g1")
tsan_flags=("-DCMAKE_C_FLAGS_DEBUG=-g1 -O1" "-DCMAKE_CXX_FLAGS_DEBUG=-g1 -O1")
# The first stage's and the fuzz build's code is optimised as released, with line tables
# only as well: what a test or fuzzer prints of a crash names the same files and lines.
release_flags=("-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")

# The fuzz build makes only the fuzz targets and what they link.
fuzz_build=(build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLUME_FUZZ=ON -DPLUME_APP=OFF -DPLUME_TESTS=OFF
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 "${release_flags[@]}")

stage_begin "build (warnings are errors) and every test"
if build build -DCMAKE_BUILD_TYPE=RelWithDebInfo "${release_flags[@]}"; then
  # -noreset: the headless tests open the X clipboard and come and go many at a time; a
  # server that resets whenever its last client leaves can drop a connection being made.
  wrap=(xvfb-run -a -s "-screen 0 1280x1024x24 +extension Composite +extension GLX -noreset")
  # The window tests each start the real program under an X server of their own; a few
  # at a time keeps their timing honest on a loaded machine (a large paste, say, must
  # come through the clipboard within its deadline).
  stage_failed=0
  run_ctest build -L batched || stage_failed=1
  run_ctest build -L window -j 3 || stage_failed=1
  if [ "$stage_failed" -eq 0 ]; then stage_end passed; else stage_end FAILED; fi
else
  echo "build failed"; failed=1; stage_end "FAILED (build)"
fi

# The sanitizer builds run the tests labelled core: the window-free libraries and the
# headless application and platform tests. Those labelled window need a real window
# and run in the first stage only, so the sanitizer builds do not build them.
if [ "$sanitizers" = 0 ]; then
  echo "== sanitizer builds: skipped (PLUME_SANITIZERS=0) =="
else
  # Each builds only the display-free test programs (and what they link), the list the
  # first stage's configuration wrote.
  targets=$(core_test_targets build)
  # Background jobs run on detached threads; the thread sanitizer checks what they
  # share with the UI thread.
  tsan_build=(build-tsan -DCMAKE_BUILD_TYPE=Debug -DPLUME_TSAN=ON -DPLUME_APP=ON -DPLUME_WINDOW_TESTS=OFF
    "${tsan_flags[@]}")
  stage_begin "address and undefined-behaviour sanitizer build, tests labelled core"
  if PLUME_TARGETS=$targets build build-asan -DCMAKE_BUILD_TYPE=Debug -DPLUME_SANITIZE=ON -DPLUME_APP=ON \
       -DPLUME_WINDOW_TESTS=OFF "${asan_flags[@]}"; then
    PLUME_TARGETS=$targets start_build "${tsan_build[@]}"
    wrap=(env ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1)
    if run_ctest build-asan -L batched; then stage_end passed; else stage_end FAILED; fi
  else
    echo "sanitizer build failed"; failed=1; stage_end "FAILED (build)"
  fi

  stage_begin "thread sanitizer build, tests labelled core"
  if PLUME_TARGETS=$targets finish_build "${tsan_build[@]}"; then
    [ "$fuzz_seconds" -eq 0 ] || PLUME_TARGETS_OF=fuzz_targets start_build "${fuzz_build[@]}"
    wrap=(env "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1")
    if run_ctest build-tsan -L batched; then stage_end passed; else stage_end FAILED; fi
  else
    echo "thread sanitizer build failed"; failed=1; stage_end "FAILED (build)"
  fi
fi

if [ "$fuzz_seconds" -eq 0 ]; then
  echo "== fuzz targets: skipped (PLUME_FUZZ_SECONDS=0) =="
else
  stage_begin "fuzz targets (${fuzz_seconds}s each, in parallel)"
  if PLUME_TARGETS_OF=fuzz_targets finish_build "${fuzz_build[@]}"; then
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
    fuzz_failed=0
    for i in "${!pids[@]}"; do
      if wait "${pids[$i]}"; then
        echo "fuzz ${names[$i]}: no crash, leak or hang"
        passed_total=$((passed_total + 1))
      else
        echo "fuzz ${names[$i]}: FAILED"
        tail -n 60 "build-fuzz/${names[$i]}.log"
        failed_total=$((failed_total + 1)); failed=1; fuzz_failed=1
      fi
    done
    if [ "$fuzz_failed" -eq 0 ]; then stage_end passed; else stage_end FAILED; fi
  else
    echo "fuzz build failed"; failed=1; stage_end "FAILED (build)"
  fi
fi

echo
for i in "${!stage_names[@]}"; do
  printf '%6ss  %-8s %s\n' "${stage_seconds[$i]}" "${stage_results[$i]}" "${stage_names[$i]}"
done
printf '%6ss  total\n' "$SECONDS"
echo "all: $passed_total passed, $failed_total failed"
exit $failed
