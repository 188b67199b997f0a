/*
 * Copies the top-left w x h pixels out of the whole buffer, row by row; h is clamped to the
 * buffer's height, w must fit.
 */
#include "efbSupport.h"

#include "sdk/gx/GXHost.h"

namespace guitest {

std::vector<std::uint8_t> efb(std::uint32_t w, std::uint32_t h) {
    std::vector<U8> all;
    U32 fw = 0, fh = 0;
    gxHostReadEfb(all, fw, fh);
    std::vector<std::uint8_t> out;
    out.reserve(size_t(w) * h * 4);
    for (U32 y = 0; y < h && y < fh; y++)
        out.insert(out.end(), all.begin() + (size_t(y) * fw) * 4, all.begin() + (size_t(y) * fw + w) * 4);
    return out;
}

} // namespace guitest
