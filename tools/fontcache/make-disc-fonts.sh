#!/usr/bin/env bash
# The sample disc's font caches, rendered from Debian's DejaVu fonts (fonts-dejavu-core) at the
# sizes its control profiles use. Run from the repository root after a build:
# bash tools/fontcache/make-disc-fonts.sh
set -euo pipefail
for size in 14 18 24; do
    build/bin/brask-fontcache /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf "DejaVu Sans" "$size" disc/fonts
done
