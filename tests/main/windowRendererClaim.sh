#!/bin/sh
# The window on a display of its own, its renderer a GL driver: the program runs armed and ends
# normally at the frame limit, so no block the window's markers claim passes their bounds (the
# renderer and the driver take no large block from the game's heaps). Skipped (77) without Xvfb.
brask=$1
disc=$2
. "$(dirname "$0")/ownDisplay.sh"
DISPLAY=":$n" SDL_AUDIODRIVER=dummy BRASK_TRIPWIRE=fail "$brask" --disc "$disc" --window --log \
    --flash "$work/flash" --frames 120 >"$work/out" 2>&1
status=$?
kill $xvfb
wait $xvfb 2>/dev/null
if [ $status -ne 0 ] || grep -q '^tripwire:' "$work/out"; then
    echo "ended with status $status:"; grep -A8 '^tripwire:' "$work/out" | head -40
    exit 1
fi
exit 0
