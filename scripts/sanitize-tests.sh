#!/usr/bin/env bash
# Builds the unit tests in the clang sanitizer build (build-fuzz: AddressSanitizer and
# UndefinedBehaviorSanitizer on all but JUCE's drawing modules; shared with the fuzz targets)
# and runs them, several executables at a time (KIRVANE_JOBS, default: the cores).
set -euo pipefail
source "$(dirname "$0")/common.sh"

build=$FUZZ_BUILD
# The unit test executables, as CMake registered them (target and file, one per line).
list="$build/unit-test-targets.txt"
build_step && configure_fuzz
[ -s "$list" ] || { echo "no test targets found ($list is empty)" >&2; exit 1; }
if build_step; then
  mapfile -t targets < <(cut -f1 "$list")
  cmake --build "$build" -j "$JOBS" --target "${targets[@]}"
fi
test_step || exit 0

# Whatever test executable of this build ctest would run must be on the list too.
unlisted=$(ctest --test-dir "$build" --show-only=json-v1 | python3 -c '
import json, os, sys
listed = {line.split("\t")[1].strip() for line in open(sys.argv[1]) if "\t" in line}
tests = os.path.join(sys.argv[2], "tests") + os.sep
for test in json.load(sys.stdin).get("tests", []):
    command = test.get("command") or [""]
    if test["name"].endswith("_NOT_BUILT") or (command[0].startswith(tests) and command[0] not in listed):
        print(test["name"], command[0])
' "$list" "$build")
if [ -n "$unlisted" ]; then
  echo "ctest runs executables that are not registered as unit tests (kirvane_register_gtest):" >&2
  echo "$unlisted" >&2
  exit 1
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

logs=$(mktemp -d)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$logs"
}
trap cleanup EXIT

# The editor tests open windows: one private X server for all of them when there is no display.
# Only its abstract socket: a server that picks its own number (-displayfd) and also made the
# socket file would delete another such server's file of that number and answer in its place,
# and the other's clients then hung in their connection (seen with runs side by side).
if [ -z "${DISPLAY:-}" ] && command -v Xvfb > /dev/null; then
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -nolisten unix 3> "$logs/display" 2> /dev/null &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$logs/display" ] && break
    sleep 0.1
  done
  [ -s "$logs/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(head -n1 "$logs/display")"
fi

# Each executable runs whole, in one process (much quicker than a process per test),
# and several run at once; each one's output is shown when it ends.
run_one() {
  local t=$1 exe=$2 status=0
  # A hang fails the phase after 20 minutes instead of running into the job's time limit.
  (cd "$build" && timeout -k 10 1200 "$exe" --gtest_brief=1 < /dev/null > "$logs/$t.log" 2>&1) || status=$?
  [ "$status" -eq 124 ] && echo "$t: still running after 20 minutes, stopped" >> "$logs/$t.log"
  echo "$status" > "$logs/$t.status"
  echo "== $t (exit $status)"
  cat "$logs/$t.log"
}
while IFS=$'\t' read -r t exe; do
  pool_run run_one "$t" "$exe"
done < "$list"
pool_wait

passed=0
failed=0
skipped=0
while IFS=$'\t' read -r t _; do
  case $(cat "$logs/$t.status" 2> /dev/null || echo missing) in
    0) passed=$((passed + 1)) ;;
    77) skipped=$((skipped + 1)) ;; # some tests skipped (never under CI=true, where that fails)
    *) failed=$((failed + 1)); echo "failed: $t" ;;
  esac
done < "$list"
# One word and a colon before the counts: the closing line CI reads.
echo "sanitized: $passed passed, $failed failed, $skipped with skipped tests"
[ "$failed" -eq 0 ]
