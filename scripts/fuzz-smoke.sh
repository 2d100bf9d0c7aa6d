#!/usr/bin/env bash
# Builds every libFuzzer target in the clang sanitizer build (build-fuzz, shared with
# scripts/sanitize-tests.sh) and runs each for a bounded time from its committed seeds.
# A smoke run: it finds crashes, hangs, leaks and sanitizer reports on the way in, not a
# substitute for long fuzzing.
#
#   scripts/fuzz-smoke.sh [seconds per target, default 30]
#
# Environment: KIRVANE_FUZZ_BUILD_DIR (default build-fuzz), KIRVANE_JOBS.
# New inputs go to <build>/corpus/<target>; crash files to <build>/artifacts/<target>.
set -euo pipefail
source "$(dirname "$0")/common.sh"

SECONDS_PER_TARGET=${1:-30}
build_step && configure_fuzz

list="$FUZZ_BUILD/fuzz-targets.txt"
if [ ! -s "$list" ]; then
  echo "fuzz-smoke: no fuzz targets configured" >&2
  exit 1
fi

if build_step; then
  mapfile -t targets < <(cut -f1 "$list")
  cmake --build "$FUZZ_BUILD" --target "${targets[@]}" -j "$JOBS"
fi
test_step || exit 0

# The targets run side by side, JOBS at a time; each one's output shows when it ends.
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
smoke() {
  local name=$1 seeds=$2 dict=$3 status=0
  local work="$FUZZ_BUILD/corpus/$name" artifacts="$FUZZ_BUILD/artifacts/$name"
  mkdir -p "$work" "$artifacts"
  local args=(-max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 -max_len=1100000
              -print_final_stats=1 -artifact_prefix="$artifacts/")
  [ -n "$dict" ] && args+=(-dict="$dict")
  # The first folder receives new inputs; the committed seeds are only read.
  local dirs=("$work")
  [ -n "$seeds" ] && dirs+=("$seeds")
  local exe
  exe=$(find "$FUZZ_BUILD" -type f -name "$name" -perm -u+x | head -n 1)
  "$exe" "${args[@]}" "${dirs[@]}" > "$logs/$name.log" 2>&1 || status=$?
  echo "$status" > "$logs/$name.status"
  echo "== $name: ${SECONDS_PER_TARGET}s (exit $status)"
  cat "$logs/$name.log"
}
while IFS=$'\t' read -r name seeds dict; do
  pool_run smoke "$name" "$seeds" "$dict"
done < "$list"
pool_wait

status=0
while IFS=$'\t' read -r name _; do
  if [ "$(cat "$logs/$name.status" 2> /dev/null || echo missing)" != 0 ]; then
    echo "fuzz-smoke: $name failed; inputs in $FUZZ_BUILD/artifacts/$name" >&2
    status=1
  fi
done < "$list"
exit $status
