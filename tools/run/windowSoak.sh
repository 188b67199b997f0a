#!/bin/bash
# Plays the sample disc in its window on a virtual display (Xvfb) with random clicks, pointer moves
# and key presses for SECONDS, then checks that the picture still follows the pointer and that
# closing the window ends the program with the power button's exit code (64).
#
#   tools/run/windowSoak.sh BRASK DISC SECONDS [SEED]
#
# Needs xvfb, xdotool and x11-apps (xwd). Prints what it did and "soak: PASS" or "soak: FAIL ...".
set -u
brask=$1 disc=$2 seconds=$3 seed=${4:-1}
work=$(mktemp -d)
display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 800x600x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
export DISPLAY=$display
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
# One session: the program in its window; sets pid and win (and X Y WIDTH HEIGHT).
session() {
    SDL_AUDIODRIVER=dummy "$brask" --disc "$disc" --window --flash "$work/flash" --log >"$work/run.log" 2>&1 &
    pid=$!
    win=
    for _ in $(seq 100); do
        win=$(xdotool search --onlyvisible --name 'Brask Zarod' 2>/dev/null | head -1)
        [ -n "$win" ] && break
        sleep 0.1
    done
    [ -n "$win" ] || { echo "soak: FAIL no window"; exit 1; }
    eval "$(xdotool getwindowgeometry --shell "$win")"
}
session
echo "soak: window $win at ${X},${Y} size ${WIDTH}x${HEIGHT}, $seconds s of random input (seed $seed)"

RANDOM=$seed
keys=(Return Escape 1 2 plus minus h Up Down Left Right a space)
end=$((SECONDS + seconds))
actions=0
sessions=1
while [ $SECONDS -lt $end ]; do
    if ! kill -0 $pid 2>/dev/null; then
        # Random clicks may choose to leave through the game's own menus: that is an end, not a
        # freeze. Its code is reported and play goes on in a new session.
        wait $pid
        echo "soak: the game was left through its menus (exit code $?) after $actions actions; new session"
        sessions=$((sessions + 1))
        session
        continue
    fi
    case $((RANDOM % 6)) in
    0 | 1) xdotool mousemove --window "$win" $((RANDOM % WIDTH)) $((RANDOM % HEIGHT)) 2>/dev/null ;;
    2 | 3) xdotool mousemove --window "$win" $((RANDOM % WIDTH)) $((RANDOM % HEIGHT)) click $((RANDOM % 3 == 0 ? 3 : 1)) 2>/dev/null ;;
    4) xdotool key --window "$win" "${keys[RANDOM % ${#keys[@]}]}" 2>/dev/null ;;
    5) sleep 0.$((RANDOM % 3)) ;;
    esac
    actions=$((actions + 1))
done
kill -0 $pid 2>/dev/null || { wait $pid; echo "soak: left through the menus at the end (exit $?); new session"; session; sleep 2; }
echo "soak: $actions actions in $sessions sessions"

# The picture near two points, with the pointer at each in turn: the pointer's arrow is drawn
# where the mouse is, so each spot changes when the pointer comes and goes.
grab() { xwd -silent -id "$win" >"$work/$1.xwd"; }
xdotool mousemove --window "$win" $((WIDTH / 4)) $((HEIGHT / 4)); sleep 0.5; grab a
xdotool mousemove --window "$win" $((3 * WIDTH / 4)) $((3 * HEIGHT / 4)); sleep 0.5; grab b
xdotool mousemove --window "$win" $((WIDTH / 4)) $((HEIGHT / 4)); sleep 0.5; grab c
follows=$(python3 - "$work" "$WIDTH" "$HEIGHT" <<'PY'
import struct, sys
work, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def load(name):
    data = open(f"{work}/{name}.xwd", "rb").read()
    f = struct.unpack(">25I", data[:100])
    header, ncolors, bpl, bpp, width, height = f[0], f[19], f[12], f[11], f[4], f[5]
    return data[header + 12 * ncolors:], bpl, bpp // 8, width, height
def spot(img, cx, cy):
    px, bpl, step, width, height = img
    return bytes(px[y * bpl + x * step + c] for y in range(max(cy - 4, 0), min(cy + 24, height))
                 for x in range(max(cx - 4, 0), min(cx + 24, width)) for c in range(3))
a, b, c = load("a"), load("b"), load("c")
p, q = (w // 4, h // 4), (3 * w // 4, 3 * h // 4)
moved = spot(a, *p) != spot(b, *p) and spot(b, *q) != spot(c, *q)
print("yes" if moved else "no")
PY
)
echo "soak: the picture follows the pointer: $follows"
# Closed as a window manager closes it when its close button is clicked: WM_DELETE_WINDOW.
python3 - "$win" <<'PY'
import ctypes, sys
from ctypes import c_char_p, c_int, c_long, c_ulong, c_void_p
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = c_void_p
x.XOpenDisplay.argtypes = [c_char_p]
x.XInternAtom.restype = c_ulong
x.XInternAtom.argtypes = [c_void_p, c_char_p, c_int]
x.XSendEvent.argtypes = [c_void_p, c_ulong, c_int, c_long, c_void_p]
x.XFlush.argtypes = x.XCloseDisplay.argtypes = [c_void_p]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", c_int), ("serial", c_ulong), ("send_event", c_int), ("display", c_void_p),
                ("window", c_ulong), ("message_type", c_ulong), ("format", c_int), ("data", c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", c_long * 24)]
d = x.XOpenDisplay(None)
e = Event()
e.xclient.type = 33  # ClientMessage
e.xclient.window = int(sys.argv[1])
e.xclient.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
e.xclient.format = 32
e.xclient.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
x.XSendEvent(d, int(sys.argv[1]), 0, 0, ctypes.byref(e))
x.XFlush(d)
x.XCloseDisplay(d)
PY
start=$SECONDS
wait $pid
code=$?
echo "soak: closed; exit code $code after $((SECONDS - start)) s"
tail -2 "$work/run.log"
if [ "$follows" = yes ] && [ $code -eq 64 ]; then echo "soak: PASS"; else echo "soak: FAIL"; exit 1; fi
