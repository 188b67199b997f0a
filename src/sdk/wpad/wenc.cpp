#include "sdk/wpad/wenc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr S32 kMinStep = 127;
constexpr S32 kMaxStep = 24576;
// How the step grows (or shrinks) after each magnitude, in 1/256.
constexpr S32 kStepScale[8] = {230, 230, 230, 230, 307, 409, 512, 614};

U8 encodeOne(WENCInfo& s, S32 sample) {
    const S32 delta = sample - s.predictor;
    U8 nibble = U8(std::min<S32>(7, std::abs(delta) * 4 / s.step));
    if (delta < 0)
        nibble |= 8;
    // Follow the decoder, so that the errors do not add up.
    const S32 diff = ((2 * (nibble & 7) + 1) * s.step) >> 3;
    s.predictor = std::clamp(s.predictor + ((nibble & 8) ? -diff : diff), -32768, 32767);
    s.step = std::clamp((s.step * kStepScale[nibble & 7]) >> 8, kMinStep, kMaxStep);
    return nibble;
}

} // namespace

S32 WENCGetEncodeData(WENCInfo* info, U32 flag, const S16* pcm, S32 samples, U8* out) {
    if (!info || !pcm || !out || samples <= 0)
        return 0;
    if (flag == WENC_FLAG_FIRST) {
        std::memset(info, 0, sizeof *info);
        info->step = kMinStep;
    }
    // A state never started (all zero) would divide by its step.
    info->step = std::clamp(info->step, kMinStep, kMaxStep);
    info->predictor = std::clamp(info->predictor, -32768, 32767);
    const S32 bytes = (samples + 1) / 2;
    for (S32 i = 0; i < bytes; ++i) {
        U8 high = encodeOne(*info, pcm[2 * i]);
        U8 low = 2 * i + 1 < samples ? encodeOne(*info, pcm[2 * i + 1]) : 0;
        out[i] = U8(high << 4 | low);
    }
    return bytes;
}
