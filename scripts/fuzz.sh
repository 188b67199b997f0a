#!/usr/bin/env bash
# Runs the libFuzzer targets of a fuzz build (all of them, or those named after the build folder)
# for FUZZ_SECONDS (default 60) each, FUZZ_JOBS (default 1) at a time, then prints a line per
# target: executions, coverage and its end. An input that runs longer than FUZZ_TIMEOUT seconds
# (default 25) is a time-out. An input that asks for more memory at once than the console's heaps
# hold (FUZZ_MALLOC_MB, default 88: MEM1's 24 MiB and MEM2's 64 MiB), or whose run grows past
# FUZZ_RSS_MB (default 512: those heaps, plus what the address checks and the fuzzer keep beside
# them), is a blow-up. Exits non-zero when any target found a crash, leak, undefined behaviour,
# time-out, blow-up or slow input; the input is kept in BUILD/artifacts/NAME/, the log in
# BUILD/logs/NAME.log.
#   scripts/fuzz.sh [BUILD [NAME...]]
set -euo pipefail
build="${1:-build-fuzz}"
shift || true
secs="${FUZZ_SECONDS:-60}"
jobs="${FUZZ_JOBS:-1}"
timeout="${FUZZ_TIMEOUT:-25}"
rss="${FUZZ_RSS_MB:-512}"
malloc="${FUZZ_MALLOC_MB:-88}"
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
    # Leaks are findings: an input whose memory is never freed again fails the run. A run that
    # outlives its time by far (the fuzzer's own time-out can stall while a report is symbolised)
    # is killed, so one target never holds up the others.
    local status=0
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 timeout --kill-after=30 "$((secs + 300))" \
        "$prog" -max_total_time="$secs" -timeout="$timeout" -rss_limit_mb="$rss" -malloc_limit_mb="$malloc" \
        -print_final_stats=1 -artifact_prefix="$artifacts" \
        "$corpus" "${seeds[@]}" >"$logs/$name.log" 2>&1 || status=$?
    if ((status == 124 || status == 137)); then
        echo "fuzz.sh: killed after $((secs + 300)) seconds" >>"$logs/$name.log"
    fi
    return "$status"
}
export -f run_one
export build secs timeout rss malloc root logs

progs=()
if (($# > 0)); then
    for name in "$@"; do
        if [[ ! -x "$build/fuzzbin/$name" ]]; then
            echo "fuzz: no target $name in $build/fuzzbin" >&2
            exit 2
        fi
        progs+=("$build/fuzzbin/$name")
    done
else
    for prog in "$build"/fuzzbin/*; do
        [[ -x "$prog" ]] && progs+=("$prog")
    done
fi
status=0
printf '%s\n' "${progs[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} || status=1

printf '%-36s %14s %8s %8s  %s\n' target executions cov ft end
for prog in "${progs[@]}"; do
    name="$(basename "$prog")"
    log="$logs/$name.log"
    execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
    # A target that fails on its seeds stops before its first coverage line.
    cov="$({ grep -o 'cov: [0-9]*' "$log" || true; } | tail -1 | cut -d' ' -f2)"
    ft="$({ grep -o 'ft: [0-9]*' "$log" || true; } | tail -1 | cut -d' ' -f2)"
    if grep -q '^==[0-9]*==ERROR\|^SUMMARY: \|deadly signal\|ERROR: libFuzzer\|^Slowest unit:\|^fuzz.sh: killed' "$log"; then
        end="FAILED, see $log"
        status=1
    else
        end="clean"
    fi
    printf '%-36s %14s %8s %8s  %s\n' "$name" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$end"
done
exit "$status"
