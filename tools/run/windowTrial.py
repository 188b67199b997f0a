#!/usr/bin/env python3
"""Brisk hands on the sample disc in its window, on a virtual display (Xvfb), driven by xdotool.

    tools/run/windowTrial.py BRASK DISC [--clicks 50] [--drags 20] [--whole-drags] [--shots DIR]

Clicks: buttons of the main menu and the options screen, each pointer move, button change and
move away sent in one xdotool command (no pause between a button change and the next move); a
click landed when the line its button prints shows in the --log transcript within two seconds.
Drags: after Play and Start, a white piece pressed and moved off at once, dropped with a flick of
the pointer past the square; it landed when the game enters that move, and a different move
entered counts as wrong. Each drag is taken back after the computer's answer. With --whole-drags
each drag, from the press to the flick, is one xdotool command.

Prints each action and the counts, and exits 1 unless every click and drag landed. Needs Xvfb and
xdotool; --shots saves a picture of the display after each drag.
"""
import argparse
import ctypes
import os
import random
import re
import subprocess
import sys
import tempfile
import time
import zlib

# Screen pixels of the 640 x 480 picture, which a 640 x 480 window shows one to one.
MENU_OPTIONS = (320, 328)
OPTIONS_NOTATION = (410, 244)
OPTIONS_BACK = (320, 446)
MENU_PLAY = (320, 128)
SETUP_START = (280, 288)
GAME_TAKE_BACK = (466, 409)
AWAY = (40, 465)  # nothing there on any of these screens

# The board in perspective: the middle between the d and e files, and by rank its row and the
# width of a square.
BOARD_MIDDLE = 208.0
RANK_Y = {1: 343, 2: 307, 3: 274, 4: 243, 5: 215}
RANK_W = {1: 39.4, 2: 39.0, 3: 37.0, 4: 35.0, 5: 33.5}


def square(name):
    f = "abcdefgh".index(name[0])
    r = int(name[1])
    return (round(BOARD_MIDDLE + (f - 3.5) * RANK_W[r]), RANK_Y[r])


# Moves from the start position, each with the square the pointer is flicked to after the drop.
DRAGS = [
    ("c2c4", "c3"), ("e2e4", "e3"), ("d2d4", "d5"), ("g1f3", "g2"), ("b1c3", "b2"),
    ("f2f4", "e4"), ("a2a4", "a3"), ("h2h4", "h3"), ("e2e3", "d3"), ("d2d3", "e3"),
    ("b2b4", "c3"), ("g2g3", "h3"), ("c2c3", "c2"), ("f2f3", "f4"), ("g1h3", "g1"),
    ("b1a3", "b2"), ("a2a3", "b3"), ("h2h3", "g3"), ("b2b3", "a4"), ("g2g4", "g3"),
]


def shot(path):
    """The display's root window as a PNG (24-bit X visual, 32 bits a pixel)."""
    x = ctypes.cdll.LoadLibrary("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XGetImage.restype = ctypes.c_void_p
    x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                            ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class XImage(ctypes.Structure):
        _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                    ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                    ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                    ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                    ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]

    d = x.XOpenDisplay(None)
    w, h = 800, 600
    image = ctypes.cast(x.XGetImage(d, x.XDefaultRootWindow(d), 0, 0, w, h, 0xFFFFFFFF, 2), ctypes.POINTER(XImage))
    bpl = image.contents.bytes_per_line
    raw = ctypes.string_at(image.contents.data, bpl * h)
    x.XCloseDisplay(d)
    rows = b"".join(b"\0" + bytes(v for px in range(w) for v in (raw[y * bpl + px * 4 + 2], raw[y * bpl + px * 4 + 1],
                                                                   raw[y * bpl + px * 4])) for y in range(h))

    def chunk(kind, data):
        body = kind + data
        return len(data).to_bytes(4, "big") + body + zlib.crc32(body).to_bytes(4, "big")

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", w.to_bytes(4, "big") + h.to_bytes(4, "big") + b"\x08\x02\0\0\0") +
                chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


class Session:
    def __init__(self, brask, disc, work):
        self.log = os.path.join(work, "run.log")
        env = dict(os.environ, SDL_AUDIODRIVER="dummy")
        self.proc = subprocess.Popen(
            [brask, "--disc", disc, "--window", "--flash", os.path.join(work, "flash"), "--log"],
            stdout=open(self.log, "w"), stderr=subprocess.STDOUT, env=env)
        self.win = None
        for _ in range(200):
            out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Brask Zarod"],
                                 capture_output=True, text=True).stdout.split()
            if out:
                self.win = out[0]
                break
            time.sleep(0.1)
        if not self.win:
            sys.exit("trial: no window")

    def lines(self):
        with open(self.log, errors="replace") as f:
            return f.read().splitlines()

    def count(self, pattern):
        return sum(1 for line in self.lines() if re.match(pattern, line))

    def wait(self, pattern, before, seconds):
        end = time.time() + seconds
        while time.time() < end:
            if self.count(pattern) > before:
                return True
            time.sleep(0.02)
        return False

    def screen(self):
        shown = [line for line in self.lines() if line.startswith("screen: ")]
        return shown[-1][8:] if shown else ""

    def xdo(self, *steps):
        # Every step in one command: no pause between them.
        args = ["xdotool"]
        for step in steps:
            if step[0] == "move":
                args += ["mousemove", "--window", self.win, str(step[1]), str(step[2])]
            else:
                args += [step[0], "1"]
        subprocess.run(args, check=False)

    def slow_click(self, at):
        self.xdo(("move",) + at)
        time.sleep(0.15)
        self.xdo(("mousedown",))
        time.sleep(0.1)
        self.xdo(("mouseup",))
        time.sleep(0.1)

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()


