#!/usr/bin/env bash
# Writes the terrain fixtures of tests/data/terrain into OUTDIR (default: that folder). With
# --check, writes them into a scratch folder and compares them with fixtures.md5, so that any
# change of the generator's output shows.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
data="$root/tests/data/terrain"
gen="$root/tools/terrain-gen/terrain-gen.py"
check=0
out="$data"
if [[ "${1:-}" == "--check" ]]; then
    check=1
    out="$(mktemp -d)"
    trap 'rm -rf "$out"' EXIT
elif [[ -n "${1:-}" ]]; then
    out="$1"
fi
# Version 0: hills, two materials in stripes, names followed by maps.
python3 "$gen" --version 0 --seed 3 --hills 12 --materials sand,grass --pattern stripes -o "$out/hills-v0.ter"
# Version 1: squares of base materials 0 and 2, names in slots 0 and 1, no maps in the file.
python3 "$gen" --version 1 --seed 5 --hills 6 --materials sand,grass --pattern checker --bases 0,2 -o "$out/bases-v1.ter"
# Version 2: names with empty slots between them, packed to the front on reading.
python3 "$gen" --version 2 --seed 7 --rough 300 --materials ,rock,,snow --pattern checker -o "$out/packed-v2.ter"
# Version 3: rough hills, blended materials, flag bits and both scripts.
python3 "$gen" --version 3 --seed 11 --hills 30 --rough 200 --materials terrain.mud,lush/grass --pattern stripes \
    --blend --flag-bits --texture-script "tex 1" --heightfield-script "hf 2" -o "$out/rough-v3.ter"
# A flat plain at height 10 with one tall column, for shadows.
python3 "$gen" --version 3 --flat 320 --column 100,128,16000 --materials plain -o "$out/column-v3.ter"
if [[ $check -eq 1 ]]; then
    cd "$out" && md5sum --quiet -c "$data/fixtures.md5"
else
    (cd "$out" && md5sum hills-v0.ter bases-v1.ter packed-v2.ter rough-v3.ter column-v3.ter >"$data/fixtures.md5")
fi
