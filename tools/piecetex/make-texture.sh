#!/usr/bin/env bash
# The 3-D chess set's textures, procedural marbles of our own, under the material names the
# shapes give (disc/shapes/): the light and dark pieces (turned parts and boxes), the board's
# light and dark squares and its frame. Run from the repository root: bash tools/piecetex/make-texture.sh [OUTDIR]
set -euo pipefail
out="${1:-disc/shapes}"
for palette in piece piece-box piece-black piece-black-box light dark frame; do
    python3 tools/piecetex/piecetex.py "$out/$palette.png" 64 "$palette"
done
