#!/usr/bin/env bash
# Fetches the two DM Sans typefaces the editor embeds, and their licence, from the
# npm package @expo-google-fonts/dm-sans (SIL Open Font License 1.1). The files are
# committed beside this script, so the build never needs npm; run it only to
# refresh them, then check the digests and commit.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
version=${1:-0.4.2}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$work" && npm pack "@expo-google-fonts/dm-sans@$version" >/dev/null && tar xzf ./*.tgz)
cp "$work/package/400Regular/DMSans_400Regular.ttf" "$here/DMSans-Regular.ttf"
cp "$work/package/700Bold/DMSans_700Bold.ttf" "$here/DMSans-Bold.ttf"
cp "$work/package/LICENSE_FONT" "$here/OFL.txt"

# Digests of the committed files (package version 0.4.2).
cd "$here"
sha256sum -c <<'SUMS' || echo "note: the files differ from the committed ones" >&2
20ccb90498d8ca511bb0be31a74eccd5f29fbe1161852ef72781b703929e98ec  DMSans-Regular.ttf
3764a2ce62fa95596c3315c1a0ca379e7cf827ed397c97fc036925b9b20b74dc  DMSans-Bold.ttf
SUMS
