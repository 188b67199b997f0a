#!/usr/bin/env bash
# Perft speed of zarod-perft against stockfish's "go perft" on the same positions in the same run.
# Prints nodes per second of each and the ratio (zarod / stockfish).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD:-$root/build-bench}"
perft="$build/bin/zarod-perft"
bash "$root/scripts/deps.sh" "$root/bench/zarod/packages.txt"
stockfish="$(command -v stockfish || echo /usr/games/stockfish)"
[[ -x "$perft" ]] || { echo "missing $perft (build first)" >&2; exit 1; }

positions=(
    "6|rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
    "5|r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -"
    "6|8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -"
    "5|r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1"
    "5|rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8"
    "5|r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10"
)

now() { date +%s%N; }
total_nodes=0
zarod_ns=0
stockfish_ns=0
printf '%-8s %6s %14s %12s %12s\n' depth "" nodes "zarod ms" "stockfish ms"
for entry in "${positions[@]}"; do
    depth="${entry%%|*}"
    fen="${entry#*|}"
    t0=$(now)
    ours=$("$perft" "$fen" "$depth" | tail -1)
    t1=$(now)
    theirs=$(printf 'position fen %s\ngo perft %s\nquit\n' "$fen" "$depth" | "$stockfish" |
        sed -n 's/^Nodes searched: //p')
    t2=$(now)
    if [[ "$ours" != "$theirs" ]]; then
        echo "node counts differ for $fen: zarod $ours, stockfish $theirs" >&2
        exit 1
    fi
    total_nodes=$((total_nodes + ours))
    zarod_ns=$((zarod_ns + t1 - t0))
    stockfish_ns=$((stockfish_ns + t2 - t1))
    printf '%-8s %6s %14s %12d %12d\n' "$depth" "" "$ours" $(((t1 - t0) / 1000000)) $(((t2 - t1) / 1000000))
done
awk -v n="$total_nodes" -v z="$zarod_ns" -v s="$stockfish_ns" 'BEGIN {
    zn = n / (z / 1e9); sn = n / (s / 1e9);
    printf "zarod-perft  %.1f Mnodes/s\nstockfish    %.1f Mnodes/s\nratio        %.2fx (target 0.25x)\n", zn / 1e6, sn / 1e6, zn / sn
}'
