#!/usr/bin/env bash
# The save banner's picture and icons, drawn from Debian's DejaVu fonts (fonts-dejavu-core).
# Run from the repository root after a build: bash tools/bannerart/make-banner.sh
set -euo pipefail
mkdir -p disc/NandIcon
build/bin/brask-bannerart /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf \
    /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf disc/NandIcon
