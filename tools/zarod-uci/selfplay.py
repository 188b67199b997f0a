#!/usr/bin/env python3
"""Self-play check of zarod-uci: GAMES complete games at MOVETIME ms a move. Every move the engine
plays must be legal by an independent program (stockfish's "go perft 1" move list); a crash, a
missing bestmove or an illegal move fails. Exits 77 (skipped) when stockfish is not installed.

usage: selfplay.py ZAROD_UCI [GAMES] [MOVETIME]
"""
import shutil
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ucipipe"))
from ucipipe import Uci, legal_moves, position  # noqa: E402

OPENINGS = ["", "e2e4", "d2d4", "c2c4", "g1f3", "e2e4 c7c5", "e2e4 e7e5", "d2d4 d7d5", "b2b3", "f2f4"]


def main():
    zarod = sys.argv[1]
    games = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    movetime = int(sys.argv[3]) if len(sys.argv) > 3 else 100
    stockfish = shutil.which("stockfish") or ("/usr/games/stockfish" if shutil.os.path.exists("/usr/games/stockfish") else None)
    if not stockfish:
        print("stockfish not installed: skipped")
        return 77
    sf = Uci(stockfish)
    engine = Uci(zarod)
    engine.send("uci")
    engine.until("uciok")
    results = []
    for g in range(games):
        moves = OPENINGS[g % len(OPENINGS)].split()
        engine.send("ucinewgame")
        seen = {}
        while True:
            legal = legal_moves(sf, moves)
            if not legal:
                results.append("mate or stalemate")
                break
            if len(moves) >= 300:
                results.append("move limit")
                break
            engine.send(position(moves))
            engine.send("go movetime %d" % movetime)
            best = engine.until("bestmove")[-1].split()[1]
            if best not in legal:
                print("game %d: illegal move %s after %s" % (g, best, " ".join(moves)))
                return 1
            moves.append(best)
            sf.send("position startpos moves " + " ".join(moves))
            sf.send("d")
            fen = next(l for l in sf.until("Checkers") if l.startswith("Fen:"))
            key = " ".join(fen.split()[1:5])
            seen[key] = seen.get(key, 0) + 1
            if seen[key] >= 3:
                results.append("repetition")
                break
        print("game %d: %d plies, %s" % (g, len(moves), results[-1]))
    if engine.close() not in (0, None):
        print("engine exited with an error")
        return 1
    sf.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
