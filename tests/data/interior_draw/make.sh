#!/usr/bin/env bash
# Writes the placed-building disc's interior and textures from their descriptions, into this
# folder or the one given.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${1:-$here}"
mkdir -p "$out/disc/interiors"
python3 "$here/../../../tools/interior-gen/interior-gen.py" "$here/building.txt" -o "$out/disc/interiors/building.dif"
(cd "$out" && python3 "$here/textures.py")
