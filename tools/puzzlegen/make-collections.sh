#!/usr/bin/env bash
# Fills the sample disc's collections beyond the self-play puzzles: the typed historical games of
# history-games.pgn, each checked before it goes in, and puzzles from positions of real games (the
# mate-in-N sets of Debian's pychess package, GPL-3+, checked by Debian's stockfish: historical.py).
# Then the index files.
#
# The committed collections were made with pychess 1.0.3-1 and Stockfish 15.1 (Debian bookworm) by:
#   bash tools/puzzlegen/make-collections.sh
# Run from the repository root after a build. The typed games alone (no download), then the index
# files:
#   python3 tools/puzzlegen/historical.py /usr/games/stockfish - disc/Games --games-only
#   bash tools/pgnindex/make-index.sh
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get download pychess >/dev/null && dpkg -x pychess_*.deb x)
python3 tools/puzzlegen/historical.py /usr/games/stockfish "$work/x/usr/share/pychess/learn/puzzles" disc/Games \
    --jobs 3
bash tools/pgnindex/make-index.sh
