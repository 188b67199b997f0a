#!/bin/sh
# The window on a display of its own, its renderer a GL driver: the program runs armed and ends
# normally at the frame limit, so no block the window's markers claim passes their bounds (the
# renderer and the driver take no large block from the game's heaps). Skipped (77) without Xvfb.
brask=$1
disc=$2
command -v Xvfb >/dev/null 2>&1 || { echo "Xvfb is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A display of our own: Xvfb takes the first free number itself and says which once it listens.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" >"$work/xvfb" 2>&1 &
xvfb=$!
i=0
while [ ! -s "$work/display" ]; do
    i=$((i + 1))
    if [ $i -gt 100 ] || ! kill -0 $xvfb 2>/dev/null; then echo "Xvfb did not start"; exit 77; fi
    sleep 0.05
done
n=$(cat "$work/display")
mkdir "$work/flash"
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
