#!/usr/bin/env python3
"""Puzzles from positions of real games: the mate-in-2, 3 and 4 sets that Debian's pychess package
ships as data (learn/puzzles/mate_in_N.pgn, GPL-3+ by the package's copyright file), checked one by
one with stockfish, put together with the self-play puzzles already on the disc.

usage: historical.py STOCKFISH PUZZLE_DIR DISC_GAMES [--depth N (12)] [--jobs N] [--games-only]
                     [--typed FILE.pgn]

With --games-only (PUZZLE_DIR unused) only the typed games below are checked and written; --typed
reads them from another file.

A source puzzle is taken when its recorded line is a forced mate in exactly its number of moves:
at every step of the mating side the recorded move is the only one that mates that fast (so the
puzzle has one answer at each step), the defence is the longest, and the line ends in mate. Each
taken puzzle also gives a mate in one, its last position, when only one move mates there. The
players, the place and the date are the source's; the moves are written again in SAN by
puzzlegen's writer from the position's legal moves as stockfish lists them.

The collections (the disc's puzzle numbering leaves room for 3800, 300, 700 and 200; a count in a
collection's name is as many as it takes):

  Mate in one.pgn            the disc's self-play ones, then mates in one (last positions)
  Find the best move.pgn     self-play, then mates in 2
  200 Easy Tactics.pgn       self-play, then mates in 3 (up to 200)
  200 Advanced Tactics.pgn   self-play, then mates in 4 (up to 200)

The self-play puzzles are those of the current files whose Site is "Brask Zarod self-play", kept
as they are and first, so the puzzles' numbers in the players' profiles stay theirs. Source
puzzles follow in order of their date.

The typed games: history-games.pgn beside this script holds whole games typed from their published
scores (the moves of a game are facts), in order of their date. Each is checked before it enters
"2000 History Games.pgn": every move names exactly one legal move and is written as puzzlegen's
writer writes it (check and mate marks included), the result after the moves is the Result tag,
and the last position fits it: a game that ends in mate is won by the mating side and its last
move carries "#", a stalemate is a draw; a game given up stands at least RESIGNED centipawns (or a
mate) for the winner in stockfish's eyes at depth 18, a draw agreed at most DRAWN from level, or on
a position that came three times. A game that fails is named with its reason and left out. The
typed games that pass are the whole file: it holds historical games only. Its name is the one
the chess controller reads, whatever number of games it holds.
"""
import argparse
import multiprocessing
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ucipipe"))
from puzzlegen import START, Board, key_of, movetext, san, search, wrap  # noqa: E402
from ucipipe import Uci  # noqa: E402

SOURCES = {2: "mate_in_2.pgn", 3: "mate_in_3.pgn", 4: "mate_in_4.pgn"}
COLLECTIONS = [  # file, source mate length (1: last positions), room
    ("Mate in one.pgn", 1, 3800),
    ("Find the best move.pgn", 2, 300),
    ("200 Easy Tactics.pgn", 3, 200),
    ("200 Advanced Tactics.pgn", 4, 200),
]
SELF_PLAY = "Brask Zarod self-play"
TYPED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "history-games.pgn")
HISTORY = "2000 History Games.pgn"
TAGS = ("Event", "Site", "Date", "Round", "White", "Black", "Result")
RESULTS = ("1-0", "0-1", "1/2-1/2")
RESIGNED, DRAWN, END_DEPTH = 150, 150, 18


def read_pgn(path):
    """[(tags dict, movetext)] of a PGN file."""
    games, tags, moves = [], {}, []
    # PGN text is ISO 8859-1, as the source files are.
    with open(path, encoding="latin-1") as f:
        for line in f:
            line = line.rstrip("\n")
            m = re.match(r'\[(\w+) "(.*)"\]\s*$', line)
            if m:
                if moves:
                    games.append((tags, " ".join(moves)))
                    tags, moves = {}, []
                tags[m.group(1)] = m.group(2)
            elif line.strip():
                moves.append(line.strip())
    if tags:
        games.append((tags, " ".join(moves)))
    return games


def san_words(text):
    """The moves of a movetext: no numbers, comments, variations or result."""
    text = re.sub(r"\{[^}]*\}", " ", text)
    while "(" in text:
        text = re.sub(r"\([^()]*\)", " ", text)
    words = []
    for w in text.split():
        w = re.sub(r"^\d+\.+", "", w)
        if w and w not in ("*", "1-0", "0-1", "1/2-1/2"):
            words.append(w)
    return words


SAN = re.compile(r"^([KQRBN])?([a-h])?([1-8])?x?([a-h][1-8])(?:=?([QRBN]))?$")


