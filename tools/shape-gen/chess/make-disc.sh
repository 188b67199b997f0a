#!/usr/bin/env bash
# Writes the sample disc's chess set into disc/shapes/ (or OUTDIR): the shapes from the
# descriptions make-chess.py prints (board.dts and squares.dts with their square nodes "a-1" ...
# "h-8"; each piece as NAME.dts in the light material and NAME-black.dts in the dark one; the
# marks on squares as mark-KIND.dts) and the textures those shapes name, drawn by tools/piecetex
# and marktex.py.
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
(cd "$root" && bash tools/piecetex/make-texture.sh "$out")
python3 "$here/marktex.py" "$out"
