#include "lighting/colorMap.h"

#include "light/lightManager.h"

const F32 lkColorMap::smBlur[3][3] = {{0.1f, 0.125f, 0.1f}, {0.125f, 0.1f, 0.125f}, {0.1f, 0.125f, 0.1f}};

lkColorMap::lkColorMap(U32 width, U32 height)
    : mWidth(width), mHeight(height), mData(size_t(width) * size_t(height), ColorF(0, 0, 0, 0)) {}

void lkColorMap::lkFillInLighting() {
    const S32 quality = LightManager::lkLightingProfileQuality;
    if (quality != 1 && quality != 2)
        return;
    const U32 mask = quality == 1 ? 1u : 3u;
    for (U32 y = 0; y < mHeight; ++y)
        for (U32 x = 0; x < mWidth; ++x)
            at(x, y) = at(x & ~mask, y & ~mask);
}

void lkColorMap::lkBlur() {
    if (mWidth < 3 || mHeight < 3)
        return;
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
