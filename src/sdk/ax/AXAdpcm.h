// The console's 4-bit ADPCM: frames of 8 bytes, a predictor/scale byte (coefficient pair in bits
// 4-6, scale exponent in bits 0-3) and 14 signed nibbles, high nibble first. Each sample is
//   s = clamp16((nibble * 2^scale * 2048 + c1 * hist1 + c2 * hist2 + 1024) >> 11)
// with c1, c2 the chosen coefficient pair (5.11 fixed point) and hist1, hist2 the last two samples.
#pragma once

#include "platform/types.h"

constexpr U32 ADPCM_FRAME_BYTES = 8;
constexpr U32 ADPCM_FRAME_SAMPLES = 14;

inline S16 adpcmDecodeSample(S32 nibble, U8 predScale, const S16 coefs[16], S16 hist1, S16 hist2) {
    U32 pair = (predScale >> 4) & 7;
    S32 scale = 1 << (predScale & 0xF);
    S64 v = (S64(nibble) * scale * 2048 + S64(coefs[pair * 2]) * hist1 + S64(coefs[pair * 2 + 1]) * hist2 + 1024) >> 11;
    if (v > 32767)
        v = 32767;
    if (v < -32768)
        v = -32768;
    return S16(v);
}

inline S32 adpcmNibble(U8 byte, bool low) {
    S32 n = low ? (byte & 0xF) : (byte >> 4);
    return n >= 8 ? n - 16 : n;
}

// Bytes of ADPCM frames holding `samples` samples.
inline U64 adpcmFrameBytes(U64 samples) {
    return (samples + ADPCM_FRAME_SAMPLES - 1) / ADPCM_FRAME_SAMPLES * ADPCM_FRAME_BYTES;
}
