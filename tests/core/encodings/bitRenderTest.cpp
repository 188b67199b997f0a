/*
 * Draws triangles into one-bit-per-pixel masks, singly and from indexed strips and lists, then
 * expands masks to one byte per pixel, plain or blurred. Mask supplies the bit storage and reads
 * pixels back independently of the renderer. Exact expectations cover small hand-made shapes, and
 * a final test compares random triangles with edge distances worked out in floating point.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/bitRender.h"

namespace {

// Rows are packed into dim / 32 words each, with the lowest bit leftmost. At dim 64, pixel (40, 7)
// is bit 8 of word 7 * 2 + 1 = 15. The guard word changes if drawing runs just past the last row.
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

// Its size is passed as the stride, so the extra member checks that the renderer steps by the
// stride and not by the two fields it needs.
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
    // The slanted edge is inclusive: row 0 fills all 32 pixels and row 31 only pixel 0.
    for (S32 y = 0; y < 32; ++y)
        for (S32 x = 0; x < 32; ++x)
            EXPECT_EQ(m.at(x, y), x <= 31 - y) << x << "," << y;
    EXPECT_EQ(m.words[0], 0xFFFFFFFFu);

    // The same corners in the opposite order face away and draw nothing.
    Mask back(32);
    BitRender::render(&a, &c, &b, 32, back.bits());
    EXPECT_EQ(back.count(), 0);
}

// A triangle without area still draws its span, both ends included: 40 - 3 + 1 = 38 pixels. The
// vertices are deliberately not in order of x.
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
    // The first strip takes four indices from 0, the second three from 4. The second repeats index
    // 2, so it must draw nothing; a line from (0, 20) to (31, 31) would leave the square and break
    // the comparison.
    const PrimRecord prims[2] = {{0, 4, 0}, {4, 3, 0}};

    Mask strip(32);
    BitRender::render_strips(reinterpret_cast<const U8*>(prims), 2, sizeof(PrimRecord), indices, pts, 32, strip.bits());
    Mask separate(32);
    BitRender::render(&pts[0], &pts[1], &pts[2], 32, separate.bits());
    // The strip's second triangle is 1, 2, 3 with its first two vertices exchanged, which keeps
    // the winding the facing test accepts.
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
    // The x distance from d to e is 4,000,000,000, more than an S32 holds. The triangle would
    // cover the mask, but the expected result is that nothing is drawn.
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
    // Binary 101 sets pixels 0 and 2 of the first row.
    m.words[0] = 5;
    // The filler is nonzero, so a byte the expansion fails to write shows up in the checks for 0.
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
        // At dim 320 the pixel is (160, 160), bit 0 of word 160 * 10 + 5 = 1605. Its left
        // neighbour lies in the word before, so the blur must carry across a word boundary.
        m.words[size_t(cy) * (dim / 32) + cx / 32] |= 1u << (cx % 32);
        // The additional word at the end is a guard, checked after the blur.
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
    // Stops one short of the end to leave the guard word as it is.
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

TEST(BitRender, RandomTrianglesCoverTheirInteriorAndLittleElse) {
    // Pixels well inside a triangle must be set; set pixels must lie within about a pixel of it.
    U32 seed = 12345;
    // A fixed seed and wrapping unsigned arithmetic give the same triangles on every run, so a
    // failing triangle number can be reproduced.
    auto next = [&seed](S32 range) {
        seed = seed * 1103515245u + 12345u;
        return S32((seed >> 8) % U32(range));
    };
    const S32 dim = 64;
    for (int n = 0; n < 300; ++n) {
        Point2I p[3];
        for (Point2I& v : p)
            v.set(next(dim), next(dim));
        // Put the vertices in the drawn winding.
        const S64 cross = S64(p[0].x - p[1].x) * (p[2].y - p[1].y) - S64(p[0].y - p[1].y) * (p[2].x - p[1].x);
        if (cross == 0)
            continue;
        if (cross > 0)
            std::swap(p[1], p[2]);
        Mask m(dim);
        BitRender::render(&p[0], &p[1], &p[2], dim, m.bits());

        // Signed distances to the three edges, positive inside.
        auto distances = [&](double x, double y, double d[3]) {
            for (int e = 0; e < 3; ++e) {
                const Point2I& a = p[e];
                const Point2I& b = p[(e + 1) % 3];
                const double ex = b.x - a.x, ey = b.y - a.y;
                d[e] = ((x - a.x) * ey - (y - a.y) * ex) / std::sqrt(ex * ex + ey * ey);
            }
        };
        // The centroid is inside, so its three distances share one sign. Multiplying by that sign
        // makes inside positive whichever way the edges run.
        double probe[3];
        distances((p[0].x + p[1].x + p[2].x) / 3.0, (p[0].y + p[1].y + p[2].y) / 3.0, probe);
        const double sign = probe[0] + probe[1] + probe[2] > 0 ? 1.0 : -1.0;
        for (S32 y = 0; y < dim; ++y) {
            for (S32 x = 0; x < dim; ++x) {
                double d[3];
                distances(x, y, d);
                // The smallest of the three distances decides. Between -1.5 and 1.0 a pixel may be
                // set or clear, which leaves room for rounding along the edges.
                const double inside = std::min({d[0] * sign, d[1] * sign, d[2] * sign});
                if (inside >= 1.0) {
                    ASSERT_TRUE(m.at(x, y)) << "triangle " << n << " misses " << x << "," << y;
                }
                if (m.at(x, y)) {
                    ASSERT_GE(inside, -1.5) << "triangle " << n << " spills to " << x << "," << y;
                }
            }
        }
        EXPECT_TRUE(m.guardIntact());
    }
}
