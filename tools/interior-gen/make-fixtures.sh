#!/usr/bin/env bash
# Writes the interior fixtures of tests/data/interior into OUTDIR (default: that folder) from the
# descriptions there. With --check, writes them into a scratch folder and compares them with
# fixtures.md5, so that any change of the generator's output shows.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
data="$root/tests/data/interior"
gen="$root/tools/interior-gen/interior-gen.py"
check=0
out="$data"
if [[ "${1:-}" == "--check" ]]; then
    check=1
    out="$(mktemp -d)"
    trap 'rm -rf "$out"' EXIT
elif [[ -n "${1:-}" ]]; then
    out="$1"
fi
files=()
# Everything the container carries, at every record version the reader accepts.
for v in 1 9 10 11 12 13 14; do
    python3 "$gen" "$data/full.txt" --version "$v" -o "$out/full-v$v.dif"
    files+=("full-v$v.dif")
done
python3 "$gen" "$data/tworooms.txt" -o "$out/tworooms.dif"
python3 "$gen" "$data/flipped.txt" --version 13 -o "$out/flipped-v13.dif"
python3 "$gen" "$data/flipped.txt" -o "$out/flipped-v14.dif"
files+=(tworooms.dif flipped-v13.dif flipped-v14.dif)
python3 "$gen" "$data/building.txt" -o "$out/building.dif"
files+=(building.dif)
if [[ $check -eq 1 ]]; then
    cd "$out" && md5sum --quiet -c "$data/fixtures.md5"
else
    (cd "$out" && md5sum "${files[@]}" >"$data/fixtures.md5")
fi
