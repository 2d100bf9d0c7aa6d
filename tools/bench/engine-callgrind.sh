#!/usr/bin/env bash
# Instructions per stereo frame of the drive engine under callgrind, 512-sample
# blocks, cab on: MID at 48, 96 and 192 kHz, OPEN and BOOST at 48 kHz (the
# EngineCabFixed benchmark, 200 blocks each), counted only inside
# DriveEngine::process and split into the engine's own chain, its loudness meters
# and the three effect stages. Next to each: the benchmark's own time per frame
# and real-time factor, run natively (EngineCab).
# usage: tools/bench/engine-callgrind.sh path/to/kirvane_bench [rows...]
#   rows default to "0:48000 0:96000 0:192000 1:48000 2:48000" (type:rate)
set -euo pipefail

bench="${1:?usage: $0 path/to/kirvane_bench [type:rate ...]}"
shift
rows=("$@")
[ ${#rows[@]} -gt 0 ] || rows=(0:48000 0:96000 0:192000 1:48000 2:48000)
frames=$((200 * 512))
names=(MID OPEN BOOST)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Inclusive instructions of the functions whose names match a pattern.
inclusive() {
  awk -v pattern="$1" '
    /^ *[0-9,]+ +\(/ && $0 ~ pattern { ir = $1; gsub(",", "", ir); sum += ir }
    END { print sum + 0 }' "$work/annotated.txt"
}

printf '%-6s %7s %7s %7s %7s %7s %7s %7s %11s %9s\n' \
  voice rate total chain meters condit densify cabinet "ns/frame" realtime
for row in "${rows[@]}"; do
  type=${row%%:*}
  rate=${row##*:}
  filter="^EngineCabFixed/type:$type/rate:$rate/"
  valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
    --toggle-collect='DriveEngine::process(*' \
    "$bench" --benchmark_filter="$filter" > "$work/bench.txt" 2> "$work/valgrind.txt"
  total=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$work/callgrind.out")
  [ -n "$total" ] || { cat "$work/valgrind.txt" >&2; exit 1; }
  callgrind_annotate --inclusive=yes --threshold=100 "$work/callgrind.out" > "$work/annotated.txt" 2> /dev/null

  conditioner=$(inclusive 'HostedEffect<zevavorevi::tarnwick::fx_Conditioner::Conditioner>::processFloat')
  densify=$(inclusive 'HostedEffect<zevavorevi::tarnwick::fx_Densify::Densify>::processFloat')
  cabinet=$(inclusive 'HostedEffect<zevavorevi::tarnwick::fx_Cabinet::Cabinet>::processFloat')
  meters=$(inclusive 'KWeightingFilter::meanSquares|LoudnessMeter::completeBlock')
  chain=$((total - conditioner - densify - cabinet - meters))

  "$bench" --benchmark_filter="^EngineCab/type:$type/rate:$rate\$" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_format=csv > "$work/timing.csv" 2> /dev/null
  timing=$(awk -F, '/_median"/ { print }' "$work/timing.csv")
  header=$(grep '^name,' "$work/timing.csv")
  ns=$(awk -F, -v h="$header" -v line="$timing" 'BEGIN {
      n = split(h, names, ","); split(line, values, ",")
      for (i = 1; i <= n; ++i) { if (names[i] == "\"per_frame\"" || names[i] == "per_frame") f = values[i]; if (names[i] == "\"realtime\"" || names[i] == "realtime") r = values[i] }
      printf "%.1f %.0f", f * 1e9, r }')

  per() { echo $(( ($1 + frames / 2) / frames )); }
  printf '%-6s %7s %7s %7s %7s %7s %7s %7s %11s %9s\n' "${names[$type]}" "$rate" \
    "$(per "$total")" "$(per "$chain")" "$(per "$meters")" "$(per "$conditioner")" "$(per "$densify")" \
    "$(per "$cabinet")" "${ns% *}" "${ns#* }"
done
echo
echo "instructions per stereo frame (cab on); ns/frame and realtime (seconds of audio per"
echo "second of processing, one core) are the median of five native runs of EngineCab"
