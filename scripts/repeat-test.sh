#!/usr/bin/env bash
# Runs one test alone, again and again, in each build folder present (build, build-asan,
# build-tsan), and prints how often it failed: a flaky test is measured before and
# after its mend. A tool for developers, not a stage of scripts/test.sh.
#
#   scripts/repeat-test.sh Suite.Name [runs]   (runs: default 30)
#
# NAME is a GoogleTest name or filter (Suite.Name, Suite.*). Each run is a process of
# its own in the test's own folder, under one X server for the whole series, with the
# sanitizers' options as scripts/test.sh sets them. The output of the first failed run
# of each folder is printed; all of them stay in a folder named at the end.
# PLUME_TEST_TIME_SCALE stretches every wait of the tests, as in any other run.
set -uo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: scripts/repeat-test.sh Suite.Name [runs]   (runs: a whole number from 1, default 30)"
  exit 2
}
[ $# -ge 1 ] && [ $# -le 2 ] || usage
name=$1
runs=${2:-30}
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || usage

logs=$(mktemp -d)
status=0
found_any=0
for dir in build build-asan build-tsan; do
  list="$dir/test_programs.txt"
  [ -f "$list" ] || continue
  # The program that holds the test: the one whose list under the filter is not empty.
  exe="" workdir=""
  while IFS=$'\t' read -r program folder _label; do
    [ -x "$program" ] || continue
    if "$program" --gtest_list_tests --gtest_filter="$name" 2>/dev/null | grep -q '^  '; then
      exe=$program workdir=$folder
      break
    fi
  done <"$list"
  if [ -z "$exe" ]; then
    echo "$dir: no test program holds $name (is the folder built?)"
    continue
  fi
  found_any=1
  case "$dir" in
    build-asan) envs=(ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1) ;;
    build-tsan) envs=("TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1") ;;
    *) envs=() ;;
  esac
  out="$logs/$dir"
  mkdir -p "$out"
  # One X server for the series: the display-free tests open the clipboard, and each
  # window test starts a server of its own besides.
  failures=$(xvfb-run -a -s "-screen 0 1280x1024x24 +extension Composite +extension GLX -noreset" \
    env "${envs[@]}" bash -c '
      exe=$1 workdir=$2 name=$3 runs=$4 out=$5 failed=0
      cd "$workdir" || exit 1
      for i in $(seq "$runs"); do
        if ! "$exe" --gtest_filter="$name" >"$out/run-$i.log" 2>&1; then
          failed=$((failed + 1))
        else
          rm -f "$out/run-$i.log"
        fi
      done
      echo "$failed"' _ "$exe" "$workdir" "$name" "$runs" "$out")
  failures=${failures:-$runs}
  printf '%s: %s failed %s of %s runs (%s%%)\n' "$dir" "$name" "$failures" "$runs" $((100 * failures / runs))
  if [ "$failures" -ne 0 ]; then
    status=1
    first=$(ls "$out"/run-*.log 2>/dev/null | sort -t- -k2 -n | head -n 1)
    if [ -n "$first" ]; then
      echo "---- $dir: the first failed run ($(basename "$first")), its last 40 lines ----"
      tail -n 40 "$first"
      echo "----"
    fi
  fi
done

if [ "$found_any" -eq 0 ]; then
  echo "no build folder holds $name: build one first (bash scripts/test.sh, or cmake --build build)"
  rm -rf "$logs"
  exit 2
fi
if [ "$status" -eq 0 ]; then
  rm -rf "$logs"
else
  echo "the failed runs' output: $logs"
fi
exit "$status"
