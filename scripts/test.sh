#!/usr/bin/env bash
# Sets up, builds everything and runs every test: unit tests, the built VST3
# through the host tool and Ardour, the editor under Xvfb.
set -euo pipefail
source "$(dirname "$0")/common.sh"

start=$(date +%s)
bash "$ROOT/scripts/setup.sh"
configure_linux
cmake --build "$BUILD" -j "$JOBS"

# The editor needs a display: every test runs under a private X server.
xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" --timeout 900

echo "Linux build and tests: $(( $(date +%s) - start )) s"
