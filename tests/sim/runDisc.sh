#!/bin/sh
# Runs a disc through brask as a player's console would, for two frames: brask must exit 0, and the console
# lines the disc's script prints with the prefix "check: " must equal the disc's expected.txt.
brask="$1"
disc="$2"
out=$("$brask" --disc "$disc" --log --frames 2 2>&1)
status=$?
got=$(printf '%s\n' "$out" | sed -n 's/^check: //p')
want=$(cat "$disc/expected.txt")
if [ "$status" -ne 0 ] || [ "$got" != "$want" ]; then
    printf '%s\n' "$out"
    echo "--- exit status $status; expected lines:"
    printf '%s\n' "$want"
    exit 1
fi
