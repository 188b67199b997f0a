#!/usr/bin/env python3
"""Finds mate puzzles in self-play games of the standard engine and writes them as PGN.

usage: puzzlegen.py ZAROD_UCI STOCKFISH OUTDIR [--seed N] [--games N] [--target N] [--movetime MS] [--jobs N]

Each game starts with a few random legal moves (from the seed), then the standard engine plays both
sides. Every position is probed by stockfish; one with a forced mate in 1 to 4 moves for the side to
move becomes a puzzle when a deeper search confirms the mate is forced in exactly that many moves,
each move of the mating side along the line (its fastest moves against the longest defence) is the
only one that mates that fast, so the recorded solution is the answer at every step, and the line
ends in mate. A position on a recorded line gives no further puzzle. Puzzles go to the four
collections by length:

  Mate in one.pgn            mate in 1
  Find the best move.pgn     mate in 2
  200 Easy Tactics.pgn       mate in 2 or 3
  200 Advanced Tactics.pgn   mate in 3 or 4

Moves are written in SAN by this script's own writer; board state, legal moves and check come from
stockfish's "d" and "go perft 1".
"""
import argparse
import multiprocessing
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ucipipe"))
from ucipipe import Uci  # noqa: E402

START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
COLLECTIONS = [  # file, accepted mate lengths, first puzzle number room (the profile's numbering)
    ("Mate in one.pgn", (1,), 3800),
    ("Find the best move.pgn", (2,), 300),
    ("200 Easy Tactics.pgn", (2, 3), 700),
    ("200 Advanced Tactics.pgn", (3, 4), 200),
]


class Board:
    """A position as stockfish describes it: FEN, whether the side to move is in check, legal moves."""

    def __init__(self, sf, fen, moves=()):
        sf.send("position fen %s%s" % (fen, " moves " + " ".join(moves) if moves else ""))
        sf.send("d")
        lines = sf.until("Checkers:")
        self.fen = next(l[5:].strip() for l in lines if l.startswith("Fen:"))
        self.check = bool(lines[-1][len("Checkers:"):].strip())
        sf.send("go perft 1")
        self.legal = [l.split(":")[0] for l in sf.until("Nodes searched") if ":" in l and not l.startswith("Nodes")]
        fields = self.fen.split()
        self.white = fields[1] == "w"
        self.fullmove = int(fields[5])
        self.squares = {}
        for r, row in enumerate(fields[0].split("/")):
            f = 0
            for ch in row:
                if ch.isdigit():
                    f += int(ch)
                else:
                    self.squares["abcdefgh"[f] + str(8 - r)] = ch
                    f += 1

    @property
    def mate(self):
        return self.check and not self.legal


def san(sf, board, move):
    """The move in standard algebraic notation, with + or # from the position after it."""
    frm, to, promo = move[:2], move[2:4], move[4:]
    piece = board.squares[frm].upper()
    if piece == "K" and abs(ord(to[0]) - ord(frm[0])) == 2:
        text = "O-O" if to[0] == "g" else "O-O-O"
    else:
        capture = to in board.squares or (piece == "P" and frm[0] != to[0])
        if piece == "P":
            text = (frm[0] + "x" if capture else "") + to + ("=" + promo.upper() if promo else "")
        else:
            rivals = [m[:2] for m in board.legal
                      if m[2:4] == to and m[:2] != frm and board.squares[m[:2]].upper() == piece]
            if not rivals:
                which = ""
            elif all(r[0] != frm[0] for r in rivals):
                which = frm[0]
            elif all(r[1] != frm[1] for r in rivals):
                which = frm[1]
            else:
                which = frm
            text = piece + which + ("x" if capture else "") + to
    after = Board(sf, board.fen, [move])
    return text + ("#" if after.mate else "+" if after.check else ""), after


def search(sf, fen, depth, multipv=1):
    """{pv number: (kind, value, pv moves)} from a fixed-depth search."""
    sf.send("setoption name MultiPV value %d" % multipv)
    sf.send("position fen " + fen)
    sf.send("go depth %d" % depth)
    best = {}
    for line in sf.until("bestmove"):
        w = line.split()
        if w[:1] != ["info"] or "score" not in w or "pv" not in w or "multipv" not in w:
            continue
        if "lowerbound" in w or "upperbound" in w:
            continue
        k = int(w[w.index("multipv") + 1])
        s = w.index("score")
        best[k] = (w[s + 1], int(w[s + 2]), w[w.index("pv") + 1:])
    return best


def confirm(sf, fen, n, depth, rejected):
    """The mating line and the positions along it when the side to move mates in exactly n and each
    of its moves along the line is the only one that mates that fast; None otherwise (the reason
    counted)."""
    line, keys = [], []
    board = Board(sf, fen)
    for left in range(n, 0, -1):
        keys.append(key_of(board.fen))
        r = search(sf, board.fen, depth, multipv=2)
        if 1 not in r or r[1][:2] != ("mate", left):
            rejected["not mate in %d" % n] = rejected.get("not mate in %d" % n, 0) + 1
            return None
        if 2 in r and r[2][0] == "mate" and 0 < r[2][1] <= left:
            # A second move mates as fast: the puzzle would have two answers there.
            rejected["two answers %d" % n] = rejected.get("two answers %d" % n, 0) + 1
            return None
        move = r[1][2][0]
        line.append(move)
        board = Board(sf, board.fen, [move])
        if left == 1:
            return (line, keys) if board.mate else None
        reply = search(sf, board.fen, depth)
        if 1 not in reply or not reply[1][2]:
            return None
        line.append(reply[1][2][0])  # the longest defence
        board = Board(sf, board.fen, [line[-1]])
    return None


def key_of(fen):
    """A position without its move counters."""
    return " ".join(fen.split()[:4])


