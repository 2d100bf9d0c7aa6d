#!/usr/bin/env bash
# Sets up, builds everything and runs every test:
#   0. the tree keeps its clang-format style (scripts/check-format.sh)
#   1. Linux: unit tests, the built VST3 through the host tool and Ardour, the editor under Xvfb
#   2. the unit tests under AddressSanitizer and UndefinedBehaviorSanitizer
#   3. the state and MIDI-learn tests under ThreadSanitizer
#   4. a bounded libFuzzer smoke run of every fuzz target
#   5. Windows: the cross-built module, unit tests and host tool under wine
# KIRVANE_SKIP="format asan tsan fuzz windows" leaves phases out (for quick local runs);
# under CI=true nothing may be left out, so a phase named there fails the run.
set -euo pipefail
source "$(dirname "$0")/common.sh"

skip() { [[ " ${KIRVANE_SKIP:-} " == *" $1 "* ]]; }
timings=()
skipped=()
phase() {
  local name=$1; shift
  if skip "$name"; then
    echo "== $name: skipped (KIRVANE_SKIP)"
    skipped+=("$name")
    return
  fi
  echo "== $name"
  local t0; t0=$(date +%s)
  "$@"
  timings+=("$name $(( $(date +%s) - t0 )) s")
}

linux() {
  # Explicit, since the run command shares the build folder with tests switched off.
  configure_linux -DKIRVANE_BUILD_TESTS=ON -DKIRVANE_BUILD_TOOLS=ON -DKIRVANE_BUILD_BENCH=ON
  cmake --build "$BUILD" -j "$JOBS"
  # The editor needs a display: every test runs under a private X server.
  no_skips xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --test-dir "$BUILD" --output-on-failure --no-tests=error -j "$JOBS" --timeout 900
}

start=$(date +%s)
skip_list=${KIRVANE_SKIP:-}
if ci_run && [ -n "${skip_list// /}" ]; then
  echo "KIRVANE_SKIP=\"$KIRVANE_SKIP\", but a CI run (CI=$CI) must run every phase" >&2
  exit 1
fi
bash "$ROOT/scripts/setup.sh"
export JOBS KIRVANE_JOBS=$JOBS
if ! skip windows; then
  # The Windows dependencies are mostly downloads: fetch and build them while the Linux
  # phases run. The Windows phase asks again and waits on the cache's lock; a failure
  # here shows there.
  bash "$ROOT/scripts/build-mingw-deps.sh" > /dev/null 2>&1 &
  deps_pid=$!
  trap 'kill "$deps_pid" 2> /dev/null || true' EXIT
fi
phase format bash "$ROOT/scripts/check-format.sh"
phase linux linux
phase asan bash "$ROOT/scripts/sanitize-tests.sh"
phase tsan bash "$ROOT/scripts/tsan-tests.sh"
phase fuzz bash "$ROOT/scripts/fuzz-smoke.sh" "${KIRVANE_FUZZ_SECONDS:-20}"
phase windows bash "$ROOT/scripts/build-windows.sh"

echo
printf '%s\n' "${timings[@]}"
echo "all phases: $(( $(date +%s) - start )) s"
echo "phases: ${#timings[@]} passed, 0 failed, ${#skipped[@]} skipped${skipped[*]:+ (${skipped[*]})}"
