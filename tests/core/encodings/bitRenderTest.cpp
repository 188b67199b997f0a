#include <gtest/gtest.h>

#include <vector>

#include "core/bitRender.h"

namespace {

struct Mask {
    S32 dim;
    std::vector<U32> words; // one guard word after the mask

    explicit Mask(S32 d) : dim(d), words(size_t(d) * d / 32 + 1, 0) { words.back() = 0xA5A5A5A5u; }
    U32* bits() { return words.data(); }
    bool at(S32 x, S32 y) const { return (words[size_t(y) * (dim / 32) + x / 32] >> (x % 32)) & 1; }
    bool guardIntact() const { return words.back() == 0xA5A5A5A5u; }
    int count() const {
        int n = 0;
        for (S32 y = 0; y < dim; ++y)
            for (S32 x = 0; x < dim; ++x)
                n += at(x, y);
        return n;
    }
};

struct PrimRecord {
    S16 start;
    S16 count;
    U32 unused;
};

} // namespace

TEST(BitRender, CornerTriangleAndWinding) {
    Mask m(32);
    const Point2I a(0, 0), b(31, 0), c(0, 31);
    BitRender::render(&a, &b, &c, 32, m.bits());
    for (S32 y = 0; y < 32; ++y)
        for (S32 x = 0; x < 32; ++x)
            EXPECT_EQ(m.at(x, y), x <= 31 - y) << x << "," << y;
    EXPECT_EQ(m.words[0], 0xFFFFFFFFu);

    Mask back(32);
    BitRender::render(&a, &c, &b, 32, back.bits());
    EXPECT_EQ(back.count(), 0);
}

TEST(BitRender, FlatTriangleFillsOneRow) {
    Mask m(64);
    const Point2I a(40, 7), b(3, 7), c(20, 7);
    BitRender::render(&a, &b, &c, 64, m.bits());
    for (S32 x = 0; x < 64; ++x)
        EXPECT_EQ(m.at(x, 7), x >= 3 && x <= 40) << x;
    EXPECT_EQ(m.count(), 38);
}

TEST(BitRender, TrianglesSharingAnEdgeLeaveNoGap) {
    // A square from two triangles, each vertex order chosen to pass the facing test, spanning
    // several words per row.
    Mask m(96);
    const Point2I p0(10, 10), p1(80, 10), p2(80, 60), p3(10, 60);
    BitRender::render(&p0, &p1, &p3, 96, m.bits());
    BitRender::render(&p1, &p2, &p3, 96, m.bits());
    for (S32 y = 0; y < 96; ++y)
        for (S32 x = 0; x < 96; ++x)
            EXPECT_EQ(m.at(x, y), x >= 10 && x <= 80 && y >= 10 && y <= 60) << x << "," << y;
}

TEST(BitRender, StripsAlternateWindingAndSkipRepeats) {
    const Point2I pts[5] = {{0, 0}, {20, 0}, {0, 20}, {20, 20}, {31, 31}};
    const U16 indices[] = {0, 1, 2, 3, /* second strip */ 2, 2, 4};
    const PrimRecord prims[2] = {{0, 4, 0}, {4, 3, 0}};

    Mask strip(32);
    BitRender::render_strips(reinterpret_cast<const U8*>(prims), 2, sizeof(PrimRecord), indices, pts, 32, strip.bits());
    Mask separate(32);
    BitRender::render(&pts[0], &pts[1], &pts[2], 32, separate.bits());
    BitRender::render(&pts[2], &pts[1], &pts[3], 32, separate.bits());
    EXPECT_EQ(strip.words, separate.words);
    EXPECT_EQ(strip.count(), 21 * 21); // the two halves of the square

    Mask tris(32);
    const U16 triIndices[] = {0, 1, 2, 2, 1, 3};
    const PrimRecord triPrim = {0, 6, 0};
    BitRender::render_tris(reinterpret_cast<const U8*>(&triPrim), 1, sizeof(PrimRecord), triIndices, pts, 32,
                           tris.bits());
    EXPECT_EQ(tris.words, separate.words);
}

TEST(BitRender, ClipsToTheMask) {
    Mask m(32);
    // Reaches beyond every side of the mask.
    const Point2I a(-50, -40), b(90, -40), c(-50, 100);
    BitRender::render(&a, &b, &c, 32, m.bits());
    EXPECT_TRUE(m.guardIntact());
    EXPECT_TRUE(m.at(0, 0));
    EXPECT_TRUE(m.at(31, 0));

    Mask far(32);
    const Point2I d(-2000000000, 0), e(2000000000, 0), f(0, 2000000000);
    BitRender::render(&d, &e, &f, 32, far.bits());
    EXPECT_TRUE(far.guardIntact());
    EXPECT_EQ(far.count(), 0);

    // A dimension that is not a multiple of 32 is refused.
    Mask odd(32);
    const Point2I g(0, 0), h(10, 0), i(0, 10);
    BitRender::render(&g, &h, &i, 33, odd.bits());
    EXPECT_EQ(odd.count(), 0);
}

TEST(BitRender, ExpandToBytes) {
    Mask m(32);
    m.words[0] = 5;
    std::vector<U32> image(32 * 32 / 4, 0xDEADBEEF);
    BitRender::bitTo8Bit(m.bits(), image.data(), 32);
    const U8* bytes = reinterpret_cast<const U8*>(image.data());
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0x00);
    EXPECT_EQ(bytes[2], 0xFF);
    EXPECT_EQ(bytes[3], 0x00);
    for (size_t i = 4; i < 32 * 32; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
}

TEST(BitRender, BlurredExpansion) {
    for (S32 dim : {32, 320}) {
        Mask m(dim);
        const S32 cx = dim / 2, cy = dim / 2;
        m.words[size_t(cy) * (dim / 32) + cx / 32] |= 1u << (cx % 32);
        std::vector<U32> image(size_t(dim) * dim / 4 + 1, 0xDEADBEEF);
        BitRender::bitTo8Bit_3(m.bits(), image.data(), dim);
        const U8* px = reinterpret_cast<const U8*>(image.data());
        auto at = [&](S32 x, S32 y) { return int(px[size_t(y) * dim + x]); };
        EXPECT_EQ(at(cx, cy), 31);
        EXPECT_EQ(at(cx - 1, cy), 31);
        EXPECT_EQ(at(cx, cy + 1), 31);
        EXPECT_EQ(at(cx + 1, cy + 1), 23);
        EXPECT_EQ(at(cx - 1, cy - 1), 23);
        EXPECT_EQ(at(cx + 2, cy), 0);
        EXPECT_EQ(image.back(), 0xDEADBEEFu) << dim;
    }

    // Full coverage gives 255 inside and 0 on the border.
    Mask full(32);
    for (size_t i = 0; i + 1 < full.words.size(); ++i)
        full.words[i] = 0xFFFFFFFFu;
    std::vector<U32> image(32 * 32 / 4);
    BitRender::bitTo8Bit_3(full.bits(), image.data(), 32);
    const U8* px = reinterpret_cast<const U8*>(image.data());
    EXPECT_EQ(px[5 * 32 + 5], 255);
    EXPECT_EQ(px[0 * 32 + 5], 0);
    EXPECT_EQ(px[5 * 32 + 31], 0);
    EXPECT_EQ(px[31 * 32 + 5], 0);
}
