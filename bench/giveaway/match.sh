#!/usr/bin/env bash
# Strength: giveaway-uci against fairy-stockfish at a low skill level, equal time a move.
# Settings through the environment: GAMES (20), MOVETIME in ms (100), SKILL (0).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD:-$root/build-bench}"
bash "$root/scripts/deps.sh" "$root/bench/giveaway/packages.txt"
python3 "$root/bench/giveaway/match.py" "$build/bin/giveaway-uci" \
    --games "${GAMES:-20}" --movetime "${MOVETIME:-100}" --skill "${SKILL:-0}"
