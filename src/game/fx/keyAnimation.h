// Key-string animation shared by the animated light and the sun flare. Each character of a key
// string is one key in time order; "A" stands for a channel's minimum, "Z" for its maximum and
// the letter k places in between for k/25 of the way. A string of n keys takes n - 1 equal steps
// over the channel's time, then starts again.
#pragma once

#include "platform/types.h"

namespace KeyAnimation {

// The key count of a string: its length, 0 for none. The characters are not checked.
U32 keyCount(const char* keys);

// Keys per second for one pass through `count` keys in `time` seconds; `previous` when the time
// is 0. The count is taken as unsigned, so an empty string gives a huge rate that is never used.
F32 keyRate(U32 count, F32 time, F32 previous);

// The value between keys key1 and key2 of a string, frac of the way from the first to the second.
// Other characters than letters lie outside min..max. Positions past the string's last key read
// the last key; an empty string reads the minimum.
F32 lerpKey(const char* keys, U32 key1, U32 key2, F32 min, F32 max, F32 frac);

// One channel's progress through its keys.
struct Channel {
    F32 elapsed = 0;
    F32 rate = 0;

    void reset() { elapsed = 0; }
    // Adds the seconds and wraps the elapsed time into its pass (an elapsed time equal to the time
    // stays). False, with nothing changed, for a time that is not above 0: such a channel is not
    // animated.
    bool advance(F32 seconds, F32 time);
    // The channel's value from a key string at the current elapsed time; with lerp off it steps
    // from key to key.
    F32 value(const char* keys, bool lerp, F32 min, F32 max) const;
};

} // namespace KeyAnimation

// The clocks the effects read; tests put their own in place.
namespace FxClock {
extern U32 (*realMilliseconds)();
extern U32 (*virtualMilliseconds)();
} // namespace FxClock
