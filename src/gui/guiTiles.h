// Tiled drawing: which copies of a repeated picture meet the update rectangle, in 64-bit, so a
// control of any extent draws only what shows, and its counts neither overflow nor loop.
#pragma once

#include "platform/types.h"

#include <algorithm>

namespace GuiTiles {

// Rounds towards minus infinity, for tiles left of the origin.
inline S64 floorDiv(S64 a, S64 b) {
    const S64 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Tiles first .. end-1 of `count` laid from `origin` in steps of `step` meet [clipStart, clipEnd).
struct Span {
    S64 first = 0;
    S64 end = 0;
};

inline Span visible(S64 origin, S64 step, S64 count, S64 clipStart, S64 clipEnd) {
    if (step <= 0 || count <= 0 || clipEnd <= clipStart)
        return {};
    const S64 first = std::max<S64>(0, floorDiv(clipStart - origin, step));
    const S64 end = std::min<S64>(count, floorDiv(clipEnd - 1 - origin, step) + 1);
    return {first, std::max(first, end)};
}

// A count for a Point2I: at most the largest S32.
inline S32 clampCount(S64 n) {
    return S32(std::clamp<S64>(n, 0, 0x7FFFFFFF));
}

} // namespace GuiTiles
