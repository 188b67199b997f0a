// The floating-point colour buffer of a baked light map, with the two passes that run before its
// colours are merged into a texture: filling in the lexels a reduced lighting profile skipped,
// and a fixed 3x3 blur. Colours stay unbounded floats until the merge clamps them.
#pragma once

#include "core/color.h"
#include "platform/types.h"

#include <vector>

class lkColorMap {
public:
    // Every channel of every texel starts at 0.
    lkColorMap(U32 width, U32 height);

    // Under profile quality 1 (step 2) or 2 (step 4) every texel takes the value of the computed
    // texel at its column and row rounded down to the step; any other quality leaves the buffer.
    void lkFillInLighting();
    // Replaces the inner texels with their 3x3 blur (the accumulator's alpha starts at 1);
    // the border keeps its values, and a buffer under 3 texels wide or high is left as it is.
    void lkBlur();
    // Writes the buffer as an RGB picture to "lightmaps/lightmap_N.png" in the write directory,
    // N counting the dumps from 0, for looking at a bake by eye. False when it could not be written.
    bool lkTestDump();

    U32 getWidth() const { return mWidth; }
    U32 getHeight() const { return mHeight; }
    ColorF& at(U32 x, U32 y) { return mData[x + y * mWidth]; }
    const ColorF& at(U32 x, U32 y) const { return mData[x + y * mWidth]; }

    // The blur's weights, row by row from dy = -1; they sum to 1.
    static const F32 smBlur[3][3];

private:
    U32 mWidth;
    U32 mHeight;
    std::vector<ColorF> mData;
};
