#!/usr/bin/env bash
# Search speed of zarod-bench beside stockfish's own bench, both single-threaded, in the same run.
# Prints nodes per second of each and the ratio (zarod / stockfish).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD:-$root/build-bench}"
bash "$root/scripts/deps.sh" "$root/bench/zarod/packages.txt"
stockfish="$(command -v stockfish || echo /usr/games/stockfish)"
bench="$build/bin/zarod-bench"
[[ -x "$bench" ]] || { echo "missing $bench (build first)" >&2; exit 1; }

ours=$("$bench" --depth 9 | tee /dev/stderr | sed -n 's/^Nodes\/second: //p')
# stockfish bench: hash 16 MB, 1 thread, depth 13 over its own positions.
theirs=$("$stockfish" bench 16 1 13 2>&1 | sed -n 's/^Nodes\/second *: *//p')
awk -v z="$ours" -v s="$theirs" 'BEGIN {
    printf "zarod-bench  %.0f nodes/s\nstockfish    %.0f nodes/s\nratio        %.2fx (target 1.0x)\n", z, s, z / s
}'
