#!/usr/bin/env bash
# Sets up, builds everything and runs every test:
#   0. the tree keeps its clang-format style (scripts/check-format.sh)
#   1. Linux: unit tests, the built VST3 through the host tool and Ardour, the editor under Xvfb
#   2. Windows: the cross-built module, unit tests and host tool under wine
#   3. the unit tests under AddressSanitizer and UndefinedBehaviorSanitizer
#   4. a bounded libFuzzer smoke run of every fuzz target
#   5. pluginval (../shared/validators) at strictness 10 on the Linux bundle
#   6. the state and MIDI-learn tests under ThreadSanitizer
# The phases test in this order, each once its build is done. The builds run one after
# another in the background at the lowest priority: much of a test run is waiting (wine,
# the window checks), and the next phase's build takes the cores it leaves. The longest
# waits (the Linux and Windows window checks) come first, beside the most building.
# KIRVANE_SKIP="format pluginval asan tsan fuzz windows" leaves phases out (for quick local
# runs); under CI=true nothing may be left out, so a phase named there fails the run. A
# clone without ../shared/validators leaves pluginval out, except under CI=true.
set -euo pipefail
source "$(dirname "$0")/common.sh"

build_linux() {
  # Explicit, since the run command shares the build folder with tests switched off.
  configure_linux -DKIRVANE_BUILD_TESTS=ON -DKIRVANE_BUILD_TOOLS=ON -DKIRVANE_BUILD_BENCH=ON &&
    cmake --build "$BUILD" -j "$JOBS"
}
# The unit tests and the fuzz targets share the clang sanitizer build.
build_fuzz() {
  KIRVANE_STEP=build bash "$ROOT/scripts/sanitize-tests.sh" &&
    KIRVANE_STEP=build bash "$ROOT/scripts/fuzz-smoke.sh"
}
build_windows() { KIRVANE_STEP=build bash "$ROOT/scripts/build-windows.sh"; }
build_tsan() { KIRVANE_STEP=build bash "$ROOT/scripts/tsan-tests.sh"; }
build_pluginval() { KIRVANE_STEP=build bash "$ROOT/scripts/pluginval.sh"; }

# The builder (test.sh --builds DIR NAME...): each build's output goes to DIR/NAME.log,
# its exit status and seconds to DIR/NAME.done; the first failure ends the queue.
if [ "${1:-}" = --builds ]; then
  work=$2
  shift 2
  for b in "$@"; do
    t0=$(date +%s)
    status=0
    "build_$b" > "$work/$b.log" 2>&1 < /dev/null || status=$?
    echo "$status $(( $(date +%s) - t0 ))" > "$work/$b.done"
    [ "$status" = 0 ] || exit "$status"
  done
  exit 0
fi

test_linux() {
  # The editor needs a display: every test runs under a private X server.
  no_skips xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --test-dir "$BUILD" --output-on-failure --no-tests=error -j "$JOBS" --timeout 900
}
test_format() { bash "$ROOT/scripts/check-format.sh"; }
test_asan() { KIRVANE_STEP="test" bash "$ROOT/scripts/sanitize-tests.sh"; }
test_fuzz() { KIRVANE_STEP="test" bash "$ROOT/scripts/fuzz-smoke.sh" "${KIRVANE_FUZZ_SECONDS:-20}"; }
test_windows() { KIRVANE_STEP="test" bash "$ROOT/scripts/build-windows.sh"; }
test_tsan() { KIRVANE_STEP="test" bash "$ROOT/scripts/tsan-tests.sh"; }
test_pluginval() { KIRVANE_STEP="test" bash "$ROOT/scripts/pluginval.sh"; }

phases=(format linux windows asan fuzz pluginval tsan)
declare -A build_of=([format]="" [linux]=linux [pluginval]=pluginval [asan]=fuzz [fuzz]=fuzz [windows]=windows [tsan]=tsan)

