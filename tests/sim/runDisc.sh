#!/bin/sh
# Runs a disc through brask as a player's console would: brask must exit 0, and the console lines the
# disc's script prints with the prefix "check: " must equal the disc's expected.txt. It runs for two
# frames, or for the frames given; a disc with an input.txt gets it as the remote's input.
brask="$1"
disc="$2"
frames="${3:-2}"
if [ -f "$disc/input.txt" ]; then
    out=$("$brask" --disc "$disc" --log --frames "$frames" --input "$disc/input.txt" 2>&1)
else
    out=$("$brask" --disc "$disc" --log --frames "$frames" 2>&1)
fi
status=$?
got=$(printf '%s\n' "$out" | sed -n 's/^check: //p')
want=$(cat "$disc/expected.txt")
if [ "$status" -ne 0 ] || [ "$got" != "$want" ]; then
    printf '%s\n' "$out"
    echo "--- exit status $status; expected lines:"
    printf '%s\n' "$want"
    exit 1
fi
