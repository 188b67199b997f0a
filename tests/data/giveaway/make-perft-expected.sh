#!/usr/bin/env bash
# Writes expected giveaway perft counts, as counted by Debian's fairy-stockfish (11.1):
#   bash tests/data/giveaway/make-perft-expected.sh perft-positions.txt 4 > tests/data/giveaway/perft-depth4.txt
#   bash tests/data/giveaway/make-perft-expected.sh perft-deep-positions.txt 5 > tests/data/giveaway/perft-depth5.txt
#   bash tests/data/giveaway/make-perft-expected.sh perft-deep-positions.txt 6 > tests/data/giveaway/perft-depth6.txt
# Each output line: FEN;DEPTH;COUNT
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
positions="$here/$1"
depth="$2"
fs="$(command -v fairy-stockfish || echo /usr/games/fairy-stockfish)"
while IFS= read -r fen; do
    [[ -z "$fen" ]] && continue
    count=$(printf 'setoption name UCI_Variant value giveaway\nposition fen %s\ngo perft %s\nquit\n' "$fen" "$depth" |
        "$fs" 2>/dev/null | sed -n 's/^Nodes searched: //p')
    echo "$fen;$depth;$count"
done <"$positions"
