#!/usr/bin/env bash
# Builds the state tests (host state, A/B compare, MIDI learn and their concurrency
# stress tests) with ThreadSanitizer in build-tsan and runs them. Any report fails the
# run. The only suppressions allowed are for races inside JUCE itself, each explained
# in tests/state/tsan.supp. CC/CXX choose the compiler (default: the system's gcc/g++);
# KIRVANE_JOBS the build parallelism (default: the cores).
set -euo pipefail

source "$(dirname "$0")/common.sh"
root=$ROOT
build="${KIRVANE_TSAN_BUILD_DIR:-$root/build-tsan}"

if build_step; then
  # Optimised like the shipped code, with line tables for the reports.
  # shellcheck disable=SC2046
  cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DKIRVANE_SANITIZE=thread \
    -DKIRVANE_BUILD_TOOLS=OFF \
    -DKIRVANE_BUILD_BENCH=OFF \
    -DKIRVANE_BUILD_TESTS=ON \
    $(launcher_args)
  cmake --build "$build" -j "$JOBS" --target state_tests
fi
test_step || exit 0

# Quoted: the sanitizers split their options at spaces, and the checkout path may have one.
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:history_size=4}:suppressions=\"$root/tests/state/tsan.supp\""

exe=$(find "$build" -type f -name state_tests -perm -u+x | head -n 1)
# The stress tests interleave differently on every run: run them a few times.
(cd "$build" && "$exe" --gtest_brief=1)
(cd "$build" && "$exe" --gtest_brief=1 --gtest_filter='Concurrency.*' --gtest_repeat="${KIRVANE_TSAN_REPEAT:-5}")
echo "ThreadSanitizer: state tests passed with no report"
