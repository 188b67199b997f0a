#!/usr/bin/env python3
"""Plays giveaway-uci against fairy-stockfish (UCI_Variant giveaway) at a low skill level with
equal time per move, and prints the score. A second fairy-stockfish process referees: it lists
the legal moves (go perft 1) and the position (d) after every move.

usage: match.py GIVEAWAY_UCI [--games N] [--movetime MS] [--skill LEVEL] [--seed S]
Game end: the side to move without a legal move wins (no men left, or blocked); 100 plies
without capture or pawn move, a threefold repetition or 400 plies are draws; an illegal or
missing answer loses."""
import argparse
import random
import shutil
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "ucipipe"))
from ucipipe import EngineEnded, Uci, legal_moves, position  # noqa: E402


def start_reference(path, skill=None):
    e = Uci([path])
    e.send("uci")
    e.until("uciok")
    e.send("setoption name UCI_Variant value giveaway")
    if skill is not None:
        e.send("setoption name Skill Level value %d" % skill)
    e.send("isready")
    e.until("readyok")
    return e


def fen_of(ref, moves):
    ref.send(position(moves))
    ref.send("d")
    ref.send("isready")
    lines = ref.until("readyok")
    for l in lines:
        if l.startswith("Fen: "):
            return l[5:].split()
    return None


def play(ours, theirs, ref, white_is_ours, opening, movetime):
    """Returns 1 when our engine wins, 0 when it loses, 0.5 for a draw, and the reason."""
    moves = list(opening)
    seen = {}
    for e in (ours, theirs):
        e.send("ucinewgame")
    while len(moves) < 400:
        legal = legal_moves(ref, moves)
        ours_to_move = (len(moves) % 2 == 0) == white_is_ours
        if not legal:
            return (1 if ours_to_move else 0), "no move for the side to move"
        fen = fen_of(ref, moves)
        if int(fen[4]) >= 100:
            return 0.5, "100 reversible plies"
        key = " ".join(fen[:4])
        seen[key] = seen.get(key, 0) + 1
        if seen[key] >= 3:
            return 0.5, "repetition"
        engine = ours if ours_to_move else theirs
        engine.send(position(moves))
        engine.send("go movetime %d" % movetime)
        try:
            answer = engine.until("bestmove")[-1]
        except EngineEnded:
            answer = None
        move = answer.split()[1] if answer and len(answer.split()) > 1 else None
        if move not in legal:
            return (0 if ours_to_move else 1), "illegal move %s by %s" % (move, "ours" if ours_to_move else "reference")
        moves.append(move)
    return 0.5, "400 plies"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("ours")
    ap.add_argument("--games", type=int, default=20)
    ap.add_argument("--movetime", type=int, default=100)
    ap.add_argument("--skill", type=int, default=0)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    fs = shutil.which("fairy-stockfish") or "/usr/games/fairy-stockfish"

    ours = Uci([args.ours])
    ours.send("uci")
    ours.until("uciok")
    ours.send("setoption name UCI_Variant value giveaway")
    theirs = start_reference(fs, args.skill)
    ref = start_reference(fs)
    rng = random.Random(args.seed)

    score = 0.0
    wins = losses = draws = 0
    opening = []
    for game in range(args.games):
        if game % 2 == 0:  # each random opening is played with both colours
            opening = []
            for _ in range(2):
                opening.append(rng.choice(legal_moves(ref, opening)))
        white_is_ours = game % 2 == 0
        result, reason = play(ours, theirs, ref, white_is_ours, opening, args.movetime)
        score += result
        wins += result == 1
        losses += result == 0
        draws += result == 0.5
        print("game %2d  ours %-5s  opening %-10s  %-4s  %s" % (game + 1, "white" if white_is_ours else "black",
              " ".join(opening), {1: "win", 0: "loss", 0.5: "draw"}[result], reason), flush=True)
    print("score: giveaway-uci %.1f / %d against fairy-stockfish at Skill Level %d, %d ms a move "
          "(+%d -%d =%d)" % (score, args.games, args.skill, args.movetime, wins, losses, draws))
    for e in (ours, theirs, ref):
        e.close()


if __name__ == "__main__":
    sys.exit(main())
