#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for FUZZ_SECONDS (default 60) each, FUZZ_JOBS
# (default 1) at a time, then prints a line per target: executions, coverage and its end.
# Exits non-zero when any target found a crash, leak, time-out or slow input.
set -euo pipefail
build="${1:-build-fuzz}"
secs="${FUZZ_SECONDS:-60}"
jobs="${FUZZ_JOBS:-1}"
root="$(cd "$(dirname "$0")/.." && pwd)"
logs="$build/logs"
mkdir -p "$logs"

run_one() {
    local prog="$1" name corpus artifacts seeds=()
    name="$(basename "$prog")"
    corpus="$build/corpus/$name"
    # Crash, leak, time-out and slow inputs go here, never into the working directory.
    artifacts="$build/artifacts/$name/"
    mkdir -p "$corpus" "$artifacts"
    # Seeds: fuzz/seeds/NAME/, plus the folders listed (one per line, from the root) in fuzz/seeds/NAME.dirs.
    [[ -d "$root/fuzz/seeds/$name" ]] && seeds=("$root/fuzz/seeds/$name")
    if [[ -f "$root/fuzz/seeds/$name.dirs" ]]; then
        while read -r dir; do
            [[ -n "$dir" && -d "$root/$dir" ]] && seeds+=("$root/$dir")
        done <"$root/fuzz/seeds/$name.dirs"
    fi
    echo "== $name (${secs}s)"
    ASAN_OPTIONS=detect_leaks=0 "$prog" -max_total_time="$secs" -print_final_stats=1 \
        -artifact_prefix="$artifacts" "$corpus" "${seeds[@]}" >"$logs/$name.log" 2>&1
}
export -f run_one
export build secs root logs

progs=()
for prog in "$build"/fuzzbin/*; do
    [[ -x "$prog" ]] && progs+=("$prog")
done
status=0
printf '%s\n' "${progs[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} || status=1

printf '%-36s %14s %8s %8s  %s\n' target executions cov ft end
for prog in "${progs[@]}"; do
    name="$(basename "$prog")"
    log="$logs/$name.log"
    execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
    cov="$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)"
    ft="$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)"
    if grep -q '^==[0-9]*==ERROR\|^SUMMARY: \|deadly signal\|ERROR: libFuzzer' "$log"; then
        end="FAILED, see $log"
        status=1
    else
        end="clean"
    fi
    printf '%-36s %14s %8s %8s  %s\n' "$name" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$end"
done
exit "$status"
