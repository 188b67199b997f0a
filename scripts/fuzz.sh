#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for FUZZ_SECONDS (default 60) each.
set -euo pipefail
build="${1:-build-fuzz}"
secs="${FUZZ_SECONDS:-60}"
root="$(cd "$(dirname "$0")/.." && pwd)"
for prog in "$build"/fuzzbin/*; do
    [[ -x "$prog" ]] || continue
    name="$(basename "$prog")"
    corpus="$build/corpus/$name"
    # Crash, leak, time-out and slow inputs go here, never into the working directory.
    artifacts="$build/artifacts/$name/"
    mkdir -p "$corpus" "$artifacts"
    # Seeds: fuzz/seeds/NAME/, plus the folders listed (one per line, from the root) in fuzz/seeds/NAME.dirs.
    seeds=()
    [[ -d "$root/fuzz/seeds/$name" ]] && seeds=("$root/fuzz/seeds/$name")
    if [[ -f "$root/fuzz/seeds/$name.dirs" ]]; then
        while read -r dir; do
            [[ -n "$dir" && -d "$root/$dir" ]] && seeds+=("$root/$dir")
        done <"$root/fuzz/seeds/$name.dirs"
    fi
    echo "== $name (${secs}s)"
    ASAN_OPTIONS=detect_leaks=0 "$prog" -max_total_time="$secs" -print_final_stats=1 -artifact_prefix="$artifacts" "$corpus" "${seeds[@]}"
done
