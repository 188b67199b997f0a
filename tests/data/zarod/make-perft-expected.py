#!/usr/bin/env python3
"""Writes perft-expected.txt: node counts from an independent program (Debian's stockfish 15.1).

Run from this folder:  python3 make-perft-expected.py /usr/games/stockfish > perft-expected.txt
Each line: DEPTH NODES FEN. The random start positions use the Zarod960 numbering with no castling
rights, as the chess controller sets them up.
"""
import random
import subprocess
import sys

STANDARD = [
    ("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 6),
    ("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", 5),
    ("8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", 5),
    ("r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 5),
    ("rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 5),
    ("r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", 5),
    # The most legal moves known in one position.
    ("R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1", 3),
]

# Random start positions that keep their castling rights (the outermost rooks castle), counted by
# the reference program in its Chess960 mode.
CASTLING_RANDOM = [
    ("bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w KQkq - 2 9", 4),
    ("2nnrbkr/p1qppppp/8/1ppb4/6PP/3PP3/PPP2P2/BQNNRBKR w KQkq - 1 9", 4),
    ("rk5r/pppppppp/8/8/8/8/PPPPPPPP/RK5R w KQkq - 0 1", 4),
    ("r1k4r/8/8/8/8/8/8/R1K4R w KQkq - 0 1", 4),
]

KNIGHT_ROOK_KING = ["NNRKR", "NRNKR", "NRKNR", "NRKRN", "RNNKR", "RNKNR", "RNKRN", "RKNNR", "RKNRN", "RKRNN"]


def start_position(n):
    files = [None] * 8
    files[2 * (n % 4) + 1] = "B"
    r = n // 4
    files[2 * (r % 4)] = "B"
    s = r // 4
    empty = [i for i in range(8) if files[i] is None]
    files[empty[s % 6]] = "Q"
    empty = [i for i in range(8) if files[i] is None]
    for i, piece in zip(empty, KNIGHT_ROOK_KING[s // 6]):
        files[i] = piece
    white = "".join(files)
    return f"{white.lower()}/pppppppp/8/8/8/8/PPPPPPPP/{white} w - -"


def count(engine, fen, depth, chess960=False):
    options = "setoption name UCI_Chess960 value true\n" if chess960 else ""
    out = subprocess.run([engine], input=f"{options}position fen {fen}\ngo perft {depth}\nquit\n",
                         capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        if line.startswith("Nodes searched:"):
            return int(line.split(":")[1])
    raise RuntimeError(f"no count for {fen}")


def main():
    engine = sys.argv[1] if len(sys.argv) > 1 else "stockfish"
    assert start_position(518).startswith("rnbqkbnr/"), start_position(518)
    assert start_position(0).startswith("bbqnnrkr/"), start_position(0)
    positions = list(STANDARD)
    for n in random.Random(2026).sample(range(960), 20):
        positions.append((start_position(n), 5))
    for fen, deepest in positions:
        for depth in range(1, deepest + 1):
            print(depth, count(engine, fen, depth), fen)
    for fen, deepest in CASTLING_RANDOM:
        for depth in range(1, deepest + 1):
            print(depth, count(engine, fen, depth, chess960=True), fen)


if __name__ == "__main__":
    main()
