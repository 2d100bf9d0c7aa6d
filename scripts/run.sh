#!/usr/bin/env bash
# Sets up, builds the plug-in and the host tool, and plays the demo phrase
# through the built VST3 in its three voicings, cab off and on.
set -euo pipefail
source "$(dirname "$0")/common.sh"

bash "$ROOT/scripts/setup.sh"
configure_linux -DKIRVANE_BUILD_TESTS=OFF -DKIRVANE_BUILD_BENCH=OFF
cmake --build "$BUILD" --target Kirvane_VST3 kirvane_host -j "$JOBS"

out="$BUILD/renders"
mkdir -p "$out"
"$HOST_TOOL" info --plugin "$BUNDLE"

render() {
  local name=$1; shift
  echo
  echo "== $name"
  "$HOST_TOOL" render --plugin "$BUNDLE" --out "$out/$name.wav" "$@"
}

for type in MID OPEN BOOST; do
  for cab in off on; do
    render "demo-${type,,}-cab-$cab" --set Type=$type --set Cab=$cab
  done
done

# A few factory programs as the host selects them, and a user preset file.
echo
"$HOST_TOOL" select --plugin "$BUNDLE" --program 12
for program in 1 4 8 13; do
  render "demo-program-$program" --program $program
done
render "demo-user-preset" --preset "$ROOT/tests/presets/fixtures/Upper.KIRVANEPRESET"

echo
echo "Bundle:  $BUNDLE"
echo "Renders: $out"
