#!/usr/bin/env python3
"""Game collections too large for memory, as a player's disc meets them.

usage: largeCollectionsDisc.py BRASK WORK_DIR

Makes a disc whose historical-games index holds a million 11-byte records (11 MB) and whose
mate-in-one text is 20 MB of tiny games, runs its entry script with --log, and checks that the
controller starts with the games that fit, says so, plays one of them, refuses methods asked of
wrong objects, and leaves both files as they were.
"""
import hashlib
import os
import shutil
import struct
import subprocess
import sys

MAIN = r"""echo("start");
new CBrask(Board);
Board.SetTimeMode(2);
Board.SetDepth(1);
Board.Init();
Board.Historical_ByYear(0, 4000000000);
echo("history games:" SPC Board.Historical_NumRecords());
Board.Puzzle_ByMateInOne();
echo("mate in one:" SPC Board.Puzzle_NumRecords());
Board.Historical_ByYear(1990, 0);
Board.Historical_Play(Board.Historical_NumRecords() - 1);
echo("last kept game plies:" SPC Board.GetNumPlys() - 1);
%other = new ScriptObject();
echo("other:" SPC CBrask::Historical_NumRecords(%other) @ "|" @ CBrask::Puzzle_NumRecords(99999));
%other.delete();
Board.Quit();
Board.delete();
echo("end");
quit();
"""

HISTORY_GAME = b'[Date "1990.01.01"]\n[White "Abel"]\n[Black "Zorn"]\n[Result "1-0"]\n\n1.e4 e5 2.Nf3 1-0\n\n'


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def main():
    brask, work = sys.argv[1], sys.argv[2]
    shutil.rmtree(work, ignore_errors=True)
    games = os.path.join(work, "Games")
    os.makedirs(games)
    with open(os.path.join(work, "main.cs"), "w") as f:
        f.write(MAIN)
    pgn = os.path.join(games, "2000 History Games.pgn")
    with open(pgn, "wb") as f:
        f.write(HISTORY_GAME)
    pgh = os.path.join(games, "2000 History Games.pgh")
    record = struct.pack("<II", 0, 1990) + b"\x00\x00\x01"
    with open(pgh, "wb") as f:
        f.write(b"\x0aBRASKGAMES" + struct.pack("<II", 2, 1000000) + record * 1000000)
    tiny = b'[White "w"]\n1.Qh5\n'
    mate = os.path.join(games, "Mate in one.pgn")
    with open(mate, "wb") as f:
        f.write(tiny * ((20 << 20) // len(tiny)))
    before = {p: digest(p) for p in (pgn, pgh, mate)}

    run = subprocess.run([brask, "--disc", work, "--log", "--frames", "5"], stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, timeout=600)
    out = run.stdout.decode("utf-8", "replace").replace("\r", "")
    lines = out.split("\n")
    faults = []
    if run.returncode != 0:
        faults.append("exit status %d" % run.returncode)

    def value(prefix):
        found = [l[len(prefix):] for l in lines if l.startswith(prefix)]
        if not found:
            faults.append("no line " + prefix)
            return None
        return found[0]

    history = value("history games: ")
    if history is not None and not 1000 < int(history) < 1000000:
        faults.append("history games kept: " + history)
    mates = value("mate in one: ")
    if mates is not None and not 1000 < int(mates) < (20 << 20) // len(tiny):
        faults.append("mate-in-one games kept: " + mates)
    if value("last kept game plies: ") != "3":
        faults.append("the last kept historical game did not play")
    value("other: ")
    for message in ("Games/2000 History Games.pgh: not enough memory for 1000000 games; the first %s are kept" % history,
                    "Games/Mate in one.pgn: not enough memory for more than %s games" % mates):
        if not any(message in l for l in lines):
            faults.append("missing message: " + message)
    if "end" not in lines:
        faults.append("the script did not end")
    for p, d in before.items():
        if digest(p) != d:
            faults.append(os.path.basename(p) + " changed")
    if faults:
        sys.stdout.write(out[-4000:])
        print("\n".join("FAULT: " + f for f in faults))
        return 1
    print("history %s, mate in one %s" % (history, mates))
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
