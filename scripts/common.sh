# Shared by the run and test scripts: where things are built and land.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${KIRVANE_BUILD_DIR:-$ROOT/build}
JOBS=${KIRVANE_JOBS:-$(nproc)}
HOST_TOOL="$BUILD/tools/host/kirvane_host_artefacts/Release/kirvane_host"
BUNDLE="$BUILD/Kirvane_artefacts/Release/VST3/Tavelorn Kirvane.vst3"

# Paths relative to the tree, so builds in different folders share ccache entries.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$ROOT}

launcher_args() {
  if command -v ccache >/dev/null 2>&1 && [ "${KIRVANE_NO_CCACHE:-0}" != 1 ]; then
    echo "-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
  fi
}

configure_linux() {
  # shellcheck disable=SC2046
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release $(launcher_args) "$@"
}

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
