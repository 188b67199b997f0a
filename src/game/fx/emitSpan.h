// The time an owner feeds its emitter in one frame, worked out from the frame's figures and a
// datablock's rate: bounded, so one frame never steps an emitter for minutes; and the range of
// the wake and froth rate that such spans are made from.
#pragma once

#include "platform/types.h"

namespace emitspan {

// No span is longer than a minute.
inline constexpr U32 MaxSpanMS = 60000;

// Negative and non-finite figures give 0.
inline U32 fromMS(F32 ms) {
    if (!(ms > 0.0f))
        return 0;
    return ms < F32(MaxSpanMS) ? U32(ms) : MaxSpanMS;
}

// Wakes and froth emit speed * splashFreqMod milliseconds a second.
inline constexpr F32 MaxSplashFreqMod = 10000.0f;

// Brings a splashFreqMod into 0 to MaxSplashFreqMod (NaN gives 0); true when it was out.
inline bool clampSplashFreqMod(F32& value) {
    if (value >= 0.0f && value <= MaxSplashFreqMod)
        return false;
    value = value > 0.0f ? MaxSplashFreqMod : 0.0f;
    return true;
}

} // namespace emitspan
