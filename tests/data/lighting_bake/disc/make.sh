#!/usr/bin/env bash
# Writes the scene-lighting disc's generated terrain (a hill) and building (two rooms).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
tools="$here/../../../../tools"
python3 "$tools/terrain-gen/terrain-gen.py" -o "$here/hill.ter" --seed 58 --flat 320 --hills 1 --materials grass
python3 "$tools/interior-gen/interior-gen.py" "$here/house.txt" -o "$here/house.dif"
