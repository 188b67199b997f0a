#!/usr/bin/env bash
# Makes the Ogg Vorbis fixtures and their decoded references (needs python3 and vorbis-tools).
# tone-mono: 1 s of 440 Hz, mono 22050 Hz; tone-stereo: 0.5 s of 440 Hz left and 660 Hz right,
# 44100 Hz; chained: the two files one after the other. Each .raw is oggdec's 16-bit
# little-endian signed output of its .ogg.
set -euo pipefail
cd "$(dirname "$0")"
python3 - <<'PY'
import math, struct, wave
def tone(path, rate, secs, freqs):
    n = int(rate * secs)
    with wave.open(path, 'wb') as w:
        w.setnchannels(len(freqs)); w.setsampwidth(2); w.setframerate(rate)
        w.writeframes(b''.join(struct.pack('<' + 'h' * len(freqs),
            *[int(12000 * math.sin(2 * math.pi * f * i / rate)) for f in freqs]) for i in range(n)))
tone('/tmp/tone-mono.wav', 22050, 1.0, [440])
tone('/tmp/tone-stereo.wav', 44100, 0.5, [440, 660])
PY
oggenc -Q -q 2 --serial 1 -o tone-mono.ogg /tmp/tone-mono.wav
oggenc -Q -q 2 --serial 2 -o tone-stereo.ogg /tmp/tone-stereo.wav
cat tone-mono.ogg tone-stereo.ogg > chained.ogg
oggdec -Q -R -b 16 -e 0 -s 1 -o tone-mono.raw tone-mono.ogg
oggdec -Q -R -b 16 -e 0 -s 1 -o tone-stereo.raw tone-stereo.ogg
