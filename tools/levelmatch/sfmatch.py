#!/usr/bin/env python3
"""Strength of the sample disc's levels: each level, as the game screen drives it (the disc's own
levels.cs through the chess controller, on a game clock, by the wall clock), against Debian's
stockfish held to a given strength (UCI_LimitStrength, UCI_Elo) at a fixed time per move. The
games, referee and scoring are zarod-match's; each of the level's replies is one brask run that
enters the game's moves and asks for the reply (the engine's tables start empty each time).

usage: sfmatch.py BRASK --level 4 --elo 1500 [--games 6] [--movetime 100]
                  [--clock blitz|long] [--disc-scripts DIR]
The clocks are the disc's: blitz 5 min + 5 s a move, long 30 min per 10 moves.
Prints each game, the level's reply times and the score with the Elo difference it implies.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "ucipipe"))
sys.path.insert(0, os.path.join(here, "..", "zarod-match"))
from ucipipe import Uci  # noqa: E402
from match import OPENINGS, elo, play  # noqa: E402

# time mode, seconds, moves per control, gain per move
CLOCKS = {"blitz": (1, 300, 0, 5), "long": (0, 1800, 10, 0)}


class Level:
    """A level behind the part of the UCI conversation that play() holds with an engine."""

    def __init__(self, brask, level, clock, scripts):
        self.brask, self.level = brask, level
        self.mode, self.seconds, self.moves, self.gain = CLOCKS[clock]
        self.dir = tempfile.mkdtemp()
        self.disc = os.path.join(self.dir, "disc")
        os.makedirs(os.path.join(self.disc, "scripts"))
        shutil.copy(os.path.join(here, "main.cs"), os.path.join(self.disc, "main.cs"))
        shutil.copy(os.path.join(scripts, "levels.cs"), os.path.join(self.disc, "scripts"))
        self.history, self.reply, self.times = [], None, []
        self.new_game()

    def new_game(self):
        self.clock_ms = self.seconds * 1000
        self.own_moves = 0

    def send(self, line):
        if line == "ucinewgame":
            self.new_game()
        elif line.startswith("position"):
            words = line.split()
            self.history = words[words.index("moves") + 1:] if "moves" in words else []
        elif line.startswith("go"):
            self.reply = self.think()

    def think(self):
        with open(os.path.join(self.disc, "args.cs"), "w") as f:
            f.write('$Match::timesOnly = "reply";\n$Match::a = %d;\n$Match::history = "%s";\n'
                    "$Match::timeMode = %d;\n$Match::seconds = %d;\n$Match::moves = %d;\n$Match::gain = %d;\n"
                    % (self.level, " ".join(self.history), self.mode, max(0, self.clock_ms // 1000), self.moves,
                       self.gain))
        out = subprocess.run([self.brask, "--disc", self.disc, "--realtime", "--log", "--flash",
                              os.path.join(self.dir, "flash")], capture_output=True, text=True).stderr
        m = re.search(r"^reply level \d+: (\S*) in (\d+) ms", out, re.M)
        if not m:
            raise RuntimeError("no reply from brask:\n" + out[-2000:])
        ms = int(m.group(2))
        self.times.append(ms)
        self.clock_ms += self.gain * 1000 - ms
        self.own_moves += 1
        if self.moves and self.own_moves % self.moves == 0:
            self.clock_ms += self.seconds * 1000
        if self.clock_ms <= 0:
            print("level %d: out of time after %d moves" % (self.level, self.own_moves), flush=True)
        return m.group(1).lower()

    def until(self, prefix):
        return ["bestmove " + self.reply]

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("brask")
    ap.add_argument("--level", type=int, required=True)
    ap.add_argument("--elo", type=int, default=1350)
    ap.add_argument("--games", type=int, default=6)
    ap.add_argument("--movetime", type=int, default=100)
    ap.add_argument("--clock", choices=sorted(CLOCKS), default="blitz")
    ap.add_argument("--disc-scripts", default=os.path.join(here, "..", "..", "disc", "scripts"))
    args = ap.parse_args()
    stockfish = shutil.which("stockfish") or "/usr/games/stockfish"
    ref, sf = Uci(stockfish), Uci(stockfish)
    sf.send("uci")
    sf.until("uciok")
    sf.send("setoption name UCI_LimitStrength value true")
    sf.send("setoption name UCI_Elo value %d" % args.elo)
    sf.send("setoption name Threads value 1")
    level = Level(args.brask, args.level, args.clock, args.disc_scripts)
    total = 0.0
    for g in range(args.games):
        opening = OPENINGS[(g // 2) % len(OPENINGS)]
        first = len(level.times)
        result, how = play(level, sf, ref, opening, g % 2 == 0, args.movetime)
        total += result
        times = sorted(level.times[first:])
        print("level %d vs stockfish %d game %d (%s, level %s): %s %s; %d replies, median %d ms, max %d ms" %
              (args.level, args.elo, g, opening, "white" if g % 2 == 0 else "black", result, how, len(times),
               times[len(times) // 2] if times else 0, times[-1] if times else 0), flush=True)
    score = total / args.games
    times = sorted(level.times)
    print("level %d (%s clock) against stockfish at %d, %d ms a move: %.1f/%d = %.0f%%, Elo difference %+.0f; "
          "replies median %d ms, max %d ms" %
          (args.level, args.clock, args.elo, args.movetime, total, args.games, 100 * score, elo(score),
           times[len(times) // 2] if times else 0, times[-1] if times else 0), flush=True)
    level.close()
    sf.close()
    ref.close()


if __name__ == "__main__":
    main()
