#!/usr/bin/env bash
# Builds every libFuzzer target with clang in its own folder (build-fuzz) and runs each
# for a bounded time from its committed seeds. A smoke run: it finds crashes, hangs,
# leaks and sanitizer reports on the way in, not a substitute for long fuzzing.
#
#   scripts/fuzz-smoke.sh [seconds per target, default 30]
#
# Environment: KIRVANE_FUZZ_BUILD_DIR (default build-fuzz), KIRVANE_JOBS.
# New inputs go to <build>/corpus/<target>; crash files to <build>/artifacts/<target>.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${KIRVANE_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}
JOBS=${KIRVANE_JOBS:-4}
SECONDS_PER_TARGET=${1:-30}

launcher=()
if command -v ccache >/dev/null 2>&1 && [ "${KIRVANE_NO_CCACHE:-0}" != 1 ]; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" \
  -DKIRVANE_FUZZ=ON -DKIRVANE_BUILD_TOOLS=OFF >/dev/null

list="$BUILD/fuzz-targets.txt"
if [ ! -s "$list" ]; then
  echo "fuzz-smoke: no fuzz targets configured" >&2
  exit 1
fi

mapfile -t targets < <(cut -f1 "$list")
cmake --build "$BUILD" --target "${targets[@]}" -j "$JOBS"

status=0
while IFS=$'\t' read -r name seeds dict; do
  work="$BUILD/corpus/$name"
  artifacts="$BUILD/artifacts/$name"
  mkdir -p "$work" "$artifacts"

  args=(-max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 -max_len=1100000
        -print_final_stats=1 -artifact_prefix="$artifacts/")
  [ -n "$dict" ] && args+=(-dict="$dict")
  # The first folder receives new inputs; the committed seeds are only read.
  dirs=("$work")
  [ -n "$seeds" ] && dirs+=("$seeds")

  echo "== $name: ${SECONDS_PER_TARGET}s"
  exe=$(find "$BUILD" -type f -name "$name" -perm -u+x | head -n 1)
  if ! "$exe" "${args[@]}" "${dirs[@]}"; then
    echo "fuzz-smoke: $name failed; inputs in $artifacts" >&2
    status=1
  fi
done < "$list"

exit $status
