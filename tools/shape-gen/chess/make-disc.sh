#!/usr/bin/env bash
# Writes the sample disc's chess shapes (disc/shapes/*.dts) from the descriptions make-chess.py
# prints. With OUTDIR, writes them there instead.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
out="${1:-$root/disc/shapes}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
python3 "$here/make-chess.py" "$tmp"
mkdir -p "$out"
for desc in "$tmp"/*.json; do
    name="$(basename "$desc" .json)"
    python3 "$here/../shape-gen.py" "$desc" --version 25 -o "$out/$name.dts"
done
