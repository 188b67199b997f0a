#!/usr/bin/python3
"""Differential corpus of the bad-word filter: random texts and added words run through a naive
matcher written from the filter's rules, without its word tree. A word is a run of letter classes
(gen_remap_table.py's table); matching starts at every letter, skips bytes that are not letters,
reads at most 32 letters, and stops at the first listed word or as soon as the letters read are
no longer the start of any listed word. Each replaced letter takes the replacement character at
(junk position mod its length), and the junk position then steps by the junk table entry at
(position AND 31). addBadWord accepts an empty word without adding anything, and refuses one over
32 characters, one with a byte that is not a letter, one a listed word starts, and one that starts
a listed longer word.

Each line of the output is one call on a single filter, made with the built-in words, in order:
    A <word hex> <1|0>                                    addBadWord and its result
    F <replacement hex or -> <text hex> <result hex> <junk position after> <containsBadWords>
Regenerate with:
    /usr/bin/python3 tools/badwordref/gen_filter_corpus.py > tests/data/game/badWordCorpus.txt
"""
import random
import re
import subprocess
import sys
from pathlib import Path

here = Path(__file__).resolve().parent
inc = subprocess.run([sys.executable, str(here / "gen_remap_table.py")], capture_output=True, text=True,
                     check=True).stdout
REMAP = re.findall(r"'(.)'", "\n".join(l for l in inc.splitlines() if not l.startswith("//")))
assert len(REMAP) == 256

BUILT_IN = ["shit", "fuck", "cock", "bitch", "cunt", "zqxvbk", "bastard", "dick", "whore", "goddamn", "asshole"]
JUNK = list(b"Brask Zarod: knight takes f7 +!?")
DEFAULT = b"knqwrtlzs"


def classes(data):
    return "".join(REMAP[b] for b in data)


class Naive:
    def __init__(self):
        self.words = []
        self.junk = 0
        for w in BUILT_IN:
            assert self.add(w.encode())

    def add(self, word):
        if not word:
            return True  # no letter to walk: accepted, nothing added
        if len(word) > 32 or "-" in classes(word):
            return False
        c = classes(word)
        if any(c.startswith(w) or w.startswith(c) for w in self.words):
            return False
        self.words.append(c)
        return True

    def match_at(self, data, start):
        """Positions of the letters of the word found from `start`, or None."""
        letters = [i for i in range(start, len(data)) if REMAP[data[i]] != "-"][:32]
        read = ""
        for n, i in enumerate(letters):
            read += REMAP[data[i]]
            if read in self.words:
                return letters[:n + 1]
            if not any(w.startswith(read) for w in self.words):
                return None
        return None

    def contains(self, data):
        return any(self.match_at(data, s) for s in range(len(data)))

    def filter(self, data, replacement):
        rep = replacement or DEFAULT
        out = bytearray(data)
        s = 0
        while s < len(out):
            found = self.match_at(bytes(out), s)
            if found:
                for i in found:
                    out[i] = rep[self.junk % len(rep)]
                    self.junk = (self.junk + JUNK[self.junk & 31]) & 0xFFFFFFFF
                s = found[-1] + 1
            else:
                s += 1
        return bytes(out)


FOLD = {}
for b in range(1, 256):
    FOLD.setdefault(REMAP[b], []).append(b)
NOISE = [b for b in range(1, 256) if REMAP[b] == "-"]


def disguise(word, rng):
    """A listed word as players write it: any byte of each letter's class, noise between."""
    out = bytearray()
    for ch in word:
        out.append(rng.choice(FOLD[ch.upper()]))
        if rng.random() < 0.25:
            out += bytes(rng.choice(NOISE) for _ in range(rng.randint(1, 3)))
    if rng.random() < 0.3:
        del out[rng.randrange(len(out))]
    return bytes(out)


def random_text(naive, rng):
    parts = []
    for _ in range(rng.randint(0, 8)):
        r = rng.random()
        if r < 0.45:
            w = rng.choice(naive.words)
            parts.append(disguise(w[:rng.randint(1, len(w))] if rng.random() < 0.3 else w, rng))
        elif r < 0.75:
            parts.append(bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz01 .-") for _ in range(rng.randint(1, 10))))
        else:
            parts.append(bytes(rng.randint(1, 255) for _ in range(rng.randint(1, 10))))
    return b"".join(parts)


def random_word(naive, rng):
    r = rng.random()
    if r < 0.3:
        w = rng.choice(naive.words).lower()
        if rng.random() < 0.5:
            return (w + "".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(1, 4)))).encode()
        return w[:rng.randint(1, len(w))].encode()
    if r < 0.4:
        return bytes(rng.choice(b"abc de1") for _ in range(rng.randint(0, 6)))
    if r < 0.45:
        return b"q" * rng.choice([32, 33, 40])
    return disguise("".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(3, 8))), rng) \
        if rng.random() < 0.2 else "".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(3, 8))).encode()


def hexs(b):
    return b.hex() if b else "-"


rng = random.Random(20261214)
naive = Naive()
print("# Generated by tools/badwordref/gen_filter_corpus.py; see the script for the format.")
for n in range(3000):
    if rng.random() < 0.08:
        w = random_word(naive, rng)
        print("A %s %d" % (hexs(w), naive.add(w)))
        continue
    text = random_text(naive, rng)
    rep = rng.choice([None, None, b"*", b"#@", bytes(rng.randint(1, 255) for _ in range(rng.randint(1, 31)))])
    contains = naive.contains(text)
    out = naive.filter(text, rep)
    print("F %s %s %s %d %d" % (hexs(rep), hexs(text), hexs(out), naive.junk, contains))
