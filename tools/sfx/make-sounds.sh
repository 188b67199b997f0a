#!/usr/bin/env bash
# The sample disc's sound effects, synthesised (no recordings).
# Run from the repository root: bash tools/sfx/make-sounds.sh
set -euo pipefail
python3 tools/sfx/sfx.py disc/sounds