def clicks(s, n, rng):
    landed = 0
    for i in range(n):
        screen = s.screen()
        if screen == "main menu":
            what, at, line = "Options", MENU_OPTIONS, r"screen: options"
        elif i % 5 == 4:
            what, at, line = "Back", OPTIONS_BACK, r"screen: main menu"
        else:
            what, at, line = "notation", OPTIONS_NOTATION, r"options: notation"
        before = s.count(line)
        away = (AWAY[0] + rng.randrange(40), AWAY[1] - rng.randrange(10))
        if i % 2:
            s.xdo(("move",) + at, ("click",), ("move",) + away)
        else:
            s.xdo(("move",) + at, ("mousedown",), ("mouseup",), ("move",) + away)
        ok = s.wait(line, before, 2.0)
        landed += ok
        print(f"click {i + 1:2} on {screen}: {what} {'landed' if ok else 'MISSED'}", flush=True)
        time.sleep(rng.uniform(0.05, 0.3))
    return landed


def drags(s, n, rng, shots, whole):
    for at, line in ((MENU_PLAY, r"screen: game set-up"), (SETUP_START, r"screen: game")):
        before = s.count(line)
        s.slow_click(at)
        if not s.wait(line, before, 5.0):
            sys.exit(f"trial: {line} did not come")
    time.sleep(1.0)
    landed = wrong = 0
    for i in range(n):
        move, flick = DRAGS[i % len(DRAGS)]
        a, b, f = square(move[:2]), square(move[2:]), square(flick)
        mid = ((a[0] + b[0]) // 2, (a[1] + b[1]) // 2)
        played = s.count(r"player white ")
        engine = s.count(r"engine black ")
        if whole:
            s.xdo(("move",) + a, ("mousedown",), ("move",) + mid, ("move",) + b, ("mouseup",), ("move",) + f)
        else:
            s.xdo(("move",) + a, ("mousedown",), ("move",) + mid)
            time.sleep(rng.uniform(0.02, 0.12))
            s.xdo(("move",) + b, ("mouseup",), ("move",) + f)
        ok = s.wait(r"player white ", played, 2.0)
        entered = [line[13:] for line in s.lines() if line.startswith("player white ")][played:] if ok else []
        if ok and entered and entered[0] == move:
            landed += 1
            verdict = "landed"
        elif ok:
            wrong += 1
            verdict = f"WRONG: entered {entered[0] if entered else '?'}"
        else:
            verdict = "MISSED"
        print(f"drag {i + 1:2}: {move} flicked to {flick}: {verdict}", flush=True)
        if shots:
            shot(os.path.join(shots, f"drag{i + 1:02}.png"))
        if ok:
            if not s.wait(r"engine black ", engine, 60.0):
                sys.exit("trial: the computer did not answer")
            time.sleep(0.3)
            for _ in range(3):
                before = s.count(r"took back to ply ")
                s.slow_click(GAME_TAKE_BACK)
                if s.wait(r"took back to ply ", before, 3.0):
                    break
            time.sleep(0.3)
        else:
            # A piece left picked is dropped for the next one picked.
            time.sleep(0.3)
    return landed, wrong


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("brask")
    parser.add_argument("disc")
    parser.add_argument("--clicks", type=int, default=50)
    parser.add_argument("--drags", type=int, default=20)
    parser.add_argument("--whole-drags", action="store_true")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--shots")
    args = parser.parse_args()
    rng = random.Random(args.seed)
    with tempfile.TemporaryDirectory() as work:
        display = f":{90 + os.getpid() % 9}"
        xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "800x600x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.environ["DISPLAY"] = display
        session = None
        try:
            for _ in range(50):
                if subprocess.run(["xdotool", "getmouselocation"], capture_output=True).returncode == 0:
                    break
                time.sleep(0.1)
            session = Session(args.brask, args.disc, work)
            if not session.wait(r"screen: main menu", 0, 20.0):
                sys.exit("trial: no main menu")
            time.sleep(0.5)
            clicked = clicks(session, args.clicks, rng)
            # Back to the main menu for the game.
            for _ in range(3):
                if session.screen() == "main menu":
                    break
                session.slow_click(OPTIONS_BACK)
                session.wait(r"screen: main menu", session.count(r"screen: main menu") - 1, 3.0)
            dragged, wrong = drags(session, args.drags, rng, args.shots, args.whole_drags)
            print(f"trial: clicks landed {clicked} of {args.clicks}; drags landed {dragged} of {args.drags}, "
                  f"wrong moves entered {wrong}")
            ok = clicked == args.clicks and dragged == args.drags and wrong == 0
        finally:
            if session:
                session.close()
            xvfb.terminate()
            xvfb.wait()
        sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
