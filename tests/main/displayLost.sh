#!/bin/sh
# The window's display goes away under a running game (its X server ends): the program must end
# on its own with the display-lost status and say so, not abort. Skipped (77) without Xvfb.
brask=$1
disc=$2
. "$(dirname "$0")/ownDisplay.sh"
DISPLAY=":$n" SDL_AUDIODRIVER=dummy "$brask" --disc "$disc" --window --log --flash "$work/flash" >"$work/out" 2>&1 &
game=$!
# Once the main loop runs, the display goes.
i=0
while ! grep -q '^app: main loop' "$work/out"; do
    i=$((i + 1))
    if [ $i -gt 600 ] || ! kill -0 $game 2>/dev/null; then
        kill $xvfb 2>/dev/null
        echo "the game did not reach its main loop"; cat "$work/out"; exit 1
    fi
    sleep 0.05
done
kill $xvfb
wait $xvfb 2>/dev/null
wait $game
status=$?
if [ $status -ne 5 ] || ! grep -q '^brask: the display was lost' "$work/out" || grep -q 'terminate called' "$work/out"; then
    echo "ended with status $status:"; grep -v '^app: ' "$work/out" | tail -5
    exit 1
fi
exit 0
