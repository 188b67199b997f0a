#!/usr/bin/env python3
"""Stockfish's view of the positions of the sample disc's endings test, as the test reads it:

    python3 stockfish.py /usr/games/stockfish > stockfish.txt

Each case is a line "case NAME", the commands given (lines "> ..."), then what stockfish answered:
the "info" lines of the last depth (one a move with MultiPV; "info depth 0 ..." for a position
without moves), the perft counts, the "Fen:" and "Checkers:" lines of "d", and "bestmove". One
thread, a small hash and a fixed depth make the answers repeatable."""
import subprocess
import sys

SF = sys.argv[1] if len(sys.argv) > 1 else "/usr/games/stockfish"

REP_START = "k7/2K5/6R1/8/8/8/8/8 w - - 0 1"
REP_MOVES = "g6h6 a8a7 h6g6 a7a8 g6h6 a8a7 h6g6"
FIFTY_START = "7k/8/8/8/8/8/1R6/K7 w - - 0 1"
FIFTY_MOVES = ("b2c2 h8h7 c2d2 h7h8 d2e2 h8h7 e2f2 h7h8 f2g2 h8h7 g2g3 h7h8 g3f3 h8h7 f3e3 h7h8 e3d3 h8h7 "
               "d3c3 h7h8 c3b3 h8h7 b3b4 h7h8 b4c4 h8h7 c4d4 h7h8 d4e4 h8h7 e4f4 h7h8 f4g4 h8h7 g4g5 h7h8 "
               "g5f5 h8h7 f5e5 h7h8 e5d5 h8h7 d5c5 h7h8 c5b5 h8h7 a1b1 h7h8 b5c5 h8h7 c5d5 h7h8 d5e5 h8h7 "
               "e5f5 h7h8 f5g5 h8h7 g5g4 h7h8 g4f4 h8h7 f4e4 h7h8 e4d4 h8h7 d4c4 h7h8 c4b4 h8h7 b4b3 h7h8 "
               "b3c3 h8h7 c3d3 h7h8 d3e3 h8h7 e3f3 h7h8 f3g3 h8h7 g3g2 h7h8 g2f2 h8h7 f2e2 h7h8 e2d2 h8h7 "
               "d2c2 h7h8 c2b2 h8h7 b1c1 h7h8 b2c2 h8h7 c2d2")


def ask(name, *commands):
    print("case " + name)
    for c in commands:
        print("> " + c)
    sf = subprocess.Popen([SF], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)

    def send(c):
        sf.stdin.write(c + "\n")
        sf.stdin.flush()

    def until(pred):
        lines = []
        for line in sf.stdout:
            line = line.rstrip("\n")
            lines.append(line)
            if pred(line):
                return lines
        return lines

    for c in ("uci", "setoption name Threads value 1", "setoption name Hash value 16", "isready"):
        send(c)
    until(lambda l: l == "readyok")
    kept = []
    for c in commands:
        send(c)
        if c.startswith("go depth"):
            depth = c.split()[2]
            lines = until(lambda l: l.startswith("bestmove"))
            kept += [l for l in lines if l.startswith("info depth %s " % depth) or l.startswith("info depth 0 ")
                     or l.startswith("bestmove")]
        elif c.startswith("go perft"):
            lines = until(lambda l: l.startswith("Nodes searched"))
            kept += [l for l in lines if l and (l[0] in "abcdefgh" and ":" in l or l.startswith("Nodes searched"))]
        elif c == "d":
            lines = until(lambda l: l.startswith("Checkers:"))
            kept += [l for l in lines if l.startswith("Fen:") or l.startswith("Checkers:")]
    send("quit")
    sf.wait()
    for l in kept:
        print(l)
    print()


# A won position for White, the player Black: every move of White's with its score.
ask("won", "setoption name MultiPV value 64", "position fen 8/8/2k5/8/8/8/P7/K2Q4 w - - 0 1", "go depth 18")
# Threefold repetition: Black's only move (perft 1) brings the start position a third time, a
# draw (cp 0) with the game's moves; the same position without them is lost for Black.
ask("repetition", "position fen %s moves %s" % (REP_START, REP_MOVES), "d", "go perft 1", "go depth 16")
ask("repetitionWithoutHistory", "position fen 8/k1K5/6R1/8/8/8/8/8 b - - 0 1", "go depth 16")
# Fifty moves: after 99 plies without a capture or a pawn move any move of Black's is the
# hundredth (cp 0); the same position with the count at nought is lost for Black.
ask("fifty", "position fen %s moves %s" % (FIFTY_START, FIFTY_MOVES), "d", "go depth 16")
ask("fiftyWithoutHistory", "position fen 8/7k/8/8/8/8/3R4/2K5 b - - 0 1", "go depth 16")
# Dead positions and two that are not: Black's only move (perft 1) takes the queen.
for name, placement in (("kings", "k7/1Q6/8/8/8/8/8/7K"), ("bishop", "k7/1Q6/8/8/8/8/8/6BK"),
                        ("knight", "k7/1Q6/8/8/8/8/8/6NK"), ("sameColourBishops", "k7/1Q6/8/8/8/8/7b/4B1BK"),
                        ("oppositeBishops", "k7/1Q6/8/8/8/7b/8/6BK"), ("knights", "k7/1Q6/8/8/8/8/7n/6NK")):
    ask(name, "position fen %s b - - 0 1" % placement, "go perft 1", "go depth 16")
    ask(name + "After", "position fen %s b - - 0 1 moves a8b7" % placement, "d", "go depth 16")
# With opposite-coloured bishops, and with a knight each, a mate can stand on the board: Black,
# to move, is in check and has no move.
ask("oppositeBishopsMate", "position fen 6bk/8/6K1/4B3/8/8/8/8 b - - 0 1", "d", "go perft 1", "go depth 1")
ask("knightsMate", "position fen 7k/5K1n/6N1/8/8/8/8/8 b - - 0 1", "d", "go perft 1", "go depth 1")
# En passant captures that can or cannot be made, as the draws script disc lists them (its
# "en passant" lines): the legal moves.
for i, fen in enumerate(("rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3",
                         "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3",
                         "8/8/8/8/k2pP2R/8/8/4K3 b - e3",
                         "3k4/8/8/8/3pP3/8/8/3RK3 b - e3",
                         "8/k7/8/8/3pP3/8/8/4K1B1 b - e3",
                         "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6",
                         "rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq -")):
    ask("enPassant%d" % i, "position fen %s 0 1" % fen, "go perft 1")
# Draw offers with the player Black, on the move: the computer (White) a queen up, a queen down.
ask("offerComputerAhead", "position fen 4k3/8/8/8/8/8/8/3QK3 b - - 0 1", "go depth 16")
ask("offerComputerBehind", "position fen 3qk3/8/8/8/8/8/8/4K3 b - - 0 1", "go depth 16")
