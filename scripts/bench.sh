#!/usr/bin/env bash
# Runs every benchmark program of a bench build, then every comparison script bench/*/*.sh.
set -euo pipefail
build="${1:-build-bench}"
root="$(cd "$(dirname "$0")/.." && pwd)"
for prog in "$build"/benchbin/*; do
    [[ -x "$prog" ]] || continue
    echo "== $(basename "$prog")"
    "$prog" --benchmark_min_time=0.2
done
for script in "$root"/bench/*/*.sh; do
    [[ -f "$script" ]] || continue
    echo "== $(basename "$(dirname "$script")")/$(basename "$script")"
    BUILD="$root/$build" bash "$script"
done
