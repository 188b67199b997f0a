#!/usr/bin/env bash
# The sample disc's four puzzle collections: mates found in self-play games of the standard engine
# (build/bin/zarod-uci) and confirmed by Debian's stockfish. The committed collections were made
# with Stockfish 15.1 (Debian bookworm, /usr/games/stockfish) by the command below, seed 1; the
# engine's searches run on the clock, so another run finds other puzzles. The index files follow.
# Run from the repository root after a build: bash tools/puzzlegen/make-puzzles.sh
# (then make-collections.sh adds the puzzles from real games after these).
set -euo pipefail
python3 tools/puzzlegen/puzzlegen.py build/bin/zarod-uci /usr/games/stockfish disc/Games \
    --seed 1 --games 3000 --target 60 --jobs 4
bash tools/pgnindex/make-index.sh
