#!/usr/bin/env bash
# Font cache fixtures of the tests, rendered from Debian's DejaVu fonts (fonts-dejavu-core).
# Run from the repository root after a build: bash tools/fontcache/make-fixtures.sh
set -euo pipefail
build/bin/brask-fontcache /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf "DejaVu Sans" 14 tests/data/gfx/fonts
