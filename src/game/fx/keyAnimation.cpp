#include "game/fx/keyAnimation.h"

#include "platform/platformTime.h"

#include <cmath>
#include <cstring>

namespace FxClock {
U32 (*realMilliseconds)() = Platform::getRealMilliseconds;
U32 (*virtualMilliseconds)() = Platform::getVirtualMilliseconds;
} // namespace FxClock

namespace KeyAnimation {

namespace {
S32 keyIndex(char c) {
    if (c >= 'a' && c <= 'z')
        c = char(c - 'a' + 'A');
    return S32(S8(U8(c) - 65));
}
} // namespace

U32 keyCount(const char* keys) {
    return keys ? U32(std::strlen(keys)) : 0;
}

F32 keyRate(U32 count, F32 time, F32 previous) {
    if (time == 0.0f)
        return previous;
    return F32(U32(count - 1)) / time;
}

F32 lerpKey(const char* keys, U32 key1, U32 key2, F32 min, F32 max, F32 frac) {
    const U32 count = keyCount(keys);
    if (count == 0)
        return min;
    key1 = key1 < count ? key1 : count - 1;
    key2 = key2 < count ? key2 : count - 1;
    const F32 k1 = F32(keyIndex(keys[key1]));
    const F32 k2 = F32(keyIndex(keys[key2]));
    return min + ((max - min) / 25.0f) * (k1 + frac * (k2 - k1));
}

bool Channel::advance(F32 seconds, F32 time) {
    if (!(time > 0.0f))
        return false;
    elapsed += seconds;
    // The remainder instead of repeated subtraction: a long pause or a tiny time must not loop
    // for ever, and the result is the same value in (0, time].
    if (elapsed > time) {
        elapsed = std::fmod(elapsed, time);
        if (elapsed <= 0.0f)
            elapsed = time;
    }
    return true;
}

F32 Channel::value(const char* keys, bool lerp, F32 min, F32 max) const {
    const F32 position = elapsed * rate;
    // Out-of-range positions (a rate from before a time was raised) read the last key.
    const F32 clamped = position > 0.0f ? (position < 4294967040.0f ? position : 4294967040.0f) : 0.0f;
    const U32 key1 = U32(std::floor(clamped));
    U32 key2 = key1;
    F32 frac = 0.0f;
    if (lerp) {
        key2 = U32(std::ceil(clamped));
        frac = clamped - F32(key1);
    }
    return lerpKey(keys, key1, key2, min, max, frac);
}

} // namespace KeyAnimation
