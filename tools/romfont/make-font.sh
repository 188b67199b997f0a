#!/usr/bin/env bash
# The built-in font of the console stand-in, rendered from Debian's DejaVu Sans (fonts-dejavu-core).
# Run from the repository root after a build: bash tools/romfont/make-font.sh
set -euo pipefail
build/bin/brask-romfont /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf 18 src/sdk/osfont/osFontData.cpp
