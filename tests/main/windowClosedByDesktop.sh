#!/bin/sh
# The desktop destroys the game's window (a "close window" that does not ask the program) while
# the display stays: the program must say so, not call the display lost, and end as closing the
# window does, by the power button. Skipped (77) without Xvfb.
brask=$1
disc=$2
destroy=$3
. "$(dirname "$0")/ownDisplay.sh"
DISPLAY=":$n" SDL_AUDIODRIVER=dummy "$brask" --disc "$disc" --window --log --flash "$work/flash" >"$work/out" 2>&1 &
game=$!
# Once the main menu shows (the save store is made and the profile chosen), the window goes.
i=0
while ! grep -q '^screen: main menu' "$work/out"; do
    i=$((i + 1))
    if [ $i -gt 600 ] || ! kill -0 $game 2>/dev/null; then
        kill $xvfb $game 2>/dev/null
        echo "the game did not reach its main loop"; cat "$work/out"; exit 1
    fi
    sleep 0.05
done
(cd "$work/flash" && cksum *) >"$work/before"
if ! DISPLAY=":$n" "$destroy" "Brask Zarod"; then
    kill $xvfb $game 2>/dev/null
    echo "the game's window was not found"; exit 1
fi
wait $game
status=$?
alive=0
kill -0 $xvfb 2>/dev/null && alive=1
kill $xvfb 2>/dev/null
wait $xvfb 2>/dev/null
# The save store is as it was.
(cd "$work/flash" && cksum *) >"$work/after"
# 64: the power button's end, as for a closed window or SIGTERM.
if [ $status -ne 64 ] || [ $alive -ne 1 ] || ! grep -qx 'brask: the window was closed by the desktop; the game ends' "$work/out" ||
    grep -q 'display was lost\|request to the X server failed\|terminate called' "$work/out" ||
    ! grep -q '^brask: power off' "$work/out" || ! cmp -s "$work/before" "$work/after"; then
    echo "ended with status $status:"; grep -v '^app: ' "$work/out" | tail -5
    diff "$work/before" "$work/after"
    exit 1
fi
exit 0
