#!/usr/bin/env python3
"""Whole games of the standard engine against itself for the disc's games collection, labelled as
what they are: both players "Brask Zarod", event and site "Brask Zarod self-play", the day they
were made as their date.

usage: selfplay.py ZAROD_UCI STOCKFISH OUT.pgn --date YYYY.MM.DD [--seed N] [--games N]
                   [--movetime MS] [--jobs N]

The games of OUT.pgn before its first self-play game stay as they are; the self-play games after
them are replaced.

Each game starts from one of the openings below followed by two random legal moves (from the
seed); then the engine plays both sides. Stockfish is only the referee: legal moves, check and
the position's FEN. A game ends in mate, stalemate, threefold repetition, the fifty-move rule,
bare kings (or a king and one minor piece against a king), or at 300 plies, scored as a draw.
Moves are written in SAN by puzzlegen's writer.
"""
import argparse
import multiprocessing
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ucipipe"))
from puzzlegen import START, Board, san, wrap  # noqa: E402
from ucipipe import Uci  # noqa: E402

OPENINGS = ["e2e4 e7e5 g1f3 b8c6", "e2e4 c7c5", "d2d4 d7d5 c2c4", "d2d4 g8f6 c2c4 e7e6", "c2c4 e7e5",
            "g1f3 d7d5", "e2e4 e7e6 d2d4 d7d5", "e2e4 c7c6 d2d4 d7d5", "e2e4 d7d5", "d2d4 g8f6 c2c4 g7g6",
            "e2e4 e7e5 f1c4", "e2e4 e7e5 f2f4"]
MAX_PLIES = 300


def bare(board):
    rest = [p for p in board.squares.values() if p not in "kK"]
    return not rest or (len(rest) == 1 and rest[0] in "nNbB")


def play(sf, engine, args, game):
    """(SAN words, result, reason) of one game."""
    rng = random.Random("%d/%d" % (args.seed, game))
    moves = OPENINGS[game % len(OPENINGS)].split()
    for _ in range(2):
        moves.append(rng.choice(Board(sf, START, moves).legal))
    engine.send("ucinewgame")
    seen = {}
    while True:
        board = Board(sf, START, moves)
        key = " ".join(board.fen.split()[:4])
        seen[key] = seen.get(key, 0) + 1
        white = board.fen.split()[1] == "w"
        if not board.legal:
            result, why = ("0-1" if white else "1-0", "mate") if board.check else ("1/2-1/2", "stalemate")
            break
        if seen[key] >= 3:
            result, why = "1/2-1/2", "repetition"
            break
        if int(board.fen.split()[4]) >= 100:
            result, why = "1/2-1/2", "fifty moves"
            break
        if bare(board):
            result, why = "1/2-1/2", "no mating material"
            break
        if len(moves) >= MAX_PLIES:
            result, why = "1/2-1/2", "ply limit"
            break
        engine.send("position startpos moves " + " ".join(moves))
        engine.send("go movetime %d" % args.movetime)
        best = engine.until("bestmove")[-1].split()[1]
        if best not in board.legal:
            return None
        moves.append(best)
    board = Board(sf, START)
    words = []
    for i, move in enumerate(moves):
        if i % 2 == 0:
            words.append("%d." % (i // 2 + 1))
        text, board = san(sf, board, move)
        words.append(text)
    return words, result, why


def worker(args, first, step, results):
    sf = Uci(args.stockfish)
    sf.send("uci")
    sf.until("uciok")
    engine = Uci(args.zarod)
    engine.send("uci")
    engine.until("uciok")
    for game in range(first, args.games, step):
        results.put((game, play(sf, engine, args, game)))
    results.put((None, None))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("zarod")
    ap.add_argument("stockfish")
    ap.add_argument("out")
    ap.add_argument("--date", required=True)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--games", type=int, default=200)
    ap.add_argument("--movetime", type=int, default=40)
    ap.add_argument("--jobs", type=int, default=1)
    args = ap.parse_args()
    results = multiprocessing.Queue()
    workers = [multiprocessing.Process(target=worker, args=(args, w, args.jobs, results), daemon=True)
               for w in range(args.jobs)]
    for w in workers:
        w.start()
    done, running = {}, len(workers)
    while running:
        game, got = results.get()
        if game is None:
            running -= 1
        elif got:
            done[game] = got
            print("game %d: %s, %s, %d plies" % (game + 1, got[1], got[2], sum(1 for w in got[0] if w[0].isalpha())),
                  flush=True)
    kept = ""
    if os.path.exists(args.out):
        with open(args.out, encoding="latin-1", newline="\n") as f:
            kept = f.read().split('[Event "Brask Zarod self-play"]')[0]
        if kept and not kept.endswith("\n\n"):
            kept = kept.rstrip("\n") + "\n\n"
    with open(args.out, "w", encoding="latin-1", newline="\n") as out:
        out.write(kept)
        for k, game in enumerate(sorted(done)):
            words, result, why = done[game]
            tags = [("Event", "Brask Zarod self-play"), ("Site", "Brask Zarod self-play"), ("Date", args.date),
                    ("Round", str(k + 1)), ("White", "Brask Zarod"), ("Black", "Brask Zarod"), ("Result", result),
                    ("Annotator", "seed %d game %d, %d ms a move, %s" % (args.seed, game + 1, args.movetime, why))]
            out.write("".join('[%s "%s"]\n' % t for t in tags))
            out.write("\n" + wrap(words + [result]) + "\n\n")
    print("%d games written" % len(done))
    return 0


if __name__ == "__main__":
    sys.exit(main())
