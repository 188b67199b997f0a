#!/usr/bin/env bash
# Runs the discs that delete objects from under the object model and the GUI through brask under
# valgrind: each must end normally, print its "check:" lines as its test expects, and make
# valgrind report no error. BRASK is a brask built with the system allocator, e.g.
#   cmake -S . -B build-vg -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRASK_SYSTEM_MALLOC=ON
#   cmake --build build-vg --target brask
#   scripts/valgrind-discs.sh build-vg/bin/brask
set -uo pipefail
brask="${1:?usage: valgrind-discs.sh BRASK}"
root="$(cd "$(dirname "$0")/.." && pwd)"
data="$root/tests/data"
failed=0
# name, disc, frames, input file (or -)
runs=(
    "object pointer fields|sim/discs/objectPointers|2|-"
    "profile sounds and child profile|sim/discs/objectPointerControls|40|input.txt"
    "tab page, scroll theme, canvas deleted on leave|gui/lifetimeDisc|16|leave.txt"
    "the same, button holding the pointer|gui/lifetimeDisc|16|held.txt"
    "canvas deleted on enter|gui/enterDisc|16|hover.txt"
    "the same, button holding the pointer|gui/enterDisc|16|held.txt"
)
for run in "${runs[@]}"; do
    IFS='|' read -r name disc frames input <<<"$run"
    args=(--disc "$data/$disc" --log --frames "$frames")
    [[ "$input" != "-" ]] && args+=(--input "$data/$disc/$input")
    log=$(mktemp)
    start=$(date +%s)
    out=$(valgrind --error-exitcode=1 --log-file="$log" "$brask" "${args[@]}" 2>&1)
    status=$?
    seconds=$(($(date +%s) - start))
    got=$(printf '%s\n' "$out" | sed -n 's/^check: //p')
    want=$(sed 's/^check: //' "$data/$disc/expected.txt")
    errors=$(sed -n 's/.*ERROR SUMMARY: \([0-9]*\) errors.*/\1/p' "$log" | tail -n 1)
    if [[ $status -ne 0 || "$got" != "$want" ]]; then
        echo "FAIL $name ($disc, $input): exit $status, ${errors:-?} valgrind errors, ${seconds}s"
        grep -v '^==[0-9]*== *$' "$log" | head -n 60
        [[ "$got" != "$want" ]] && diff <(printf '%s\n' "$want") <(printf '%s\n' "$got")
        failed=1
    else
        echo "clean $name ($disc, $input): ${errors:-?} valgrind errors, ${seconds}s"
    fi
    rm -f "$log"
done
exit $failed
