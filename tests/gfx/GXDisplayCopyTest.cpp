// The copy to the external frame buffer: the vector path and the scalar path (BRASK_GX_SCALAR=1)
// give the same bytes, and both match Y Cb Y Cr pairs computed here from the frame buffer.
#include <gtest/gtest.h>

#include "GXTestScene.h"

#include "sdk/gx/GXHost.h"

#include <cstdlib>

namespace {

std::vector<U8> expectedYuv(const std::vector<U8>& efb, U32 efbW, U32 w, U32 h, U32 stride) {
    // The fill value is the same as in copyWith(), so the padding between the width and the stride
    // compares equal only if the copy leaves it alone.
    std::vector<U8> out(static_cast<size_t>(stride) * h * 2, 0xAA);
    for (U32 y = 0; y < h; ++y)
        for (U32 x = 0; x < std::min(w, stride); x += 2) {
            const U8* p0 = &efb[(static_cast<size_t>(y) * efbW + x) * 4];
            // For an odd width the last pixel has no partner and is paired with itself.
            const U8* p1 = &efb[(static_cast<size_t>(y) * efbW + std::min(x + 1, w - 1)) * 4];
            const int r = (p0[0] + p1[0]) / 2, g = (p0[1] + p1[1]) / 2, b = (p0[2] + p1[2]) / 2;
            U8* o = &out[(static_cast<size_t>(y) * stride + x) * 2];
            // Each pixel has its own brightness, while the pair shares one averaged colour. White
            // gives (220 * 255 + 128) >> 8 = 219, plus 16 is 235; black gives 16.
            o[0] = static_cast<U8>(((66 * p0[0] + 129 * p0[1] + 25 * p0[2] + 128) >> 8) + 16);
            o[1] = static_cast<U8>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
            // With a width of 13 the last pair starts at x = 12 and writes only its first two
            // bytes; the other two keep the fill.
            if (x + 1 < std::min(w, stride)) {
                o[2] = static_cast<U8>(((66 * p1[0] + 129 * p1[1] + 25 * p1[2] + 128) >> 8) + 16);
                o[3] = static_cast<U8>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
            }
        }
    return out;
}

std::vector<U8> copyWith(bool scalar, U32 w, U32 h, U32 stride) {
    if (scalar)
        setenv("BRASK_GX_SCALAR", "1", 1);
    else
        unsetenv("BRASK_GX_SCALAR");
    std::vector<U8> xfb(static_cast<size_t>(stride) * h * 2, 0xAA);
    GXSetDispCopySrc(0, 0, static_cast<U16>(w), static_cast<U16>(h));
    GXSetDispCopyDst(static_cast<U16>(stride), static_cast<U16>(h));
    GXCopyDisp(xfb.data(), GX_FALSE);
    // The copy must have finished before the buffer is read and before the variable that selects
    // its path is removed.
    GXDrawDone();
    unsetenv("BRASK_GX_SCALAR");
    return xfb;
}

} // namespace

TEST(GXDisplayCopy, VectorAndScalarPathsMatchTheFormulaForEveryWidth) {
    scene::begin2D({3, 250, 7, 255});
    // Saturated and dark corners so every colour channel spans its range, pairs differing in colour.
    scene::draw(GX_TRIANGLES, {{0, 0, 0, 255, 0, 0, 255}, {640, 0, 0, 0, 255, 0, 255}, {0, 480, 0, 0, 0, 255, 255}});
    scene::draw(GX_TRIANGLES,
                {{640, 0, 0, 255, 255, 255, 255}, {640, 480, 0, 0, 0, 0, 255}, {0, 480, 0, 255, 0, 255, 255}});
    for (U32 x = 0; x < 640; x += 3)
        scene::draw(GX_LINES,
                    {{static_cast<F32>(x), 0, 0, 255, 255, 0, 255}, {static_cast<F32>(x), 40, 0, 0, 0, 0, 255}});
    std::vector<U8> efb;
    U32 efbW = 0, efbH = 0;
    // One reading serves all the cases, because the copies are made with GX_FALSE and do not clear
    // the frame.
    gxHostReadEfb(efb, efbW, efbH);
    const struct { U32 w, h; } cases[] = {{640, 48}, {638, 9}, {13, 5}, {7, 3}, {1, 2}, {24, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        // Rounds the width up to a multiple of 16: 638 becomes 640, 13 becomes 16 and 24 becomes
        // 32.
        const U32 stride = (c.w + 15) & ~15u;
        const std::vector<U8> want = expectedYuv(efb, efbW, c.w, c.h, stride);
        EXPECT_EQ(copyWith(false, c.w, c.h, stride), want);
        EXPECT_EQ(copyWith(true, c.w, c.h, stride), want);
    }
}
