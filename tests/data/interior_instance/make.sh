#!/usr/bin/env bash
# Writes the placed-interior fixtures of this folder from their descriptions.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
gen="$here/../../../tools/interior-gen/interior-gen.py"
python3 "$gen" "$here/lights.txt" -o "$here/lights.dif"
python3 "$gen" "$here/children.txt" -o "$here/children.dif"
python3 "$gen" "$here/walkable.txt" -o "$here/walkable.dif"
