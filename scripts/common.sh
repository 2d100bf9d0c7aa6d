# Shared by the run and test scripts: where things are built and land.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${KIRVANE_BUILD_DIR:-$ROOT/build}
JOBS=${KIRVANE_JOBS:-$(nproc)}
HOST_TOOL="$BUILD/tools/host/kirvane_host_artefacts/Release/kirvane_host"
BUNDLE="$BUILD/Kirvane_artefacts/Release/VST3/Tavelorn Kirvane.vst3"

# Paths relative to the tree, so builds in different folders share ccache entries.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$ROOT}
# The tests' precompiled header: without these ccache passes every test source by.
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}

launcher_args() {
  if command -v ccache >/dev/null 2>&1 && [ "${KIRVANE_NO_CCACHE:-0}" != 1 ]; then
    echo "-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
  fi
}

# The clang build with AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer's
# coverage on all but JUCE's drawing modules: the unit tests and the fuzz targets share it.
FUZZ_BUILD=${KIRVANE_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}
configure_fuzz() {
  # Line tables are all a sanitizer report needs, at a fraction of full debug info's cost.
  # shellcheck disable=SC2046
  cmake -S "$ROOT" -B "$FUZZ_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ $(launcher_args) \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
    -DKIRVANE_FUZZ=ON -DKIRVANE_BUILD_TESTS=ON -DKIRVANE_BUILD_TOOLS=OFF -DKIRVANE_BUILD_BENCH=OFF >/dev/null
}

configure_linux() {
  # shellcheck disable=SC2046
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release $(launcher_args) "$@"
}

# pluginval's source and build script sit beside the checkout in CI (../shared); its
# build lands in build-pluginval.
PLUGINVAL_SOURCE=${KIRVANE_PLUGINVAL_SOURCE:-$(cd "$ROOT/.." && pwd)/shared/validators}
PLUGINVAL_BUILD=${KIRVANE_PLUGINVAL_DIR:-$ROOT/build-pluginval}
pluginval_available() { [ -f "$PLUGINVAL_SOURCE/build-pluginval.sh" ]; }

# KIRVANE_STEP=build or KIRVANE_STEP=test runs one half of a phase script, so that
# test.sh can build one phase while another tests; unset, a script does both.
build_step() { [ "${KIRVANE_STEP:-}" != test ]; }
test_step() { [ "${KIRVANE_STEP:-}" != build ]; }

# A CI run (CI=true, as CI services set it): a test that cannot run fails instead of skipping.
ci_run() {
  case "${CI:-}" in "" | 0 | false | FALSE | False) return 1 ;; *) return 0 ;; esac
}

# Runs a command that runs ctest. ctest counts a skipped test as passed; in a CI run
# a skipped test fails the command.
no_skips() {
  local log status=0
  log=$(mktemp)
  "$@" 2>&1 | tee "$log" || status=$?
  if [ "$status" -eq 0 ] && ci_run && grep -q '^The following tests did not run:' "$log"; then
    echo "CI=$CI: the tests listed above were skipped; a CI run must run every test" >&2
    status=1
  fi
  rm -f "$log"
  return "$status"
}

# Runs "$@" in the background, at most JOBS at a time; pool_wait waits for all of them
# (and for no other background job, such as an X server).
pool_pids=()
pool_run() {
  while [ "${#pool_pids[@]}" -ge "$JOBS" ]; do
    wait -n "${pool_pids[@]}" || true
    local alive=() pid
    for pid in "${pool_pids[@]}"; do
      kill -0 "$pid" 2> /dev/null && alive+=("$pid")
    done
    pool_pids=("${alive[@]}")
  done
  "$@" < /dev/null &
  pool_pids+=($!)
}
pool_wait() {
  [ "${#pool_pids[@]}" -eq 0 ] || wait "${pool_pids[@]}" || true
  pool_pids=()
}
