#!/usr/bin/env bash
# PNG and JPEG decoding: our readers beside Pillow decoding the same two files in the same run,
# in decoded MB/s, with the ratio of the times (ours / Pillow's; the goal is at most 1.5).
# Run by `make bench` with BUILD set to the bench build.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${BUILD:-$root/build-bench}"
bash "$root/scripts/deps.sh" "$here/packages.txt"
bench="$build/benchbin/gfx_image_bench"
[[ -x "$bench" ]] || { echo "gfx bench: $bench missing" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$work" <<'PY'
import sys
from PIL import Image
out = sys.argv[1]
size = (1024, 1024)
noise = Image.effect_noise(size, 40).convert("L")
gradient = Image.linear_gradient("L").resize(size)
image = Image.merge("RGB", (gradient, noise, gradient.transpose(Image.Transpose.ROTATE_90)))
image.save(f"{out}/bench.png")
image.save(f"{out}/bench.jpg", quality=90)
PY

pillow_mbs() { # decoded MB/s of Pillow over the file, best of five rounds
    /usr/bin/python3 - "$1" <<'PY'
import sys, time
from PIL import Image
path = sys.argv[1]
best = None
for _ in range(5):
    t0 = time.perf_counter()
    n = 0
    while time.perf_counter() - t0 < 0.3:
        im = Image.open(path)
        im.load()
        n += 1
    rate = n * len(im.tobytes()) / (time.perf_counter() - t0) / 1e6
    best = rate if best is None or rate > best else best
print(f"{best:.1f}")
PY
}

ours=$(BRASK_BENCH_PNG="$work/bench.png" BRASK_BENCH_JPEG="$work/bench.jpg" \
       "$bench" --benchmark_min_time=0.5 --benchmark_format=csv 2>/dev/null)
printf "%-28s %12s %12s %8s\n" "decode (1024 x 1024 RGB)" "ours MB/s" "Pillow MB/s" "ratio"
for kind in PNG JPEG; do
    mbs=$(echo "$ours" | awk -F, -v n="\"BM_Decode$kind\"" '$1 == n { printf "%.1f", $6 / 1e6 }')
    file="$work/bench.$( [[ $kind == PNG ]] && echo png || echo jpg )"
    ref=$(pillow_mbs "$file")
    ratio=$(awk -v a="$mbs" -v b="$ref" 'BEGIN { if (a <= 0) a = 0.001; printf "%.2f", b / a }')
    printf "%-28s %12s %12s %8s\n" "$kind" "$mbs" "$ref" "$ratio"
done
