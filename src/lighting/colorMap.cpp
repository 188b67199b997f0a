/*
 * Works on the colour buffer in place or through a copy, depending on whether a pass reads texels
 * it also changes. Filling in copies from texels that map to themselves, blurring needs the
 * untouched neighbours, and the dump only reads.
 */
#include "lighting/colorMap.h"

#include "core/res/resManager.h"
#include "core/res/writeFileStream.h"
#include "gfx/gBitmap.h"
#include "light/lightManager.h"

#include <algorithm>
#include <cstdio>

const F32 lkColorMap::smBlur[3][3] = {{0.1f, 0.125f, 0.1f}, {0.125f, 0.1f, 0.125f}, {0.1f, 0.125f, 0.1f}};

lkColorMap::lkColorMap(U32 width, U32 height)
    : mWidth(width), mHeight(height), mData(size_t(width) * size_t(height), ColorF(0, 0, 0, 0)) {}

void lkColorMap::lkFillInLighting() {
    const S32 quality = LightManager::lkLightingProfileQuality;
    if (quality != 1 && quality != 2)
        return;
    const U32 mask = quality == 1 ? 1u : 3u;
    // In-place copying works because a source texel is its own source. With mask 3, texel (7, 5)
    // reads (4, 4), which keeps its value.
    for (U32 y = 0; y < mHeight; ++y)
        for (U32 x = 0; x < mWidth; ++x)
            at(x, y) = at(x & ~mask, y & ~mask);
}

void lkColorMap::lkBlur() {
    if (mWidth < 3 || mHeight < 3)
        return;
    // Neighbours are read from mData while results go here, so no texel mixes in blurred values.
    // The copy also supplies the border.
    std::vector<ColorF> blurred = mData;
    for (U32 y = 1; y + 1 < mHeight; ++y)
        for (U32 x = 1; x + 1 < mWidth; ++x) {
            ColorF sum(0, 0, 0, 1);
            for (S32 dy = -1; dy <= 1; ++dy)
                for (S32 dx = -1; dx <= 1; ++dx) {
                    const F32 w = smBlur[dy + 1][dx + 1];
                    const ColorF& c = at(U32(S32(x) + dx), U32(S32(y) + dy));
                    sum.red += w * c.red;
                    sum.green += w * c.green;
                    sum.blue += w * c.blue;
                    sum.alpha += w * c.alpha;
                }
            blurred[x + y * mWidth] = sum;
        }
    mData.swap(blurred);
}

bool lkColorMap::lkTestDump() {
    static U32 sDumps = 0;
    char name[64];
    // The number advances even when the path or the stream then fails.
    std::snprintf(name, sizeof name, "lightmaps/lightmap_%u.png", sDumps++);
    char path[1024];
    WriteFileStream stream;
    if (!ResManager::resolveWritePath(name, path, sizeof path) || !stream.open(path))
        return false;
    GBitmap bitmap;
    bitmap.allocateBitmap(mWidth, mHeight, false, GBitmap::RGB);
    for (U32 y = 0; y < mHeight; ++y) {
        U8* row = bitmap.getAddress(0, S32(y));
        for (U32 x = 0; x < mWidth; ++x) {
            const ColorF& c = at(x, y);
            const F32 channels[3] = {c.red, c.green, c.blue};
            for (U32 k = 0; k < 3; ++k)
                row[x * 3 + k] = U8(S32(255.0f * std::clamp(channels[k], 0.0f, 1.0f) + 0.5f));
        }
    }
    const bool written = bitmap.writePNG(stream);
    // close() comes first in the condition, so the stream is closed even after a failed write.
    return stream.close() && written;
}
