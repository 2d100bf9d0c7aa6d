#!/usr/bin/env bash
# Builds the unit tests with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan and runs them. CC/CXX choose the compiler (default: the system's gcc/g++);
# JOBS the build parallelism (default: the number of cores).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KIRVANE_ASAN_BUILD_DIR:-$root/build-asan}"
jobs="${JOBS:-$(nproc)}"
launcher=()
if command -v ccache > /dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Relative paths, so each test target's copy of the JUCE modules hits the cache.
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
fi

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DKIRVANE_SANITIZE=address,undefined \
  -DKIRVANE_BUILD_TOOLS=OFF \
  -DKIRVANE_BUILD_TESTS=ON \
  "${launcher[@]}"

# The unit test executables, as CMake registered them (target and file, one per line).
list="$build/unit-test-targets.txt"
[ -s "$list" ] || { echo "no test targets found ($list is empty)" >&2; exit 1; }
mapfile -t targets < <(cut -f1 "$list")
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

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

# The editor tests open windows: give them a private X server when there is no display.
xvfb=()
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run > /dev/null; then
  xvfb=(xvfb-run -a -s "-screen 0 1280x1024x24")
fi

# Each executable runs whole, in one process: much quicker than a process per test.
passed=0
failed=0
skipped=0
while IFS=$'\t' read -r t exe; do
  echo "== $t"
  status=0
  (cd "$build" && "${xvfb[@]}" "$exe" --gtest_brief=1 < /dev/null) || status=$?
  case $status in
    0) passed=$((passed + 1)) ;;
    77) skipped=$((skipped + 1)) ;; # some tests skipped (never under CI=true, where that fails)
    *) failed=$((failed + 1)) ;;
  esac
done < "$list"
# One word and a colon before the counts: the closing line CI reads.
echo "sanitized: $passed passed, $failed failed, $skipped with skipped tests"
[ "$failed" -eq 0 ]
