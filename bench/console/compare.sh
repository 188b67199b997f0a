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

best_ms() { # best of five wall-clock runs, in milliseconds
    # The shell's own clock: timing with `date` would add the start of a second program to
    # every run, on both sides, and flatter the ratios.
    local best=""
    for _ in 1 2 3 4 5; do
        local t0 t1
        t0=${EPOCHREALTIME/[.,]/}
        "$@" > /dev/null
        t1=${EPOCHREALTIME/[.,]/}
        local us=$(( t1 - t0 ))
        if [[ -z "$best" || $us -lt $best ]]; then best=$us; fi
    done
    awk -v us="$best" 'BEGIN { printf "%.1f", us / 1000 }'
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
    ours=$(best_ms "$scriptc" --run "$here/$prog.cs")
    lua=$(best_ms lua5.4 "$here/$prog.lua")
    ratio=$(awk -v a="$ours" -v b="$lua" 'BEGIN { if (b < 0.1) b = 0.1; printf "%.2f", a / b }')
    printf "%-34s %10s %10s %8s\n" "$label" "$ours" "$lua" "$ratio"
done
