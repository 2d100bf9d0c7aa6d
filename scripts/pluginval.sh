#!/usr/bin/env bash
# pluginval 1.0.3, an independent validator on JUCE's VST3 hosting, against the Linux
# bundle at strictness 10: once in its default test order, then in random orders with
# fixed seeds (so a failure can be repeated). Built from ../shared/validators beside the
# checkout; where that is missing the phase is left out, and a CI run (CI=true) fails.
#   KIRVANE_STEP=build / test   one half only (test.sh builds while earlier phases test)
#   KIRVANE_PLUGINVAL_SEEDS     the random orders' seeds (default below)
#   KIRVANE_PLUGINVAL_REPEAT    runs per order (default 1)
set -euo pipefail
source "$(dirname "$0")/common.sh"

seeds=(${KIRVANE_PLUGINVAL_SEEDS:-0x19c36b3 0x2a 0x5eed})
repeat=${KIRVANE_PLUGINVAL_REPEAT:-1}

if ! pluginval_available; then
  if ci_run; then
    echo "pluginval: $PLUGINVAL_SOURCE is missing, and a CI run (CI=$CI) must run the validator" >&2
    exit 1
  fi
  echo "pluginval: left out: no $PLUGINVAL_SOURCE beside the checkout"
  exit 0
fi

if build_step; then
  # The build script installs what it lacks with apt (setup.sh has done so already).
  if [ -n "$(launcher_args)" ]; then
    export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  fi
  # A test tool, not what we ship: its build folder is set up first with -O0 in place of
  # the release build's -O3, which halves its build; the script keeps the folder's flags.
  # (All of it at one level: no mixing with code built at another.)
  cmake -S "$PLUGINVAL_SOURCE/pluginval-wrap" -B "$PLUGINVAL_BUILD/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="-O0 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O0 -DNDEBUG" > /dev/null
  JOBS=$JOBS bash "$PLUGINVAL_SOURCE/build-pluginval.sh" "$PLUGINVAL_BUILD" > /dev/null
  echo "pluginval built: $PLUGINVAL_BUILD/pluginval"
fi

if test_step; then
  [ -x "$PLUGINVAL_BUILD/pluginval" ] || { echo "pluginval: not built ($PLUGINVAL_BUILD/pluginval)" >&2; exit 1; }
  [ -d "$BUNDLE" ] || { echo "pluginval: no Linux bundle at $BUNDLE" >&2; exit 1; }
  log=$(mktemp)
  trap 'rm -f "$log"' EXIT

  # One validation; its whole output only when it fails (a crash included).
  validate() {
    local what=$1 t0 status=0
    shift
    t0=$(date +%s)
    # Its per-test time limit finds a hang; 30 s (its default) is too short for a machine
    # busy with the background builds: opening the editor alone took that long there.
    xvfb-run -a -s "-screen 0 1280x1024x24" "$PLUGINVAL_BUILD/pluginval" --strictness-level 10 \
      --timeout-ms 120000 --repeat "$repeat" "$@" --validate "$BUNDLE" > "$log" 2>&1 < /dev/null || status=$?
    # pluginval says nothing on success; a failed test prints "!!! Test", a failed or
    # crashed validation "*** FAILED".
    if [ "$status" != 0 ] || grep -q -e '^\*\*\* FAILED' -e '^!!! Test' "$log"; then
      cat "$log"
      echo "pluginval, $what: FAILED (exit $status) after $(( $(date +%s) - t0 )) s" >&2
      return 1
    fi
    echo "pluginval, $what: passed ($repeat run(s), $(( $(date +%s) - t0 )) s)"
  }

  validate "default order"
  for seed in "${seeds[@]}"; do
    validate "random order, seed $seed" --randomise --random-seed "$seed"
  done
fi