def to_uci(sf, board, word):
    """The legal move that the SAN `word` names (check marks aside), and the position after it;
    (None, None) when no legal move or more than one fits it."""
    want = word.rstrip("+#!?")
    if want in ("O-O", "O-O-O", "0-0", "0-0-0"):
        king = [m for m in board.legal if board.squares.get(m[:2], "").upper() == "K" and
                abs(ord(m[2]) - ord(m[0])) == 2 and (m[2] == "g") == (want in ("O-O", "0-0"))]
        fits = king
    else:
        m = SAN.match(want)
        if not m:
            return None, None
        piece, file, rank, to, promo = m.groups()
        piece = piece or "P"
        fits = [mv for mv in board.legal
                if mv[2:4] == to and board.squares.get(mv[:2], "").upper() == piece and
                (not file or mv[0] == file) and (not rank or mv[1] == rank) and
                (mv[4:].upper() == (promo or ""))]
    if len(fits) != 1:
        return None, None
    return fits[0], Board(sf, board.fen, [fits[0]])


def check(sf, fen, n, words, depth):
    """(normalised FEN, line in coordinates, FEN before the last move) when the recorded line is a
    forced mate in exactly n with one answer at each step and the longest defence; else a reason."""
    board = Board(sf, fen)
    start = board.fen
    line = []
    for i, word in enumerate(words[: 2 * n - 1]):
        mover = i % 2 == 0
        left = n - i // 2
        if mover:
            r = search(sf, board.fen, depth, multipv=2)
            if 1 not in r or r[1][:2] != ("mate", left):
                return "not mate in %d" % left
            if 2 in r and r[2][0] == "mate" and 0 < r[2][1] <= left:
                return "two answers"
        move, after = to_uci(sf, board, word)
        if move is None:
            return "move %s not legal" % word
        if mover and move != r[1][2][0]:
            return "recorded move not the fastest"
        if not mover:
            # The longest defence: the mating side still needs all its remaining moves.
            r = search(sf, after.fen, depth)
            if 1 not in r or r[1][:2] != ("mate", left - 1):
                return "not the longest defence"
        if i == 2 * n - 2:
            last = board.fen
        line.append(move)
        board = after
    if len(words) != 2 * n - 1 or not board.mate:
        return "line does not end in mate"
    return start, line, last


def one_answer_mate(sf, fen, depth):
    r = search(sf, fen, min(depth, 8), multipv=2)
    return 1 in r and r[1][:2] == ("mate", 1) and not (2 in r and r[2][0] == "mate" and r[2][1] == 1)


def work(args, jobs, results):
    sf = Uci(args.stockfish)
    sf.send("uci")
    sf.until("uciok")
    sf.send("setoption name Threads value 1")
    sf.send("setoption name Hash value 32")
    for key, n, tags, text in jobs:
        sf.send("ucinewgame")
        fen = tags.get("FEN", "")
        fields = fen.split()
        if len(fields) == 6 and fields[5] == "0":
            fields[5] = "1"  # the source counts moves from 0
        got = check(sf, " ".join(fields), n, san_words(text), args.depth)
        if isinstance(got, str):
            results.put((key, None, got))
            continue
        start, line, last = got
        puzzle = (start, n, movetext(sf, start, line))
        one = None
        if one_answer_mate(sf, last, args.depth):
            one = (Board(sf, last).fen, 1, movetext(sf, last, line[-1:]))
        results.put((key, (puzzle, one), None))
        print("puzzle %s of mate in %d taken" % (key[1] + 1, n), flush=True)
    sf.close()
    results.put(None)


def date_key(tags):
    d = tags.get("Date", "????")
    return (d[:4] if d[:4].isdigit() else "9999", d)


def write_collection(path, historical, selfplay):
    with open(path, "w", encoding="latin-1", newline="\n") as out:
        for tags, text in selfplay:
            out.write("".join('[%s "%s"]\n' % t for t in tags.items()))
            out.write("\n" + wrap(text.split()) + "\n\n")
        for k, (fen, n, words, tags, source) in enumerate(historical):
            result = "1-0" if fen.split()[1] == "w" else "0-1"
            head = [("Event", "Mate in %d" % n), ("Site", tags.get("Site", "?")), ("Date", tags.get("Date", "????.??.??")),
                    ("Round", str(k + 1)), ("White", tags.get("White", "?")), ("Black", tags.get("Black", "?")),
                    ("Result", result), ("SetUp", "1"), ("FEN", fen), ("Annotator", source)]
            # A quote or backslash inside a source value would end or escape it: left out.
            out.write("".join('[%s "%s"]\n' % (k, v.replace('"', "").replace("\\", "")) for k, v in head))
            out.write("\n" + wrap(words + [result]) + "\n\n")


