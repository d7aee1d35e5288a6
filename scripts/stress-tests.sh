#!/usr/bin/env bash
# Runs the core and window tests of a build under load, to find tests that depend on
# the machine's speed: one busy loop per core keeps every core occupied while ctest
# runs each test up to [rounds] times (default 3) with --repeat until-fail, each in a
# process of its own; then each test program of those labels runs whole, all its tests
# in one process, [rounds] times (as the test command runs the display-free ones),
# which finds tests that depend on what an earlier test of the process left behind.
# Prints the tests that failed in any round; exits 1 when there were any. A tool for
# developers, not a stage of scripts/test.sh.
#
# PLUME_STRESS_BUILD=dir  the build folder to use (default build; it is brought up to
#                         date first, and configured as scripts/test.sh does when missing).
# PLUME_STRESS_LABELS=... the test labels to run, in order (default "core window"; the
#                         sanitizer builds' stage of scripts/test.sh runs only "core").
# PLUME_TEST_TIME_SCALE   stretches every wait of the tests, as in any other run.
set -uo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
build_dir=${PLUME_STRESS_BUILD:-build}
labels=${PLUME_STRESS_LABELS:-core window}
jobs=$(nproc)

if ! [[ "$rounds" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: scripts/stress-tests.sh [rounds]   (rounds: a whole number from 1, default 3)"
  exit 2
fi

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DPLUME_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
fi
if [ ! -f "$build_dir/test_programs.txt" ]; then
  cmake -S . -B "$build_dir" >/dev/null || exit 1  # an older folder: the list of test programs
fi
cmake --build "$build_dir" -j "$jobs" || { echo "build failed"; exit 1; }

# One busy loop per core, stopped (by their own process ids) however the script ends.
loops=()
stop_loops() {
  for pid in "${loops[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${loops[@]}"; do wait "$pid" 2>/dev/null; done
  loops=()
}
trap stop_loops EXIT
trap 'exit 130' INT TERM
for _ in $(seq "$jobs"); do
  ( while :; do :; done ) &
  loops+=($!)
done
echo "== $jobs busy loops running; each test up to $rounds times =="

failed_tests=$(mktemp)
# Runs ctest on one label and adds the tests that failed to the list.
run_label() {
  local label=$1; shift
  echo "== tests labelled $label =="
  xvfb-run -a -s "-screen 0 1280x1024x24 +extension Composite +extension GLX -noreset" \
    ctest --test-dir "$build_dir" -L "$label" --output-on-failure --repeat "until-fail:$rounds" "$@"
  local status=$?
  local log="$build_dir/Testing/Temporary/LastTestsFailed.log"
  if [ "$status" -ne 0 ] && [ -f "$log" ]; then
    sed -E 's/^[0-9]+://' "$log" >>"$failed_tests"
  elif [ "$status" -ne 0 ]; then
    echo "(ctest failed on the $label tests without naming one)" >>"$failed_tests"
  fi
}
# Runs each test program labelled $1 whole, $rounds times, and adds the tests that
# failed (or the program, when it failed without naming one) to the list.
run_programs_whole() {
  local label=$1
  echo "== test programs labelled $label, each whole in one process =="
  case "$build_dir" in
    build-asan) envs=(ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1) ;;
    build-tsan) envs=("TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1") ;;
    *) envs=() ;;
  esac
  local log
  log=$(mktemp)
  while IFS=$'\t' read -r program folder program_label; do
    [ "$program_label" = "$label" ] || continue
    for round in $(seq "$rounds"); do
      if (cd "$folder" && xvfb-run -a -s "-screen 0 1280x1024x24 +extension Composite +extension GLX -noreset" \
            env "${envs[@]}" "$program") >"$log" 2>&1; then
        echo "$(basename "$program") whole, round $round: passed"
      else
        echo "$(basename "$program") whole, round $round: FAILED"
        grep -E '^\[  FAILED  \] [^ ]+\.[^ ]+$' "$log" | sed -E 's/^\[  FAILED  \] /  /' | tee -a "$failed_tests.whole"
        grep -q -E '^\[  FAILED  \] [^ ]+\.[^ ]+$' "$log" || echo "  $(basename "$program") (whole, round $round)" | tee -a "$failed_tests.whole"
        tail -n 40 "$log"
      fi
    done
  done <"$build_dir/test_programs.txt"
  rm -f "$log"
  [ -f "$failed_tests.whole" ] && sed -E 's/^  //; s/$/ (in a whole-program run)/' "$failed_tests.whole" >>"$failed_tests"
  rm -f "$failed_tests.whole"
}

for label in $labels; do
  case "$label" in
    # As in scripts/test.sh: a few window tests at a time, each with an X server of its own.
    window) run_label window -j 3 ;;
    *) run_label "$label" -j "$jobs" ;;
  esac
done
for label in $labels; do
  run_programs_whole "$label"
done
stop_loops

echo
if [ -s "$failed_tests" ]; then
  echo "failed in at least one of $rounds rounds under load:"
  sort -u "$failed_tests" | sed 's/^/  /'
  rm -f "$failed_tests"
  exit 1
fi
rm -f "$failed_tests"
echo "every test labelled $labels passed $rounds times under load"
