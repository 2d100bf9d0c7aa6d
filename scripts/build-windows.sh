#!/usr/bin/env bash
# Cross-builds the 64-bit Windows module, its unit tests and the host tool with
# MinGW-w64, then runs the tests under wine (one wine prefix per build folder).
#
#   bash scripts/build-windows.sh            # build and test
#   bash scripts/build-windows.sh --no-test  # build only (as KIRVANE_STEP=build)
#   bash scripts/build-windows.sh -R host    # extra arguments go to ctest
#
# The bundle lands in build-win/Kirvane_artefacts/Release/VST3/Tavelorn Kirvane.vst3
# (the DLL itself in Contents/x86_64-win/).
set -euo pipefail
source "$(dirname "$0")/common.sh"

WIN_BUILD=${KIRVANE_WIN_BUILD_DIR:-$ROOT/build-win}
if [ "${1:-}" = --no-test ]; then
  KIRVANE_STEP=build
  shift
fi

start=$(date +%s)
if build_step; then
  bash "$ROOT/scripts/setup.sh"
  deps=$(bash "$ROOT/scripts/build-mingw-deps.sh" | tail -n1)
  deps_done=$(date +%s)

  # In cross mode CMake does not look in the host's package folders by itself.
  juce_config=$(ls -d /usr/lib/*/cmake/JUCE-*/JUCEConfig.cmake 2>/dev/null | sort -V | tail -n1)
  if [ -z "$juce_config" ]; then
    echo "error: Debian's JUCE CMake package (juce-modules-source) is not installed" >&2
    exit 1
  fi

  # shellcheck disable=SC2046
  cmake -S "$ROOT" -B "$WIN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release $(launcher_args) \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
    -DKIRVANE_MINGW_DEPS="$deps" \
    -DJUCE_DIR="$(dirname "$juce_config")" \
    -DKIRVANE_BUILD_BENCH=OFF \
    -DKIRVANE_LINUX_BUILD="$BUILD"
  cmake --build "$WIN_BUILD" -j "$JOBS"
  built=$(date +%s)
  echo "Windows dependencies: $(( deps_done - start )) s, build: $(( built - deps_done )) s"
fi

test_step || exit 0

# Stop this build's wineservers (and the programs they keep) when done.
stop_wine() {
  local prefix
  for prefix in "$WIN_BUILD"/wineprefix "$WIN_BUILD"/wineprefix-*; do
    if [ -d "$prefix" ]; then
      WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
    fi
  done
}
trap stop_wine EXIT

# Windows programs need an X display (JUCE's message window, the editor).
no_skips xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --test-dir "$WIN_BUILD" --output-on-failure --no-tests=error -j "$JOBS" --timeout 900 "$@"

echo "Windows tests under wine: $(( $(date +%s) - ${built:-$start} )) s"
