#!/usr/bin/env bash
# Runs the fuzz script over stand-in targets, each ending as a libFuzzer run can end, and checks
# the summary it prints and its exit status.
#   fuzzRunSummaryTest.sh PATH/TO/fuzz.sh
set -euo pipefail
script="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/fuzzbin"

# target NAME EXIT-STATUS BODY: a stand-in whose output is BODY (a shell snippet).
target() {
    printf '#!/usr/bin/env bash\n%s\nexit %s\n' "$3" "$2" >"$work/fuzzbin/$1"
    chmod +x "$work/fuzzbin/$1"
}
# A run that ends cleanly: coverage lines, then the final statistics.
clean='echo "#2 INITED cov: 10 ft: 20 corp: 1/1b exec/s: 0 rss: 30Mb"
echo "#100 DONE cov: 12 ft: 25 corp: 3/9b exec/s: 100 rss: 31Mb"
echo "stat::number_of_executed_units: 100"'
# Fails on its first seed, before any coverage line.
target a_crash_on_seed 1 'echo "==7==ERROR: AddressSanitizer: heap-buffer-overflow on address 0x1"
echo "SUMMARY: AddressSanitizer: heap-buffer-overflow x.cpp:3 in f"'
target b_clean 0 "$clean"
# Loses memory: the fuzzer reports it unless leak detection was turned off.
target c_leak 0 "$clean"'
case "${ASAN_OPTIONS:-}" in *detect_leaks=0*) ;; *)
    echo "==7==ERROR: LeakSanitizer: detected memory leaks"; exit 1 ;; esac'
target d_slow 0 "$clean"'
echo "Slowest unit: 11 s:"'
target e_undefined 1 "$clean"'
echo "x.cpp:5:8: runtime error: signed integer overflow"
echo "SUMMARY: UndefinedBehaviorSanitizer: undefined-behavior x.cpp:5:8 in"'
target f_time_out 1 "$clean"'
echo "==7== ERROR: libFuzzer: timeout after 26 seconds"'

fail() {
    echo "FAIL: $1"
    echo "--- output"
    cat "$work/out"
    exit 1
}

status=0
FUZZ_SECONDS=1 FUZZ_JOBS=2 bash "$script" "$work" >"$work/out" 2>&1 || status=$?
((status != 0)) || fail "a run with findings exits 0"
row() { grep "^$1 " "$work/out" | tr -s ' '; }
[[ "$(row a_crash_on_seed)" == "a_crash_on_seed ? ? ? FAILED, see $work/logs/a_crash_on_seed.log" ]] ||
    fail "a target that fails on its seeds"
[[ "$(row b_clean)" == "b_clean 100 12 25 clean" ]] || fail "a clean target"
for name in c_leak d_slow e_undefined f_time_out; do
    [[ "$(row "$name")" == "$name 100 12 25 FAILED, see $work/logs/$name.log" ]] || fail "$name"
done

# Named targets only.
status=0
FUZZ_SECONDS=1 bash "$script" "$work" b_clean >"$work/out" 2>&1 || status=$?
((status == 0)) || fail "a clean named target exits $status"
[[ "$(grep -c ' clean$\| FAILED, ' "$work/out")" == 1 ]] || fail "only the named target runs"
status=0
FUZZ_SECONDS=1 bash "$script" "$work" no_such_target >"$work/out" 2>&1 || status=$?
((status != 0)) && grep -q "no target no_such_target" "$work/out" || fail "an unknown target name"
echo "fuzz run summary: all cases hold"
