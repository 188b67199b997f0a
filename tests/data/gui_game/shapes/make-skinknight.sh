#!/usr/bin/env bash
# The object view's skin fixture: the disc's knight with its material named for skinning
# (base.piece.png). Run from the repository root: bash tests/data/gui_game/shapes/make-skinknight.sh
set -euo pipefail
here=tests/data/gui_game/shapes
python3 tools/shape-gen/shape-gen.py "$here/skinknight.json" --version 25 -o "$here/skinknight.dts"
