#!/usr/bin/env bash
# Writes the shape fixtures of tests/data/ts from their descriptions into OUTDIR (default: that
# folder). With --check, writes them into a scratch folder and compares them with fixtures.md5,
# so that any change of the generator's output shows.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
data="$root/tests/data/ts"
gen="$root/tools/shape-gen/shape-gen.py"
check=0
out="$data"
if [[ "${1:-}" == "--check" ]]; then
    check=1
    out="$(mktemp -d)"
    trap 'rm -rf "$out"' EXIT
elif [[ -n "${1:-}" ]]; then
    out="$1"
fi
for v in 18 19 21 22 24 25; do python3 "$gen" "$data/sample.json" --version "$v" -o "$out/sample-v$v.dts"; done
for v in 18 19 21 24 25; do python3 "$gen" "$data/ground.json" --version "$v" -o "$out/ground-v$v.dts"; done
python3 "$gen" "$data/dump.json" --version 25 -o "$out/dump.dts"
for v in 18 25; do python3 "$gen" "$data/subtrees.json" --version "$v" -o "$out/subtrees-v$v.dts"; done
python3 "$gen" "$data/anim.json" --version 25 -o "$out/anim.dts"
python3 "$gen" "$data/skin.json" --version 25 -o "$out/skin.dts"
python3 "$gen" "$data/hull.json" --version 25 -o "$out/hull.dts"
python3 "$gen" "$data/beacon.json" --version 25 -o "$out/beacon.dts"
python3 "$gen" "$data/frames.json" --version 25 -o "$out/frames.dts"
# An L seen from above or below: its pictures show which way they are turned or mirrored.
python3 "$gen" "$data/compass.json" --version 25 -o "$out/compass.dts"
# Merged vertices: a lathe whose top two rings fall one ring and turn one segment each, a skinned
# tube whose top two rings do the same, and one whose vertices each merge into themselves; the
# first two also baked, as they look when their detail has fallen all the way.
for n in merge skin-merge; do
    python3 "$gen" "$data/$n.json" --version 25 -o "$out/$n.dts"
    python3 "$gen" "$data/$n.json" --version 25 --bake-merges -o "$out/$n-baked.dts"
done
python3 "$gen" "$data/skin-self-merge.json" --version 25 -o "$out/skin-self-merge.dts"
# Damaged files: each breaks one rule the reader checks.
for bad in bad-states bad-frame-index bad-material; do
    python3 "$gen" "$data/$bad.json" --version 25 -o "$out/$bad.dts"
done
python3 "$gen" "$data/sample.json" --sequences -o "$out/sample.dsq"
python3 "$gen" "$data/old-sequence.json" --sequences --version 16 -o "$out/old-sequence.dsq"
python3 "$gen" "$data/sample.json" --ifl "$out"
# The shape objects' fixtures (tests/data/game): written next to their descriptions.
game="$root/tests/data/game"
for n in sbody sbody-nolos scap tdummy tstatic simage simage-plain longnames rbox rground; do
    python3 "$gen" "$game/$n.json" --version 25 -o "$game/$n.dts"
done
# A four-wheeled car with its hubs, its tyre on a y axle, a hub layout of gaps, mirrored pairs
# and spring sequences, and a field of 1,000 triangles to drive on; a flyer with the jet nozzles,
# contrail nodes and jet sequences of the flying and hover vehicles. Checked against vehicles.md5.
vehicles="wcar wtire wlayout wgrid wjet"
vout="$game"
[[ $check -eq 1 ]] && vout="$out"
for n in $vehicles; do
    python3 "$gen" "$game/$n.json" --version 25 -o "$vout/$n.dts"
done
# The player view's weapon: a barrel held at its "mountPoint" node.
python3 "$gen" "$game/shapes/weapon_disc.json" --version 25 -o "$game/shapes/weapon_disc.dts"
# A projectile with an "activate" sequence of 0.5 s and a cyclic "maintain".
python3 "$gen" "$game/sbolt.json" --version 25 -o "$game/sbolt.dts"
# The player objects' figure: generated descriptions, then their shapes.
python3 "$root/tools/shape-gen/player/make-player.py" "$game/player"
for n in figure figure-still figure-crowd; do
    python3 "$gen" "$game/player/$n.json" --version 25 -o "$game/player/$n.dts"
done
# Three lumps on nodes of their own: a shape that breaks into three debris parts.
python3 "$gen" "$game/debris3.json" --version 25 -o "$game/debris3.dts"
if [[ $check -eq 1 ]]; then
    (cd "$out" && md5sum --quiet -c "$game/vehicles.md5")
    cd "$out" && md5sum --quiet -c "$data/fixtures.md5"
else
    (cd "$game" && for n in $vehicles; do md5sum "$n.dts"; done >"$game/vehicles.md5")
    (cd "$out" && md5sum sample-v*.dts ground-v*.dts dump.dts anim.dts skin.dts hull.dts beacon.dts frames.dts compass.dts merge.dts merge-baked.dts skin-merge.dts skin-merge-baked.dts skin-self-merge.dts bad-*.dts subtrees-v*.dts sample.dsq old-sequence.dsq flame.ifl >"$data/fixtures.md5")
fi
