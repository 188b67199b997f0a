#!/usr/bin/env bash
# The sample disc's piece and board images, rendered from the chess glyphs of Debian's DejaVu Sans
# (fonts-dejavu-core). Run from the repository root after a build: bash tools/pieceart/make-art.sh
set -euo pipefail
build/bin/brask-pieceart /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf disc/art
