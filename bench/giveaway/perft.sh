#!/usr/bin/env bash
# Move-generation speed: giveaway-perft beside fairy-stockfish's `go perft` on the same positions
# in the same run. Both are timed as whole processes; the ratio is reference time / our time
# (above 1 means faster than the reference).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD:-$root/build-bench}"
bash "$root/scripts/deps.sh" "$root/bench/giveaway/packages.txt"
perft="$build/bin/giveaway-perft"
fs="$(command -v fairy-stockfish || echo /usr/games/fairy-stockfish)"

positions=(
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1;5"
    "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1;5"
    "8/PPPPPPPP/8/8/8/8/pppppppp/8 w - - 0 1;5"
    "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1;5"
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1;7"
)

now() { date +%s.%N; }
ours_total=0
ref_total=0
printf '%-66s %5s %12s %9s %9s %7s\n' position depth nodes ours_s ref_s ratio
for entry in "${positions[@]}"; do
    fen="${entry%;*}"
    depth="${entry##*;}"
    t0=$(now)
    ours=$("$perft" "$fen" "$depth" 2>/dev/null | tail -1)
    t1=$(now)
    ref=$(printf 'setoption name UCI_Variant value giveaway\nposition fen %s\ngo perft %s\nquit\n' "$fen" "$depth" |
        "$fs" 2>/dev/null | sed -n 's/^Nodes searched: //p')
    t2=$(now)
    if [[ "$ours" != "$ref" ]]; then
        echo "MISMATCH on $fen depth $depth: ours $ours, reference $ref" >&2
        exit 1
    fi
    calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }
    ours_s=$(calc "$t1 - $t0")
    ref_s=$(calc "$t2 - $t1")
    ours_total=$(calc "$ours_total + $ours_s")
    ref_total=$(calc "$ref_total + $ref_s")
    printf '%-66s %5s %12s %9.3f %9.3f %6.2fx\n' "$fen" "$depth" "$ours" "$ours_s" "$ref_s" "$(calc "$ref_s / $ours_s")"
done
printf 'total: ours %.3f s, reference %.3f s, speed ratio %.2fx (target >= 0.5x)\n' "$ours_total" "$ref_total" \
    "$(awk "BEGIN { printf \"%.6f\", $ref_total / $ours_total }")"
