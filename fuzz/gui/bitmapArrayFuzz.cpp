// Cuts arbitrary small images into bitmap arrays: the first bytes choose the size (1 to 48 on
// each side) and the pixel format, the rest are the pixels. Every rectangle must lie inside the
// image and be non-empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/stringTable.h"
#include "gfx/gBitmap.h"
#include "gui/guiTypes.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    static const GBitmap::BitmapFormat formats[] = {GBitmap::RGBA,  GBitmap::RGB,     GBitmap::Intensity,
                                                    GBitmap::Alpha, GBitmap::RGB5551, GBitmap::RGB565};
    const U32 width = 1 + data[0] % 48, height = 1 + data[1] % 48;
    GBitmap bitmap(width, height, false, formats[data[2] % 6]);
    U8* bits = bitmap.getWritableBits();
    const size_t bytes = size_t(width) * height * bitmap.bytesPerPixel;
    for (size_t i = 0; i < bytes; i++)
        bits[i] = size > 3 ? data[3 + i % (size - 3)] : 0;
    std::vector<RectI> rects;
    const S32 count = cutBitmapArray(bitmap, rects);
    if (count >= 0 && size_t(count) != rects.size())
        std::abort();
    for (const RectI& r : rects)
        if (r.point.x < 0 || r.point.y < 0 || r.extent.x <= 0 || r.extent.y <= 0 ||
            r.point.x + r.extent.x > S32(width) || r.point.y + r.extent.y > S32(height))
            std::abort();
    return 0;
}
