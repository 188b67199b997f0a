#!/usr/bin/env python3
"""Synthesises the sample disc's sound effects as 16-bit mono WAV files (standard library only).

usage: sfx.py OUTDIR

Every sound is built from sines, a deterministic noise source and envelopes; nothing is recorded.
See make-sounds.sh for the command that made the disc's sounds.
"""
import math
import os
import random
import struct
import sys
import wave

RATE = 22050


def samples(seconds):
    return int(seconds * RATE)


def envelope(n, attack, decay):
    """Linear attack over `attack` seconds, then exponential decay with time constant `decay`."""
    a = max(1, samples(attack))
    return [(i / a) if i < a else math.exp(-(i - a) / (decay * RATE)) for i in range(n)]


def tone(freq, seconds, attack=0.002, decay=0.05, partials=((1, 1.0),), glide=0.0):
    n = samples(seconds)
    env = envelope(n, attack, decay)
    out = []
    phase = [0.0] * len(partials)
    for i in range(n):
        f = freq * (1 + glide * i / n)
        v = 0.0
        for k, (mult, amp) in enumerate(partials):
            phase[k] += 2 * math.pi * f * mult / RATE
            v += amp * math.sin(phase[k])
        out.append(v * env[i])
    return out


def noise(seconds, seed, attack=0.001, decay=0.01, smooth=0.5):
    """Low-passed white noise (one-pole filter; higher `smooth` is darker)."""
    rng = random.Random(seed)
    n = samples(seconds)
    env = envelope(n, attack, decay)
    out, y = [], 0.0
    for i in range(n):
        y = smooth * y + (1 - smooth) * rng.uniform(-1, 1)
        out.append(y * env[i])
    return out


def mix(*parts, at=None):
    """Adds the parts, each starting at its offset in seconds (all at 0 by default)."""
    offsets = at or [0.0] * len(parts)
    length = max(samples(o) + len(p) for p, o in zip(parts, offsets))
    out = [0.0] * length
    for p, o in zip(parts, offsets):
        s = samples(o)
        for i, v in enumerate(p):
            out[s + i] += v
    return out


def scale(part, gain):
    return [v * gain for v in part]


def write(path, part, peak=0.7):
    top = max(1e-9, max(abs(v) for v in part))
    fade = samples(0.004)  # no click at the end
    data = bytearray()
    for i, v in enumerate(part):
        if i >= len(part) - fade:
            v *= (len(part) - i) / fade
        data += struct.pack("<h", int(round(v / top * peak * 32767)))
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(data))


def sounds():
    wood = ((1, 1.0), (2.76, 0.35), (5.4, 0.12))  # a struck block's inharmonic partials
    yield "move", mix(tone(520, 0.12, decay=0.025, partials=wood), scale(noise(0.03, 1, decay=0.006, smooth=0.3), 0.6))
    yield "capture", mix(
        tone(430, 0.16, decay=0.03, partials=wood),
        scale(noise(0.04, 2, decay=0.008, smooth=0.4), 0.7),
        tone(610, 0.14, decay=0.025, partials=wood),
        scale(noise(0.03, 3, decay=0.006, smooth=0.3), 0.5),
        at=[0.0, 0.0, 0.055, 0.055],
    )
    bell = ((1, 1.0), (2, 0.3), (3, 0.12))
    yield "check", mix(
        tone(880, 0.18, attack=0.004, decay=0.07, partials=bell),
        tone(1175, 0.30, attack=0.004, decay=0.10, partials=bell),
        at=[0.0, 0.11],
    )
    notes = [523.25, 659.25, 783.99, 1046.5]  # a rising major arpeggio
    yield "gameend", mix(
        *[tone(f, 0.9 - 0.1 * k, attack=0.006, decay=0.25, partials=bell) for k, f in enumerate(notes)],
        at=[0.0, 0.12, 0.24, 0.36],
    )
    yield "click", mix(tone(1500, 0.035, attack=0.001, decay=0.008), scale(noise(0.01, 4, decay=0.002, smooth=0.1), 0.3))
    buzz = [(k, 1.0 / k) for k in (1, 3, 5, 7)]  # square-ish
    yield "denied", mix(
        tone(155, 0.12, attack=0.004, decay=0.2, partials=buzz),
        tone(130, 0.16, attack=0.004, decay=0.2, partials=buzz),
        at=[0.0, 0.14],
    )


def main():
    if len(sys.argv) != 2:
        print("usage: sfx.py OUTDIR", file=sys.stderr)
        return 2
    os.makedirs(sys.argv[1], exist_ok=True)
    for name, part in sounds():
        write(os.path.join(sys.argv[1], name + ".wav"), part)
    return 0


if __name__ == "__main__":
    sys.exit(main())
