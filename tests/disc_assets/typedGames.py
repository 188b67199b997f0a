#!/usr/bin/env python3
"""The typed historical games of the disc's games collection.

usage: typedGames.py same SOURCE_DIR
           the collection's games are those of the typed source
           (tools/puzzlegen/history-games.pgn): the same tags and moves, in the same order
       typedGames.py check SOURCE_DIR STOCKFISH FIXTURE_DIR
           the typed-game check of tools/puzzlegen/historical.py leaves out each wrong game of
           FIXTURE_DIR/typed.pgn with its reason (expected.txt, scores left out as they depend on
           the engine's version) and writes the right ones alone: the self-play game the
           collection held before goes
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(sys.argv[2], "tools", "puzzlegen"))
from historical import read_pgn, san_words  # noqa: E402


def games(path):
    return [(tags, san_words(text), text.split()[-1]) for tags, text in read_pgn(path)]


def same(source):
    typed = games(os.path.join(source, "tools", "puzzlegen", "history-games.pgn"))
    disc = games(os.path.join(source, "disc", "Games", "2000 History Games.pgn"))
    if disc != typed:
        for k, (a, b) in enumerate(zip(disc, typed)):
            if a != b:
                print("game %d differs: %s - %s" % (k + 1, a[0].get("White"), a[0].get("Black")))
                break
        print("%d typed games on the disc, %d in the source" % (len(disc), len(typed)))
        return 1
    print("%d typed games" % len(typed))
    return 0


def check(source, stockfish, fixture):
    work = tempfile.mkdtemp()
    try:
        shutil.copy(os.path.join(fixture, "history.pgn"), os.path.join(work, "2000 History Games.pgn"))
        run = subprocess.run([sys.executable, os.path.join(source, "tools", "puzzlegen", "historical.py"), stockfish,
                              "-", work, "--games-only", "--typed", os.path.join(fixture, "typed.pgn")],
                             capture_output=True, text=True)
        got = re.sub(r" at cp -?\d+ ", " at cp N ", run.stdout)
        with open(os.path.join(fixture, "expected.txt")) as f:
            want = f.read()
        faults = []
        if run.returncode != 0 or got != want:
            faults.append("the tool said:\n" + run.stdout + run.stderr)
        written = games(os.path.join(work, "2000 History Games.pgn"))
        names = [t.get("White") for t, _, _ in written]
        if names != ["Mate", "Queen won"]:
            faults.append("the collection holds %s" % names)
        for fault in faults:
            print(fault)
        return 1 if faults else 0
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    if sys.argv[1] == "same":
        sys.exit(same(sys.argv[2]))
    sys.exit(check(*sys.argv[2:5]))
