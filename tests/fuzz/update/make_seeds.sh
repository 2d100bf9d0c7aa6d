#!/usr/bin/env bash
# Remakes the seed corpus: signed update lists and bare payloads ("P:" inputs) that the
# fuzz target signs itself. Needs the publisher's tool from a Linux build.
#   make_seeds.sh <kirvane_update_sign>
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tool=$1
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
# The fuzz target's own seed key (UpdateListFuzz.cpp); it signs nothing else.
echo 6b697276616e65207570646174652066757a7a657220736565646b6579203031 > "$work/seed.key"
rm -f "$here"/corpus/list-*.json "$here"/corpus/payload-*.json
i=0
for payload in "$here"/payloads/*.json; do
  i=$((i + 1))
  "$tool" sign --secret "$work/seed.key" --payload "$payload" --out "$here/corpus/list-$i.json"
  { printf 'P:'; cat "$payload"; } > "$here/corpus/payload-$i.json"
done