def check_typed(sf, tags, text):
    """(True, the game's movetext as the collection holds it) when the game passes the checks
    above; else (False, the reason it does not)."""
    words = text.split()
    if not words or words[-1] != tags.get("Result"):
        return False, "movetext does not end in the Result tag"
    if tags["Result"] not in RESULTS:
        return False, "no result"
    if not re.match(r"^\d{4}\.", tags.get("Date", "")):
        return False, "no year"
    if any(t not in tags for t in TAGS):
        return False, "a tag of the seven missing"
    board = Board(sf, START)
    seen = {key_of(board.fen): 1}
    out = []
    for word in san_words(" ".join(words[:-1])):
        move, _ = to_uci(sf, board, word)
        if move is None:
            return False, "%d%s %s is not one legal move" % (board.fullmove, "." if board.white else "...", word)
        written, after = san(sf, board, move)
        if written != word:
            return False, "%d%s %s is written %s" % (board.fullmove, "." if board.white else "...", word, written)
        out.append(("%d." % board.fullmove if board.white else "") + written)
        board = after
        seen[key_of(board.fen)] = seen.get(key_of(board.fen), 0) + 1
    result = tags["Result"]
    white_won = result == "1-0"
    if board.mate:
        if result == "1/2-1/2" or white_won == board.white or not out[-1].endswith("#"):
            return False, "ends in mate but the result or mark says otherwise"
    elif not board.legal:
        if result != "1/2-1/2":
            return False, "ends in stalemate but is not a draw"
    else:
        r = search(sf, board.fen, END_DEPTH)
        if 1 not in r:
            return False, "no score for the last position"
        kind, value = r[1][:2]
        if not board.white:
            value = -value  # the score from White's side
        if result == "1/2-1/2":
            if seen[key_of(board.fen)] < 3 and (kind == "mate" or abs(value) > DRAWN):
                return False, "drawn at %s %d for White" % (kind, value)
        elif (kind == "mate" and (value > 0) != white_won) or (
                kind == "cp" and (value if white_won else -value) < RESIGNED):
            return False, "given up at %s %d for White" % (kind, value)
    return True, wrap(out + [result])


def write_typed(sf, games, typed=TYPED):
    """Checks the typed games and writes those that pass as the historical collection; the number
    written."""
    path = os.path.join(games, HISTORY)
    sf.send("setoption name MultiPV value 1")
    written, out = 0, []
    for tags, text in read_pgn(typed):
        sf.send("ucinewgame")
        ok, got = check_typed(sf, tags, text)
        if not ok:
            print("left out: %s - %s, %s: %s" % (tags.get("White"), tags.get("Black"), tags.get("Date"), got))
            continue
        out.append("".join('[%s "%s"]\n' % (t, tags[t]) for t in TAGS) + "\n" + got + "\n\n")
        written += 1
    with open(path, "w", encoding="latin-1", newline="\n") as f:
        f.write("".join(out))
    print("%s: %d typed games" % (HISTORY, written))
    return written


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("stockfish")
    ap.add_argument("puzzles")
    ap.add_argument("games")
    ap.add_argument("--depth", type=int, default=12)
    ap.add_argument("--jobs", type=int, default=1)
    ap.add_argument("--games-only", action="store_true")
    ap.add_argument("--typed", default=TYPED)
    args = ap.parse_args()

    sf = Uci(args.stockfish)
    sf.send("uci")
    sf.until("uciok")
    sf.send("setoption name Threads value 1")
    sf.send("setoption name Hash value 64")
    write_typed(sf, args.games, args.typed)
    sf.close()
    if args.games_only:
        return 0

    jobs = []
    for n, name in sorted(SOURCES.items()):
        for i, (tags, text) in enumerate(read_pgn(os.path.join(args.puzzles, name))):
            jobs.append(((n, i), n, tags, text))
    results = multiprocessing.Queue()
    workers = [multiprocessing.Process(target=work, args=(args, jobs[w :: args.jobs], results), daemon=True)
               for w in range(args.jobs)]
    for w in workers:
        w.start()
    found, reasons, running = {}, {}, len(workers)
    while running:
        item = results.get()
        if item is None:
            running -= 1
            continue
        key, got, why = item
        if got:
            found[key] = got
        else:
            reasons[why] = reasons.get(why, 0) + 1
    print("source puzzles %d, taken %d, refused %s" % (len(jobs), len(found), reasons))

    by_length = {n: [] for n in (1, 2, 3, 4)}
    for key, n, tags, text in sorted(jobs, key=lambda j: (date_key(j[2]), j[0])):
        if key not in found:
            continue
        (fen, length, words), one = found[key]
        source = "pychess learn/puzzles/%s, puzzle %d (GPL-3+)" % (SOURCES[n], key[1] + 1)
        by_length[n].append((fen, length, words, tags, source))
        if one:
            by_length[1].append((one[0], 1, one[2], tags, "last move of " + source))
    for name, n, room in COLLECTIONS:
        path = os.path.join(args.games, name)
        selfplay = [(t, m) for t, m in read_pgn(path) if t.get("Site") == SELF_PLAY]
        historical = by_length[n][: max(0, room - len(selfplay))]
        write_collection(path, historical, selfplay)
        print("%s: %d from real games, %d self-play" % (name, len(historical), len(selfplay)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
