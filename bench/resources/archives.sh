#!/usr/bin/env bash
# Archive reads beside `unzip -p` and zlib: installs zip and unzip, then runs the archive
# benchmarks of resources_bench (the first pass of `make bench` skips them when zip is missing).
# Run by `make bench` with BUILD set to the bench build.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${BUILD:-$root/build-bench}"
bash "$root/scripts/deps.sh" "$here/packages.txt"
bench="$build/benchbin/resources_bench"
[[ -x "$bench" ]] || { echo "resources bench: $bench missing" >&2; exit 1; }
"$bench" --benchmark_min_time=0.2 --benchmark_filter='Archive|Member|LooseBig|Zlib|Unzip'
