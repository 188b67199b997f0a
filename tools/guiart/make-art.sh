#!/usr/bin/env bash
# The GUI art of the sample disc, drawn from code. Run from the repository root after a build:
# bash tools/guiart/make-art.sh
set -euo pipefail
mkdir -p disc/art/gui
build/bin/brask-guiart disc/art/gui
