#!/usr/bin/env bash
# The 3-D pieces' texture (disc/shapes/piece.png, the name their shapes give), a procedural light
# marble of our own. Run from the repository root: bash tools/piecetex/make-texture.sh
set -euo pipefail
python3 tools/piecetex/piecetex.py disc/shapes/piece.png 64
