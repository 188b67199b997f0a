#!/usr/bin/env bash
# Fills the sample disc's collections beyond the self-play puzzles: the typed historical games of
# history-games.pgn, each checked before it goes in, and puzzles from positions of real games (the
# mate-in-N sets of Debian's pychess package, GPL-3+, checked by Debian's stockfish: historical.py),
# and whole self-play games of the standard engine for the games collection, dated the day they
# were made (selfplay.py). Then the index files.
#
# The committed collections were made on 2026-12-15 with pychess 1.0.3-1 and Stockfish 15.1
# (Debian bookworm) by:
#   bash tools/puzzlegen/make-collections.sh 2026.12.15
# Run from the repository root after a build. The engine's searches run on the clock, so another
# run plays other games. The typed games alone (no download, no self-play), then the index files:
#   python3 tools/puzzlegen/historical.py /usr/games/stockfish - disc/Games --games-only
#   bash tools/pgnindex/make-index.sh
set -euo pipefail
date=${1:?usage: make-collections.sh YYYY.MM.DD}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get download pychess >/dev/null && dpkg -x pychess_*.deb x)
python3 tools/puzzlegen/historical.py /usr/games/stockfish "$work/x/usr/share/pychess/learn/puzzles" disc/Games \
    --jobs 3
python3 tools/puzzlegen/selfplay.py build/bin/zarod-uci /usr/games/stockfish "disc/Games/2000 History Games.pgn" \
    --date "$date" --seed 1 --games 200 --movetime 40 --jobs 3
bash tools/pgnindex/make-index.sh