# Why a phase is left out (KIRVANE_SKIP, or pluginval without its source); nothing when it runs.
left_out() {
  if [[ " ${KIRVANE_SKIP:-} " == *" $1 "* ]]; then
    echo "KIRVANE_SKIP"
  elif [ "$1" = pluginval ] && ! pluginval_available; then
    echo "no $PLUGINVAL_SOURCE beside the checkout"
  fi
}
skip() { [ -n "$(left_out "$1")" ]; }

start=$(date +%s)
skip_list=${KIRVANE_SKIP:-}
if ci_run && [ -n "${skip_list// /}" ]; then
  echo "KIRVANE_SKIP=\"$KIRVANE_SKIP\", but a CI run (CI=$CI) must run every phase" >&2
  exit 1
fi
if ci_run && ! pluginval_available; then
  echo "$PLUGINVAL_SOURCE is missing, but a CI run (CI=$CI) must run pluginval" >&2
  exit 1
fi
bash "$ROOT/scripts/setup.sh"
export JOBS KIRVANE_JOBS=$JOBS

work=$(mktemp -d)
background=()
stop_background() {
  local pid
  for pid in "${background[@]}"; do
    kill -- -"$pid" 2> /dev/null || true # each runs in a session of its own: the whole group
  done
  rm -rf "$work"
}
trap stop_background EXIT

if ! skip windows; then
  # The Windows dependencies are mostly downloads: fetch and build them from the start.
  # The Windows build asks again and waits on the cache's lock; a failure shows there.
  setsid nice -n 19 bash "$ROOT/scripts/build-mingw-deps.sh" > /dev/null 2>&1 < /dev/null &
  background+=($!)
fi

builds=()
for p in "${phases[@]}"; do
  b=${build_of[$p]}
  if ! skip "$p" && [ -n "$b" ] && [[ " ${builds[*]} " != *" $b "* ]]; then
    builds+=("$b")
  fi
done
setsid nice -n 19 bash "$ROOT/scripts/test.sh" --builds "$work" "${builds[@]}" < /dev/null &
builder=$!
background+=("$builder")

# Waits for a build (saying how far it got once a minute), shows its output once and
# returns its status.
await_build() {
  local b=$1 status seconds waited=0 step
  while [ ! -f "$work/$b.done" ]; do
    if ! kill -0 "$builder" 2> /dev/null && [ ! -f "$work/$b.done" ]; then
      echo "the build of $b did not run (an earlier build failed)" >&2
      return 1
    fi
    sleep 1
    waited=$((waited + 1))
    if [ $((waited % 60)) = 0 ]; then
      step=$(grep -o '^\[[0-9]*/[0-9]*\]' "$work/$b.log" 2> /dev/null | tail -n1 || true)
      echo "-- waiting for the $b build: ${waited} s${step:+, at $step}"
    fi
  done
  read -r status seconds < "$work/$b.done"
  if [ ! -f "$work/$b.shown" ]; then
    cat "$work/$b.log"
    echo "-- $b build: $seconds s (exit $status)"
    touch "$work/$b.shown"
  fi
  return "$status"
}

timings=()
skipped=()
for p in "${phases[@]}"; do
  if skip "$p"; then
    echo "== $p: skipped ($(left_out "$p"))"
    skipped+=("$p")
    continue
  fi
  echo "== $p"
  t0=$(date +%s)
  b=${build_of[$p]}
  [ -z "$b" ] || await_build "$b"
  t1=$(date +%s)
  "test_$p"
  timings+=("$p: waited $(( t1 - t0 )) s for its build, tested $(( $(date +%s) - t1 )) s")
done

echo
for b in "${builds[@]}"; do
  echo "build $b: $(cut -d' ' -f2 "$work/$b.done") s"
done
printf '%s\n' "${timings[@]}"
echo "all phases: $(( $(date +%s) - start )) s"
echo "phases: ${#timings[@]} passed, 0 failed, ${#skipped[@]} skipped${skipped[*]:+ (${skipped[*]})}"
