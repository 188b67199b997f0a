#!/usr/bin/env python3
"""Writes the opening book from move lines: a depth-first tree of 2-byte records in pre-order.

Every move of a line is checked by a UCI engine at a modest depth; a move that loses more than the
margin against the engine's best (from the mover's side) ends the line there, with its subtree.

usage: bookmake.py LINES OUT.fbk [--engine PATH] [--depth N] [--margin CP]
LINES holds one line of coordinate moves per game (as brask-bookmake prints them).
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ucipipe"))
from ucipipe import Uci  # noqa: E402

MATE = 100000


def square(text):
    return (ord(text[1]) - ord("1")) * 8 + (ord(text[0]) - ord("a"))


class Judge:
    """Scores positions (centipawns for the side to move) through a UCI engine, cached."""

    def __init__(self, path, depth):
        self.uci = Uci(path)
        self.depth = depth
        self.cache = {}
        self.uci.send("uci")
        self.uci.until("uciok")
        self.uci.send("setoption name Threads value 1")
        self.uci.send("setoption name Hash value 16")
        self.uci.send("isready")
        self.uci.until("readyok")

    def score(self, moves):
        key = tuple(moves)
        if key not in self.cache:
            # Each position searched afresh, so the verdict does not depend on what came before.
            self.uci.send("ucinewgame")
            self.uci.send("position startpos" + (" moves " + " ".join(moves) if moves else ""))
            self.uci.send("go depth %d" % self.depth)
            value = 0
            for line in self.uci.until("bestmove"):
                words = line.split()
                if "score" in words:
                    i = words.index("score")
                    n = int(words[i + 2])
                    value = n if words[i + 1] == "cp" else (MATE - abs(n)) * (1 if n > 0 else -1)
            self.cache[key] = value
        return self.cache[key]

    def loss(self, moves):
        """What the last move of the line costs its player against the engine's best."""
        before = self.score(moves[:-1])
        after = -self.score(moves)
        return before - after

    def close(self):
        self.uci.close()


def build_tree(lines, judge, margin):
    root = {}
    dropped = 0
    for line in lines:
        node, path = root, []
        for move in line:
            path.append(move)
            if move not in node:
                cost = judge.loss(path) if judge else 0
                if cost > margin:
                    print("dropped %s (costs %d)" % (" ".join(path), cost), file=sys.stderr)
                    dropped += 1
                    break
                node[move] = {}
            node = node[move]
    return root, dropped


def records(node, out):
    moves = list(node.items())
    for i, (move, children) in enumerate(moves):
        b0 = square(move[0:2])
        if i == len(moves) - 1:
            b0 |= 0x40
        if not children:
            b0 |= 0x80
        out += bytes([b0, square(move[2:4])])  # class 0: an ordinary book move
        records(children, out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("lines")
    ap.add_argument("out")
    ap.add_argument("--engine", default="/usr/games/stockfish")
    ap.add_argument("--depth", type=int, default=14)
    ap.add_argument("--margin", type=int, default=120)
    args = ap.parse_args()
    with open(args.lines) as f:
        lines = [l.split() for l in f if l.strip()]
    judge = Judge(args.engine, args.depth) if args.engine else None
    try:
        root, dropped = build_tree(lines, judge, args.margin)
    finally:
        if judge:
            judge.close()
    out = bytearray()
    records(root, out)
    with open(args.out, "wb") as f:
        f.write(out)
    print("%s: %d records, %d moves dropped" % (args.out, len(out) // 2, dropped), file=sys.stderr)


if __name__ == "__main__":
    main()
