#!/usr/bin/env python3
# Writes the damaged WAV fixtures: zero-sample.wav (stereo 8-bit, a data chunk of one byte: not
# one whole sample per channel) and 24-bit.wav (mono 24-bit PCM, a width no voice plays).
import os
import struct

os.chdir(os.path.dirname(os.path.abspath(__file__)))


def wav(channels, bits, rate, data):
    fmt = struct.pack('<4sIHHIIHH', b'fmt ', 16, 1, channels, rate, rate * channels * bits // 8,
                      channels * bits // 8, bits)
    chunk = b'data' + struct.pack('<I', len(data)) + data + (b'\0' if len(data) & 1 else b'')
    body = b'WAVE' + fmt + chunk
    return b'RIFF' + struct.pack('<I', len(body)) + body


with open('zero-sample.wav', 'wb') as f:
    f.write(wav(2, 8, 22050, b'\x80'))
with open('24-bit.wav', 'wb') as f:
    f.write(wav(1, 24, 22050, b'x' * 300))
