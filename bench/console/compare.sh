#!/usr/bin/env bash
# Times five script programs in our interpreter and the equivalent Lua 5.4 programs in the same
# run, and prints the ratio (ours / Lua). Run by `make bench` with BUILD set to the bench build.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${BUILD:-$root/build-bench}"
bash "$root/scripts/deps.sh" "$here/packages.txt"
scriptc="$build/bin/scriptc"
[[ -x "$scriptc" ]] || { echo "console bench: $scriptc missing" >&2; exit 1; }

# Best wall-clock times, in milliseconds, of our program and Lua's, run in turns (ten each), so
# that a busy spell of the machine falls on both sides rather than on one.
best_pair_ms() { # ours-command... -- lua-command...
    local -a ours=() lua=()
    while [[ $1 != -- ]]; do ours+=("$1"); shift; done
    shift
    lua=("$@")
    # The shell's own clock: timing with `date` would add the start of a second program to
    # every run, on both sides, and flatter the ratios.
    local best_ours="" best_lua="" t0 t1 us
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        t0=${EPOCHREALTIME/[.,]/}
        "${ours[@]}" > /dev/null
        t1=${EPOCHREALTIME/[.,]/}
        us=$(( t1 - t0 ))
        if [[ -z "$best_ours" || $us -lt $best_ours ]]; then best_ours=$us; fi
        t0=${EPOCHREALTIME/[.,]/}
        "${lua[@]}" > /dev/null
        t1=${EPOCHREALTIME/[.,]/}
        us=$(( t1 - t0 ))
        if [[ -z "$best_lua" || $us -lt $best_lua ]]; then best_lua=$us; fi
    done
    awk -v a="$best_ours" -v b="$best_lua" 'BEGIN { printf "%.1f %.1f\n", a / 1000, b / 1000 }'
}

printf "%-34s %10s %10s %8s\n" "console program" "ours ms" "lua ms" "ratio"
for prog in arith concat fib native object; do
    case $prog in
        arith) label="arithmetic loop to 1,000,000";;
        concat) label="100,000-piece string";;
        fib) label="recursive fib(25)";;
        native) label="100,000 native calls";;
        object) label="100,000 method calls and fields";;
    esac
    read -r ours lua < <(best_pair_ms "$scriptc" --run "$here/$prog.cs" -- lua5.4 "$here/$prog.lua")
    ratio=$(awk -v a="$ours" -v b="$lua" 'BEGIN { if (b < 0.1) b = 0.1; printf "%.2f", a / b }')
    printf "%-34s %10s %10s %8s\n" "$label" "$ours" "$lua" "$ratio"
done