def movetext(sf, fen, line):
    board = Board(sf, fen)
    words = []
    for i, move in enumerate(line):
        if board.white:
            words.append("%d." % board.fullmove)
        elif i == 0:
            words.append("%d..." % board.fullmove)
        text, board = san(sf, board, move)
        words.append(text)
    return words


def wrap(words, width=79):
    lines, cur = [], ""
    for w in words:
        if cur and len(cur) + 1 + len(w) > width:
            lines.append(cur)
            cur = w
        else:
            cur = w if not cur else cur + " " + w
    lines.append(cur)
    return "\n".join(lines)


def open_engines(args):
    sf = Uci(args.stockfish)
    sf.send("uci")
    sf.until("uciok")
    sf.send("setoption name Threads value 1")
    sf.send("setoption name Hash value 64")
    engine = Uci(args.zarod)
    engine.send("uci")
    engine.until("uciok")
    return sf, engine


def play(sf, engine, args, game, rejected):
    """One self-play game; its confirmed puzzles as (ply, fen, n, SAN words, line positions)."""
    rng = random.Random("%d/%d" % (args.seed, game))
    moves = []
    for _ in range(rng.randint(2, 8)):  # a random opening
        moves.append(rng.choice(Board(sf, START, moves).legal))
    engine.send("ucinewgame")
    taken, keys_taken, puzzles = set(), set(), []  # one puzzle of each length a game
    while len(moves) < 240:
        board = Board(sf, START, moves)
        if not board.legal:
            break
        r = search(sf, board.fen, args.probe)
        if 1 in r and r[1][0] == "mate" and 1 <= r[1][1] <= 4 and r[1][1] not in taken:
            n = r[1][1]
            if key_of(board.fen) not in keys_taken:
                confirmed = confirm(sf, board.fen, n, args.verify, rejected)
                if confirmed:
                    line, keys = confirmed
                    taken.add(n)
                    keys_taken.update(keys)
                    puzzles.append((len(moves), board.fen, n, movetext(sf, board.fen, line), keys))
        elif 1 in r and r[1][0] == "cp" and len(moves) > 160 and abs(r[1][1]) < 150:
            break  # a long level game: no mate is coming
        engine.send("position fen %s moves %s" % (START, " ".join(moves)))
        engine.send("go movetime %d" % args.movetime)
        best = engine.until("bestmove")[-1].split()[1]
        if best not in board.legal:
            print("game %d: engine played %s, not legal; game dropped" % (game, best), flush=True)
            return []
        moves.append(best)
    return puzzles


def worker(args, first, step, results):
    sf, engine = open_engines(args)
    rejected = {}
    for game in range(first, args.games, step):
        results.put((game, play(sf, engine, args, game, rejected), dict(rejected)))
    results.put((None, None, None))


def write(args, found):
    """Writes the four collections as they stand (after every game, so a run can be cut short)."""
    os.makedirs(args.out, exist_ok=True)
    for (name, _, _), puzzles in zip(COLLECTIONS, found):
        with open(os.path.join(args.out, name), "w", newline="\n") as out:
            for k, (fen, n, words, game) in enumerate(puzzles):
                white = fen.split()[1] == "w"
                result = "1-0" if white else "0-1"
                tags = [("Event", "Mate in %d" % n), ("Site", "Brask Zarod self-play"), ("Date", "????.??.??"),
                        ("Round", str(k + 1)), ("White", "Brask Zarod"),
                        ("Black", "Brask Zarod"), ("Result", result),
                        ("SetUp", "1"), ("FEN", fen), ("Annotator", "seed %d game %d" % (args.seed, game))]
                out.write("".join('[%s "%s"]\n' % t for t in tags))
                out.write("\n" + wrap(words + [result]) + "\n\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("zarod")
    ap.add_argument("stockfish")
    ap.add_argument("out")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--games", type=int, default=400)
    ap.add_argument("--target", type=int, default=60)
    ap.add_argument("--movetime", type=int, default=30)
    ap.add_argument("--probe", type=int, default=9)
    ap.add_argument("--verify", type=int, default=18)
    ap.add_argument("--jobs", type=int, default=1)
    args = ap.parse_args()

    # Games are played in parallel but taken in game order, so the collections do not depend on
    # which worker finishes first.
    results = multiprocessing.Queue()
    workers = [multiprocessing.Process(target=worker, args=(args, w, args.jobs, results), daemon=True)
               for w in range(args.jobs)]
    for w in workers:
        w.start()
    found = [[] for _ in COLLECTIONS]
    seen, done, pending, running, nextgame = set(), {}, {}, len(workers), 0

    def full():
        return all(len(f) >= min(args.target, c[2]) for f, c in zip(found, COLLECTIONS))

    while running and not full():
        game, puzzles, rejected = results.get()
        if game is None:
            running -= 1
            continue
        pending[game] = puzzles
        while nextgame in pending and not full():
            for ply, fen, n, words, keys in pending.pop(nextgame):
                wants = [i for i, c in enumerate(COLLECTIONS) if n in c[1] and len(found[i]) < min(args.target, c[2])]
                if not wants or key_of(fen) in seen:
                    continue
                seen.update(keys)  # a later position on this line is no new puzzle
                i = min(wants, key=lambda k: len(found[k]))
                found[i].append((fen, n, words, nextgame))
                print("game %d ply %d: mate in %d -> %s (%s)" % (nextgame, ply, n, COLLECTIONS[i][0], " ".join(words)),
                      flush=True)
            print("after game %d: %s rejected %s" % (nextgame, [len(f) for f in found], rejected), flush=True)
            write(args, found)
            nextgame += 1
    for w in workers:
        w.terminate()

    return 0


if __name__ == "__main__":
    sys.exit(main())
