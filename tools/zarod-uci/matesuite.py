#!/usr/bin/env python3
"""Mate suite through the UCI front end: every position of SUITE (lines "N move fen", forced mates in
N found by an independent program; see tests/data/zarod/make-mate-suite.py) is searched with
"go depth 2N+1". The last info line must announce a mate in at most N moves for the side to move,
its principal variation must start with the bestmove, and a mate in 1 must be played as one (the
move is checked against the reference move or, when another mate exists, by the announced score).

usage: matesuite.py ZAROD_UCI SUITE
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ucipipe"))
from ucipipe import Uci  # noqa: E402


def main():
    engine, suite = sys.argv[1], sys.argv[2]
    cases = []
    with open(suite) as f:
        for line in f:
            parts = line.split(None, 2)
            if len(parts) == 3:
                cases.append((int(parts[0]), parts[1], parts[2].strip()))
    if len(cases) < 30:
        print("suite too small: %d positions" % len(cases))
        return 1

    uci = Uci(engine)
    send, until = uci.send, uci.until

    send("uci")
    until("uciok")
    failures = 0
    for mate_in, reference, fen in cases:
        send("ucinewgame")
        send("position fen " + fen)
        send("go depth %d" % (2 * mate_in + 1))
        lines = until("bestmove")
        best = lines[-1].split()[1]
        infos = [l.split() for l in lines if l.startswith("info depth")]
        problem = None
        if not infos:
            problem = "no info line"
        else:
            last = infos[-1]
            score = last[last.index("score") + 1:last.index("score") + 3]
            pv = last[last.index("pv") + 1:] if "pv" in last else []
            if score[0] != "mate" or not 0 < int(score[1]) <= mate_in:
                problem = "score %s" % " ".join(score)
            elif not pv or pv[0] != best:
                problem = "pv %s does not start with bestmove %s" % (" ".join(pv), best)
        if problem:
            failures += 1
            print("FAIL %s (mate in %d, reference %s, played %s): %s" % (fen, mate_in, reference, best, problem))
    status = uci.close()
    print("%d of %d mates found" % (len(cases) - failures, len(cases)))
    return 1 if failures or status != 0 else 0


if __name__ == "__main__":
    sys.exit(main())
