#!/usr/bin/env bash
# The sample disc's bitmap fonts (disc/fonts/), rendered from Debian's DejaVu fonts
# (fonts-dejavu-core): the title font in DejaVu Sans Bold at 32 pixels, the menu font in DejaVu
# Sans at 20. Run from the repository root after a build: bash tools/bitmapfont/make-fonts.sh
set -euo pipefail
out="${1:-disc/fonts}"
dejavu=/usr/share/fonts/truetype/dejavu
mkdir -p "$out"
build/bin/brask-bitmapfont "$dejavu/DejaVuSans-Bold.ttf" 32 "$out" title
build/bin/brask-bitmapfont "$dejavu/DejaVuSans.ttf" 20 "$out" menu
