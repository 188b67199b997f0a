#!/usr/bin/env python3
"""Writes mate-suite.txt: positions with a forced mate in 1 to 3 moves, found by an independent
program (Debian's stockfish 15.1) along games it plays against itself at low depth from a few
openings with a fixed seed. Each line: MATE_IN BEST_MOVE FEN (stockfish's "go depth 14" answer).

Run from this folder:  python3 make-mate-suite.py /usr/games/stockfish > mate-suite.txt
"""
import random
import subprocess
import sys


class Uci:
    def __init__(self, path):
        self.p = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)

    def send(self, line):
        self.p.stdin.write(line + "\n")

    def until(self, prefix):
        self.p.stdin.flush()
        lines = []
        while True:
            line = self.p.stdout.readline()
            lines.append(line.strip())
            if line.startswith(prefix):
                return lines


def main():
    sf = Uci(sys.argv[1] if len(sys.argv) > 1 else "stockfish")
    rng = random.Random(31)
    found = {}
    want = {1: 14, 2: 14, 3: 10}
    game = 0
    while any(sum(1 for v in found.values() if v[0] == n) < want[n] for n in want) and game < 400:
        game += 1
        moves = []
        for ply in range(160):
            sf.send("position startpos moves " + " ".join(moves))
            sf.send("go perft 1")
            legal = [l.split(":")[0] for l in sf.until("Nodes searched") if ":" in l and not l.startswith("Nodes")]
            if not legal:
                break
            sf.send("go depth 14")
            out = sf.until("bestmove")
            best = out[-1].split()[1]
            info = [l for l in out if " score " in l][-1].split()
            kind, value = info[info.index("score") + 1], int(info[info.index("score") + 2])
            if kind == "mate" and 1 <= value <= 3:
                sf.send("d")
                fen = next(l for l in sf.until("Checkers") if l.startswith("Fen:")).split(" ", 1)[1]
                key = " ".join(fen.split()[:4])
                if key not in found and sum(1 for v in found.values() if v[0] == value) < want[value]:
                    found[key] = (value, best, fen)
                break
            # Weak, varied play: a random legal move now and then.
            moves.append(rng.choice(legal) if rng.random() < 0.35 else best)
    for value, best, fen in sorted(found.values()):
        print(value, best, fen)


if __name__ == "__main__":
    main()
