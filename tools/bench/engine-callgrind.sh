#!/usr/bin/env bash
# Instructions per stereo frame of the drive engine under callgrind: MID, cab on,
# 48 kHz, 512-sample blocks (the EngineMidCabFixed benchmark, 200 blocks), counted
# only inside DriveEngine::process, then split by the functions it calls.
# usage: tools/bench/engine-callgrind.sh path/to/kirvane_bench
set -euo pipefail

bench="${1:?usage: $0 path/to/kirvane_bench}"
frames=$((200 * 512))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
  --toggle-collect='DriveEngine::process(*' \
  "$bench" --benchmark_filter='^EngineMidCabFixed' > "$work/bench.txt" 2> "$work/valgrind.txt"

total=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$work/callgrind.out")
[ -n "$total" ] || { cat "$work/valgrind.txt" >&2; exit 1; }
echo "instructions per stereo frame (MID, cab on): $((total / frames))"
echo
echo "inclusive instructions per stereo frame, by function:"
callgrind_annotate --inclusive=yes --threshold=99.5 "$work/callgrind.out" 2> /dev/null |
  awk -v frames="$frames" '
    /^ *[0-9,]+ +\(/ {
      ir = $1; gsub(",", "", ir)
      name = $0; sub(/^ *[0-9,]+ +\([^)]*\) +/, "", name); sub(/^\* +/, "", name)
      sub(/ \[[^]]*\]$/, "", name)
      if (ir / frames >= 5) printf "%10.0f  %s\n", ir / frames, name
    }' | head -n 30
