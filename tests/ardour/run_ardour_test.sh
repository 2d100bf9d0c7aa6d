#!/usr/bin/env bash
# Loads the built bundle in Ardour 7, headless, as a musician's session would:
# scan, insert on a stereo track, set parameters, save, reload, compare.
set -euo pipefail
bundle=$1
work=$2

scanner=/usr/lib/ardour7/ardour-vst3-scanner
if [ ! -x "$scanner" ] || ! command -v ardour7-lua >/dev/null; then
  missing=$([ -x "$scanner" ] || echo "$scanner ")$(command -v ardour7-lua >/dev/null || echo "ardour7-lua on PATH")
  case "${CI:-}" in
    "" | 0 | false | FALSE | False)
      echo "skipped: Ardour 7 is not installed (missing: $missing; Debian package ardour)"
      exit 77 ;;
    *)
      echo "FAILED: Ardour 7 is not installed (missing: $missing), and a CI run (CI=$CI) may not skip the Ardour test;"
      echo "install the Debian package ardour (scripts/setup.sh does)"
      exit 1 ;;
  esac
fi

rm -rf "$work"
mkdir -p "$work/home/.vst3"
# Ardour's HOME and caches stay inside the build folder.
export HOME="$work/home" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config"
ln -s "$(realpath "$bundle")" "$HOME/.vst3/Tavelorn Kirvane.vst3"

# The Lua host reads the scanner's cache, which is keyed by the path it scanned.
LD_LIBRARY_PATH=/usr/lib/ardour7 "$scanner" -f -v "$HOME/.vst3/Tavelorn Kirvane.vst3" \
  > "$work/scan.log" 2>&1 || { cat "$work/scan.log"; echo "the VST3 scanner failed"; exit 1; }
grep -q 'name="Tavelorn Kirvane"' "$work/scan.log" || { cat "$work/scan.log"; echo "the scanner did not see the plug-in"; exit 1; }

here=$(dirname "$(realpath "$0")")
run_phase() {
  local phase=$1
  { echo "KIRVANE_DIR=\"$work/session\"; KIRVANE_PHASE=\"$phase\""; cat "$here/session.lua"; } > "$work/$phase.lua"
  timeout 180 ardour7-lua "$work/$phase.lua" > "$work/$phase.log" 2>&1 || true
  grep -v '^\[WARNING\]\|^lua/unknown' "$work/$phase.log" | tail -n 20
  local phase_upper; phase_upper=$(echo "$phase" | tr a-z A-Z)
  grep -q "ARDOUR $phase_upper OK" "$work/$phase.log" || { echo "Ardour $phase phase failed"; exit 1; }
}
run_phase create
run_phase reload

# A project whose plug-in state has slot B active, a parked slot A and MIDI mappings:
# Ardour restores it, saves it again, and the state must come back whole.
seeds="$here/../fuzz/state/corpus"
python3 "$here/project_state.py" inject "$work/session/kirvane.ardour" "$seeds/b-active.state"
run_phase restored
python3 "$here/project_state.py" extract "$work/session/kirvane.ardour" > "$work/resaved.xml"
if ! cmp -s "$work/resaved.xml" "$seeds/b-active.xml"; then
  echo "the state Ardour saved again differs from the one it restored:"
  diff <(tr '>' '\n' < "$seeds/b-active.xml") <(tr '>' '\n' < "$work/resaved.xml") || true
  exit 1
fi
echo "compare slot and MIDI mappings came back through Ardour"
echo "ardour: passed"
