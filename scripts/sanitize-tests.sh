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

# The unit test executables: every target that ctest knows of.
targets=$(cmake --build "$build" --target help | sed -n 's/^\([A-Za-z0-9_]*_tests\): .*/\1/p' | sort -u)
[ -n "$targets" ] || { echo "no test targets found" >&2; exit 1; }
# shellcheck disable=SC2086
cmake --build "$build" -j "$jobs" --target $targets

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# Each executable runs whole, in one process: much quicker than a process per test.
passed=0
failed=0
for t in $targets; do
  exe=$(find "$build" -type f -name "$t" -perm -u+x | head -n 1)
  echo "== $t"
  if (cd "$build" && "$exe" --gtest_brief=1); then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
done
# One word and a colon before the counts: the closing line CI reads.
echo "sanitized: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
