#!/bin/sh
# Builds a disc from a folder's main.cs and the assets named after it, runs it through brask and
# checks it as a player's console would: brask must exit 0, and the console lines the script
# prints with the prefix "check: " must equal the folder's expected.txt (when it has one).
#   runCallbackDisc.sh BRASK SOURCE WORK FRAMES [FILE=PATH-ON-DISC ...]
# When the folder has an input.txt, it drives the remote (frame-stamped pointer and button lines).
# When it has a flash.txt, the flash store lives in the write directory's folder "flash", where
# the script can damage a save.
# With RUN_UNDER set (for example "valgrind --error-exitcode=99 -q"), brask runs under it.
brask="$1"
source="$2"
work="$3"
frames="$4"
shift 4
rm -rf "$work"
mkdir -p "$work/disc" "$work/write" || exit 1
cp "$source/main.cs" "$work/disc/" || exit 1
for asset in "$@"; do
    from="${asset%%=*}"
    to="$work/disc/${asset#*=}"
    mkdir -p "$(dirname "$to")" && cp "$from" "$to" || exit 1
done
set --
if [ -f "$source/input.txt" ]; then
    set -- --input "$source/input.txt"
fi
if [ -f "$source/flash.txt" ]; then
    mkdir -p "$work/write/flash" || exit 1
    set -- "$@" --flash "$work/write/flash"
fi
out=$($RUN_UNDER "$brask" --disc "$work/disc" --write-dir "$work/write" --log --frames "$frames" "$@" 2>&1)
status=$?
got=$(printf '%s\n' "$out" | tr -d '\r' | sed -n 's/^check: //p')
if [ -f "$source/expected.txt" ]; then
    want=$(cat "$source/expected.txt")
else
    want="$got"
fi
if [ "$status" -ne 0 ] || [ "$got" != "$want" ]; then
    printf '%s\n' "$out"
    echo "--- exit status $status; expected lines:"
    printf '%s\n' "$want"
    exit 1
fi
