#!/bin/sh
# Lays out the sweep's mission disc in DEST from its scripts and other test discs' assets.
# usage: makeMissionDisc.sh DATA DEST   (DATA: the tests' data directory)
set -e
data=$1
dest=$2
rm -rf "$dest"
mkdir -p "$dest/common/lighting" "$dest/terrains" "$dest/interiors" "$dest/shapes" "$dest/fonts"
cp -r "$data/load_sweep/missionDisc/." "$dest/"
cp "$data/lighting_bake/disc/hill.ter" "$dest/terrains/"
cp "$data/lighting_bake/disc/house.dif" "$dest/interiors/"
cp "$data/interior_draw/disc/interiors/stone.png" "$dest/interiors/stone.blnd.png"
cp "$data/game/projectileDisc/common/lighting/lightFalloffMono.png" "$dest/common/lighting/"
cp "$data/interior_draw/disc/interiors/plain.png" "$dest/terrains/grass.png"
cp "$data/game/rbox.dts" "$dest/shapes/"
cp "$data/interior_draw/disc/interiors/brick.png" "$dest/shapes/base.body.png"
cp "$data/interior_draw/disc/interiors/plain.png" "$dest/ui/badge.png"
cp "$data/gfx/disc/fonts/DejaVu Sans 14 (ansi).uft" "$dest/fonts/"
