#!/usr/bin/env python3
"""Strength check: zarod-uci against Debian's stockfish held to a given strength (UCI_LimitStrength,
UCI_Elo), at equal time per move, from varied openings with colours alternating. A third stockfish
is the referee (legal moves by "go perft 1", check and position keys by "d"). Prints each game and
the score with the Elo difference it implies.

usage: match.py ZAROD_UCI [--elo 1500,2000,2500] [--games 10] [--movetime 100]
"""
import argparse
import math
import shutil
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ucipipe"))
from ucipipe import Uci, legal_moves, position  # noqa: E402

OPENINGS = ["e2e4 e7e5", "e2e4 c7c5", "d2d4 d7d5", "d2d4 g8f6", "c2c4 e7e5", "g1f3 d7d5", "e2e4 e7e6",
            "e2e4 c7c6", "d2d4 g8f6 c2c4 e7e6", "e2e4 d7d5"]


def referee_state(ref, moves):
    legal = legal_moves(ref, moves)
    ref.send("d")
    out = ref.until("Checkers")
    fen = next(l for l in out if l.startswith("Fen:")).split()[1:]
    checkers = out[-1].split(":", 1)[1].strip()
    return legal, fen, bool(checkers)


def bare(fen_board):
    pieces = [c for c in fen_board if c.isalpha() and c not in "kK"]
    return not pieces or (len(pieces) == 1 and pieces[0] in "nNbB")


def play(zarod, sf, ref, opening, zarod_white, movetime):
    moves = opening.split()
    seen = {}
    for eng in (zarod, sf):
        eng.send("ucinewgame")
    while True:
        legal, fen, check = referee_state(ref, moves)
        key = " ".join(fen[:4])
        seen[key] = seen.get(key, 0) + 1
        white_to_move = fen[1] == "w"
        if not legal:
            if not check:
                return 0.5, "stalemate"
            winner_white = not white_to_move
            return (1.0 if winner_white == zarod_white else 0.0), "mate"
        if seen[key] >= 3:
            return 0.5, "repetition"
        if int(fen[4]) >= 100:
            return 0.5, "fifty moves"
        if bare(fen[0]):
            return 0.5, "no mating material"
        if len(moves) >= 400:
            return 0.5, "move limit"
        eng = zarod if white_to_move == zarod_white else sf
        eng.send(position(moves))
        eng.send("go movetime %d" % movetime)
        best = eng.until("bestmove")[-1].split()[1]
        if best not in legal:
            loser_is_zarod = eng is zarod
            return (0.0 if loser_is_zarod else 1.0), "illegal move %s" % best
        moves.append(best)


def elo(score):
    if score <= 0:
        return float("-inf")
    if score >= 1:
        return float("inf")
    return -400 * math.log10(1 / score - 1)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("zarod")
    ap.add_argument("--elo", default="1500,2000,2500")
    ap.add_argument("--games", type=int, default=10)
    ap.add_argument("--movetime", type=int, default=100)
    args = ap.parse_args()
    stockfish = shutil.which("stockfish") or "/usr/games/stockfish"
    ref = Uci(stockfish)
    for level in [int(x) for x in args.elo.split(",")]:
        zarod, sf = Uci(args.zarod), Uci(stockfish)
        for eng in (zarod, sf):
            eng.send("uci")
            eng.until("uciok")
        sf.send("setoption name UCI_LimitStrength value true")
        sf.send("setoption name UCI_Elo value %d" % level)
        sf.send("setoption name Threads value 1")
        total = 0.0
        for g in range(args.games):
            opening = OPENINGS[(g // 2) % len(OPENINGS)]
            result, how = play(zarod, sf, ref, opening, g % 2 == 0, args.movetime)
            total += result
            print("elo %d game %d (%s, zarod %s): %s %s" % (level, g, opening, "white" if g % 2 == 0 else "black",
                                                          result, how), flush=True)
        score = total / args.games
        print("stockfish at %d: zarod scores %.1f/%d = %.0f%%, Elo difference %+.0f" %
              (level, total, args.games, 100 * score, elo(score)), flush=True)
        zarod.close()
        sf.close()
    ref.close()


if __name__ == "__main__":
    main()
