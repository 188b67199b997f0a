#!/usr/bin/env bash
# The sample disc's opening book, from the openings (16 plies) of 19th-century games (the disc's
# historical collection and a few more in openings.pgn), each move checked by Debian's stockfish at
# depth 14 within 120 centipawns.
# Run from the repository root after a build: bash tools/bookmake/make-book.sh
set -euo pipefail
lines=$(mktemp)
trap 'rm -f "$lines"' EXIT
for games in "disc/Games/2000 History Games.pgn" tools/bookmake/openings.pgn; do
    build/bin/brask-bookmake "$games" 16 >> "$lines"
done
python3 tools/bookmake/bookmake.py "$lines" disc/openings.fbk --engine /usr/games/stockfish --depth 14 --margin 120
