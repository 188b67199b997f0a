// The remote speaker's encoder: 16-bit samples become 4-bit adaptive differences, two to a byte
// (the first sample in the high nibble), which is what the speaker plays.
#pragma once

#include "platform/types.h"

// Where the encoding of one stream stands between packets.
struct WENCInfo {
    S32 predictor;
    S32 step;
    U8 reserved[24];
};
static_assert(sizeof(WENCInfo) == 32);

enum : U32 { WENC_FLAG_FIRST = 0, WENC_FLAG_CONT = 1, WENC_FLAG_LAST = 2 };

// Encodes `samples` samples into `out` ((samples + 1) / 2 bytes) and returns that size. The first
// packet of a stream (WENC_FLAG_FIRST) starts from a fresh state; the others go on from `info`.
S32 WENCGetEncodeData(WENCInfo* info, U32 flag, const S16* pcm, S32 samples, U8* out);
