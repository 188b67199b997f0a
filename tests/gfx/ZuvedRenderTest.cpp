// Golden pictures through the whole path: GL calls, the command stream, the software processor and
// the video output. 2-D scenes must match exactly, 3-D scenes within a small tolerance.
#include "ZuvedFixture.h"

#include "GoldenImage.h"
#include "glTestSupport.h"

#include <cmath>
#include <functional>
#include <memory>

namespace {

// Passed to matchesGolden for the lit and the fogged scene; the other golden scenes leave it out.
constexpr int k3DTolerance = 3;

using gltest::screen2D;
using gltest::texturedQuad;

// The view reaches 0.5 sideways and 0.375 up and down at distance 1, and grows with distance: at z
// = -5 it shows x -2.5 to 2.5 and y -1.875 to 1.875. The modelview matrix is left selected and at
// identity, so positions given next are eye coordinates.
void perspective() {
    zuvedMatrixMode(GL_PROJECTION);
    zuvedLoadIdentity();
    zuvedFrustum(-0.5, 0.5, -0.375, 0.375, 1, 100);
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedLoadIdentity();
}

// The colour has to come first, since a vertex takes the colour that is current when it is given.
// It stays current afterwards, with full alpha.
void vtx(F32 x, F32 y, U8 r, U8 g, U8 b) {
    zuvedColor3ub(r, g, b);
    zuvedVertex2f(x, y);
}

// A w x h RGBA picture: a colour gradient with a checker and an alpha ramp.
std::vector<U8> picture(U32 w, U32 h) {
    std::vector<U8> p(w * h * 4);
    for (U32 y = 0; y < h; ++y)
        for (U32 x = 0; x < w; ++x) {
            U8* t = &p[(y * w + x) * 4];
            const bool check = ((x / 4) + (y / 4)) & 1;
            // The last column reaches exactly 255: with w = 16, x = 15 gives 15 * 255 / 15. Both
            // sides must be at least 2, because w - 1 and h - 1 are divisors.
            t[0] = static_cast<U8>(x * 255 / (w - 1));
            t[1] = static_cast<U8>(y * 255 / (h - 1));
            t[2] = check ? 255 : 40;
            // Alpha rises along the diagonal from 0 at the first texel to 255 at the last: for 16
            // x 16, (15 + 15) * 255 / 30.
            t[3] = static_cast<U8>((x + y) * 255 / (w + h - 2));
        }
    return p;
}

} // namespace

// Lines between pixel centres cover every pixel of their major axis: the first endpoint's pixel
// is drawn, the second is left to the next segment, and nothing is skipped where the sample
// position would fall on a pixel edge (a menu button's border once showed gaps every few pixels).
TEST_F(ZuvedTest, LinesBetweenPixelCentresCoverEveryPixel) {
    screen2D();
    // A wide box, one almost as wide as the screen, and one three pixels across and 463 tall, so
    // that long runs are covered in both directions.
    const struct { F32 x0, y0, x1, y1; } rects[] = {{220.5f, 110.5f, 419.5f, 145.5f}, {3.5f, 200.5f, 636.5f, 207.5f},
                                                     {101.5f, 7.5f, 104.5f, 470.5f}};
    for (const auto& r : rects) {
        zuvedBegin(GL_LINE_LOOP);
        vtx(r.x0, r.y0, 255, 255, 255);
        vtx(r.x1, r.y0, 255, 255, 255);
        vtx(r.x1, r.y1, 255, 255, 255);
        vtx(r.x0, r.y1, 255, 255, 255);
        zuvedEnd();
    }
    // An open line keeps its first pixel and leaves its last.
    zuvedBegin(GL_LINES);
    vtx(300.5f, 300.5f, 255, 255, 255);
    vtx(310.5f, 300.5f, 255, 255, 255);
    zuvedEnd();
    const std::vector<U8> p = shown(640, 480);
    auto lit = [&](int x, int y) { return p[(static_cast<size_t>(y) * 640 + x) * 4] > 200; };
    for (const auto& r : rects) {
        // Truncation turns a coordinate into the pixel whose centre it is: 220.5 becomes 220. The
        // loops below include both ends, because a corner left out by one segment of the loop is
        // the first pixel of the next.
        const int l = int(r.x0), t = int(r.y0), rr = int(r.x1), b = int(r.y1);
        for (int x = l; x <= rr; ++x) {
            EXPECT_TRUE(lit(x, t)) << x << "," << t;
            EXPECT_TRUE(lit(x, b)) << x << "," << b;
        }
        for (int y = t; y <= b; ++y) {
            EXPECT_TRUE(lit(l, y)) << l << "," << y;
            EXPECT_TRUE(lit(rr, y)) << rr << "," << y;
        }
    }
    for (int x = 300; x < 310; ++x)
        EXPECT_TRUE(lit(x, 300)) << x;
    // No rectangle passes through here, so the pixels on either side of the line stay dark unless
    // it runs too far.
    EXPECT_FALSE(lit(310, 300));
    EXPECT_FALSE(lit(299, 300));
}

TEST_F(ZuvedTest, ImmediatePrimitivesGolden) {
    screen2D();
    // Line loop: a closed triangle outline.
    zuvedBegin(GL_LINE_LOOP);
    // The ends sit on pixel centres, and three different colours pin down the interpolation along
    // each edge, the closing one included.
    vtx(10.5f, 10.5f, 255, 0, 0);
    vtx(60.5f, 10.5f, 0, 255, 0);
    vtx(35.5f, 50.5f, 0, 0, 255);
    zuvedEnd();
    // Quad strip of 7 vertices: two quads, the last vertex ignored.
    zuvedBegin(GL_QUAD_STRIP);
    vtx(70, 10, 255, 0, 0);
    vtx(70, 50, 255, 255, 0);
    vtx(90, 10, 0, 255, 0);
    vtx(90, 50, 0, 255, 255);
    vtx(120, 10, 0, 0, 255);
    vtx(120, 50, 255, 0, 255);
    vtx(150, 30, 255, 255, 255);
    zuvedEnd();
    // Polygon of five vertices as a fan.
    zuvedBegin(GL_POLYGON);
    // The first vertex belongs to all three triangles, 0-1-2, 0-2-3 and 0-3-4, so white fades
    // outwards through each of them.
    vtx(40, 60, 255, 255, 255);
    vtx(70, 80, 255, 0, 0);
    vtx(60, 110, 0, 255, 0);
    vtx(20, 110, 0, 0, 255);
    vtx(10, 80, 255, 255, 0);
    zuvedEnd();
    // Points, lines and a line strip.
    zuvedBegin(GL_POINTS);
    for (int i = 0; i < 6; ++i)
        vtx(90.5f + 4 * i, 70.5f, 255, 255, 255);
    zuvedEnd();
    zuvedBegin(GL_LINES);
    vtx(85, 80, 255, 128, 0);
    vtx(150, 110, 255, 128, 0);
    zuvedEnd();
    zuvedBegin(GL_LINE_STRIP);
    vtx(85, 115, 0, 255, 128);
    vtx(110, 90, 0, 255, 128);
    vtx(150, 115, 0, 128, 255);
    zuvedEnd();
    // An empty primitive draws nothing.
    zuvedBegin(GL_TRIANGLES);
    zuvedEnd();
    EXPECT_TRUE(matchesGolden("gl_immediate", shown(160, 120), 160, 120));
}

TEST_F(ZuvedTest, VertexArraysWithByteAndShortIndices) {
    screen2D();
    // A 16 x 17 grid of vertices: the first draw reads indices up to 254, the second beyond.
    std::vector<F32> pos;
    std::vector<U8> col;
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 16; ++x) {
            // The vertex's index is y * 16 + x. The last one, 271, lies at x = 10 + 135 = 145 and
            // y = 5 + 104 = 109, still inside the 160 x 120 picture.
            pos.insert(pos.end(), {10.0f + 9 * x, 5.0f + 6.5f * y});
            col.insert(col.end(), {U8(x * 16), U8(y * 15), U8(255 - x * 16), 255});
        }
    zuvedVertexPointer(2, GL_FLOAT, 0, pos.data());
    zuvedColorPointer(4, GL_UNSIGNED_BYTE, 0, col.data());
    zuvedEnableClientState(GL_VERTEX_ARRAY);
    zuvedEnableClientState(GL_COLOR_ARRAY);
    // Fills every second cell of a row, eight quads in each, with the corners taken round the
    // cell: row 0 and x 0 give the indices 0, 1, 17, 16.
    auto quads = [](int row0, int rows) {
        std::vector<U16> idx;
        for (int y = row0; y < row0 + rows; ++y)
            for (int x = 0; x < 15; x += 2)
                idx.insert(idx.end(), {U16(y * 16 + x), U16(y * 16 + x + 1), U16((y + 1) * 16 + x + 1),
                                       U16((y + 1) * 16 + x)});
        return idx;
    };
    const std::vector<U16> low = quads(0, 8);   // largest index 8 * 16 + 15 = 143
    const std::vector<U16> high = quads(8, 8);  // largest index 16 * 16 + 15 = 271
    // Index type: capture the commands of each draw.
    static U8 buf[1 << 16];
    auto descriptorOf = [&](const std::vector<U16>& idx) {
        // The commands land in buf and not in the processor's stream, so a captured draw adds
        // nothing to the picture; the scene is drawn again further down.
        GXRedirectWriteGatherPipe(buf);
        zuvedDrawElements(GL_QUADS, GLsizei(idx.size()), GL_UNSIGNED_SHORT, idx.data());
        const size_t n = static_cast<U8*>(GXGetWriteGatherPipePtr()) - buf;
        GXRestoreWriteGatherPipe();
        U8 posType = 0;
        // Walks over the state sent ahead of the draw and stops at the first command of another
        // kind. A later descriptor replaces an earlier one in posType.
        for (size_t p = 0; p + 4 < n;) {
            U16 len;
            std::memcpy(&len, buf + p + 2, 2);
            // This command is a single byte with no register or length, so it cannot be skipped by
            // 4 + len.
            if (buf[p] == GX_CMD_INVAL_VTX) {
                ++p;
                continue;
            }
            if (buf[p] != GX_CMD_STATE)
                break;
            if (buf[p + 1] == GX_REG_VTXDESC)
                posType = buf[p + 4];
            p += 4 + len;
        }
        return posType;
    };
    // Narrowing loses nothing, as the largest index in low is 143.
    std::vector<U8> small(low.begin(), low.end());
    // Both draws pass GL_UNSIGNED_SHORT, so the width sent follows from the largest index and not
    // from the caller's type: 143 fits a byte, 271 does not.
    EXPECT_EQ(descriptorOf(low), GX_INDEX8);
    EXPECT_EQ(descriptorOf(high), GX_INDEX16);
    // The same draws for the picture, the lower half from byte indices.
    zuvedDrawElements(GL_QUADS, GLsizei(small.size()), GL_UNSIGNED_BYTE, small.data());
    zuvedDrawElements(GL_QUADS, GLsizei(high.size()), GL_UNSIGNED_SHORT, high.data());
    EXPECT_TRUE(matchesGolden("gl_arrays", shown(160, 120), 160, 120));
}

// Locked arrays are copied once per lock; a draw outside the locked range copies its own elements
// and leaves the lock as it was, and the next draw inside the range reads the locked copy again.
TEST_F(ZuvedTest, LockedArraysCopyOnceAndSurviveADrawOutsideTheRange) {
    screen2D();
    // Four quads side by side: red, green, blue, yellow.
    static const U8 kColour[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
    std::vector<F32> pos;
    std::vector<U8> col;
    for (int q = 0; q < 4; ++q) {
        const F32 x = 10.0f + 40 * q;
        pos.insert(pos.end(), {x, 10, x + 30, 10, x + 30, 40, x, 40});
        for (int v = 0; v < 4; ++v)
            col.insert(col.end(), {kColour[q][0], kColour[q][1], kColour[q][2], 255});
    }
    zuvedVertexPointer(2, GL_FLOAT, 0, pos.data());
    zuvedColorPointer(4, GL_UNSIGNED_BYTE, 0, col.data());
    zuvedEnableClientState(GL_VERTEX_ARRAY);
    zuvedEnableClientState(GL_COLOR_ARRAY);
    auto quad = [](U16 q) {
        const U16 idx[4] = {U16(4 * q), U16(4 * q + 1), U16(4 * q + 2), U16(4 * q + 3)};
        zuvedDrawElements(GL_QUADS, 4, GL_UNSIGNED_SHORT, idx);
    };
    // Twelve vertices from 0 on: quad 3, with vertices 12 to 15, lies outside the lock.
    zuvedLockArraysEXT(0, 12); // quads 0..2
    U32 ring = g_vertexIndex;
    // A copy advances the ring index, so a moved index means that something was copied. Each call
    // also takes the new position as its reference, so it answers for the draws since the call
    // before and has to follow each draw that is checked.
    auto copied = [&ring] {
        const bool moved = g_vertexIndex != ring;
        ring = g_vertexIndex;
        return moved;
    };
    quad(3); // outside, before anything was copied
    EXPECT_TRUE(copied());
    // The state is 0 when unlocked, 1 when locked with nothing copied yet, and 2 once the range
    // has been copied.
    EXPECT_EQ(g_lockState, 1u);
    quad(0); // copies the locked range
    EXPECT_TRUE(copied());
    EXPECT_EQ(g_lockState, 2u);
    quad(1); // the second locked draw copies nothing
    EXPECT_FALSE(copied());
    quad(3); // outside again: its own copy, the lock unchanged
    EXPECT_TRUE(copied());
    EXPECT_EQ(g_lockState, 2u);
    // Vertices 8 to 11 are quad 2. This draw has no indices, so it shows that the copy made for an
    // indexed draw serves both kinds.
    zuvedDrawArrays(GL_QUADS, 8, 4); // inside: reads the locked copy, copies nothing
    EXPECT_FALSE(copied());
    zuvedUnlockArraysEXT();
    EXPECT_EQ(g_lockState, 0u);

    const std::vector<U8> img = efb(200, 50);
    for (int q = 0; q < 4; ++q) {
        // The centre of quad q, at x = 25 + 40 * q in row 25 of an image 200 pixels wide.
        const U8* p = &img[(25 * 200 + 25 + 40 * q) * 4];
        EXPECT_EQ(std::vector<U8>(p, p + 3), std::vector<U8>(kColour[q], kColour[q] + 3)) << "quad " << q;
    }
}

TEST_F(ZuvedTest, DisplayListReplaysTheLivePicture) {
    screen2D();
    static const F32 tri[] = {0, 0, 60, 10, 20, 70, 70, 40, 50, 90, 10, 100};
    static const U8 col[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255,
                             255, 255, 0, 255, 0, 255, 255, 255, 255, 0, 255, 255};
    // Runs once live and once while recording. It sets the pointers, arrays and blending it relies
    // on, so that the recording does not depend on what the live run left behind.
    auto scene = [] {
        zuvedVertexPointer(2, GL_FLOAT, 0, tri);
        zuvedColorPointer(4, GL_UNSIGNED_BYTE, 0, col);
        zuvedEnableClientState(GL_VERTEX_ARRAY);
        zuvedEnableClientState(GL_COLOR_ARRAY);
        zuvedEnable(GL_BLEND);
        zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        zuvedDrawArrays(GL_TRIANGLES, 0, 6);
        // From here on the vertices take the current colour. The half-transparent strip crosses
        // the triangles, so the picture also depends on the order of the two draws.
        zuvedDisableClientState(GL_COLOR_ARRAY);
        zuvedColor4ub(255, 255, 255, 128);
        zuvedBegin(GL_QUAD_STRIP);
        zuvedVertex2f(5, 50);
        zuvedVertex2f(5, 60);
        zuvedVertex2f(75, 50);
        zuvedVertex2f(75, 60);
        zuvedEnd();
        zuvedDisable(GL_BLEND);
    };
    zuvedTranslatef(10, 10, 0);
    scene();
    const GLuint list = zuvedGenLists(1);
    zuvedNewList(list, GL_COMPILE);
    scene();
    zuvedEndList();
    // Without the return to identity the translations would add up to x 120. The list was recorded
    // under a translation of x 10 and must land at x 110, so it has to use the matrix in force at
    // the call.
    zuvedLoadIdentity();
    zuvedTranslatef(110, 10, 0);
    zuvedCallList(list);
    const std::vector<U8> img = shown(200, 120);
    // The left 100 columns hold the live picture, the right 100 the one from the list.
    for (U32 y = 0; y < 120; ++y)
        for (U32 x = 0; x < 100; ++x)
            for (U32 c = 0; c < 4; ++c)
                ASSERT_EQ(img[(y * 200 + x) * 4 + c], img[(y * 200 + x + 100) * 4 + c]) << x << "," << y;
    EXPECT_TRUE(matchesGolden("gl_list", img, 200, 120));
}

TEST_F(ZuvedTest, TexturedQuadForEveryUploadFormat) {
    screen2D();
    struct Case {
        GLint internal;
        GLenum format, type;
    };
    // Sixteen cases fill a grid of four by four in this order, so moving one changes the golden
    // picture.
    const Case cases[] = {
        {GL_RGB, GL_RGBA, GL_UNSIGNED_BYTE},         {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE},
        {GL_ALPHA, GL_RGBA, GL_UNSIGNED_BYTE},       {GL_LUMINANCE, GL_RGBA, GL_UNSIGNED_BYTE},
        {GL_LUMINANCE_ALPHA, GL_RGBA, GL_UNSIGNED_BYTE}, {GL_INTENSITY, GL_RGBA, GL_UNSIGNED_BYTE},
        {GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_1_5_5_5_REV}, {ZUVED_TEX_I8, GL_RGBA, GL_UNSIGNED_BYTE},
        {ZUVED_TEX_IA8, GL_RGBA, GL_UNSIGNED_BYTE},  {ZUVED_TEX_RGB565, GL_RGBA, GL_UNSIGNED_BYTE},
        {ZUVED_TEX_RGB5A3, GL_RGBA, GL_UNSIGNED_BYTE}, {ZUVED_TEX_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE},
        {ZUVED_TEX_IA4, GL_RGBA, GL_UNSIGNED_BYTE},  {GL_RGB, GL_RGB, GL_FLOAT},
        {GL_RGB, GL_LUMINANCE, GL_UNSIGNED_SHORT},   {GL_RGBA, GL_LUMINANCE_ALPHA, GL_BYTE},
    };
    const std::vector<U8> rgba = picture(16, 16);
    zuvedClearColor(0.2f, 0.3f, 0.4f, 1.0f);
    zuvedEnable(GL_TEXTURE_2D);
    // Blending by source alpha makes the alpha that each format keeps visible in the compared
    // colours.
    zuvedEnable(GL_BLEND);
    zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    std::vector<GLuint> names(std::size(cases));
    zuvedGenTextures(GLsizei(names.size()), names.data());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // The same picture in the caller's format and type.
        std::vector<U8> src;
        for (U32 t = 0; t < 256; ++t) {
            const U8* p = &rgba[t * 4];
            const U8 lum = p[0];
            if (c.type == GL_UNSIGNED_SHORT_1_5_5_5_REV) {
                // Alpha goes to bit 15, set from 128 up, red to bits 10 to 14, green to 5 to 9 and
                // blue to 0 to 4: (255, 0, 40, 255) becomes 0xFC05. The low byte is stored first.
                const U16 v = U16((p[3] >= 128 ? 0x8000 : 0) | ((p[0] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[2] >> 3));
                src.insert(src.end(), {U8(v), U8(v >> 8)});
            } else if (c.type == GL_FLOAT) {
                // Three floats and no alpha, as the format of this case is GL_RGB: 12 bytes a
                // texel.
                for (int k = 0; k < 3; ++k) {
                    const F32 f = p[k] / 255.0f;
                    const U8* b = reinterpret_cast<const U8*>(&f);
                    src.insert(src.end(), b, b + 4);
                }
            } else if (c.type == GL_UNSIGNED_SHORT) {
                // The luminance fills the high byte of a value stored low byte first: 128 becomes
                // 0x8000.
                src.insert(src.end(), {0, lum});
            } else if (c.type == GL_BYTE) {
                // Moves 0 to 255 onto the signed range: 0 is stored as -128 and 255 as 127.
                src.insert(src.end(), {U8(lum - 128), U8(p[3] - 128)});
            } else {
                src.insert(src.end(), p, p + 4);
            }
        }
        zuvedBindTexture(GL_TEXTURE_2D, names[i]);
        // With nearest sampling, 16 texels over 32 pixels give a block of 2 x 2 pixels for each
        // texel and no mixing between neighbours.
        zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        zuvedTexImage2D(GL_TEXTURE_2D, 0, c.internal, 16, 16, 0, c.format, c.type, src.data());
        texturedQuad(4 + 40.0f * (i % 4), 4 + 40.0f * (i / 4), 32);
    }
    EXPECT_TRUE(matchesGolden("gl_textures", shown(160, 160), 160, 160));
}

// Intensity bitmaps (the texture manager's Intensity format) arrive as one byte a texel that is
// colour and alpha at once: the same pixels as luminance-alpha texels with both set to it.
TEST_F(ZuvedTest, IntensitySourceTexelsDrawAsLuminanceAlpha) {
    screen2D();
    std::vector<U8> intensity(16 * 16), lumAlpha;
    for (U32 t = 0; t < intensity.size(); ++t) {
        // As 7 is odd, the 256 texels take each byte value once, wrapping at 256: texel 36 is 255
        // and texel 37 is 6.
        intensity[t] = U8(t * 7 + 3);
        lumAlpha.insert(lumAlpha.end(), {intensity[t], intensity[t]});
    }
    zuvedClearColor(0.2f, 0.3f, 0.4f, 1.0f);
    zuvedEnable(GL_TEXTURE_2D);
    zuvedEnable(GL_BLEND);
    zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    GLuint names[2];
    zuvedGenTextures(2, names);
    const std::pair<GLenum, const U8*> uploads[] = {{GL_INTENSITY, intensity.data()},
                                                     {GL_LUMINANCE_ALPHA, lumAlpha.data()}};
    for (int i = 0; i < 2; ++i) {
        zuvedBindTexture(GL_TEXTURE_2D, names[i]);
        zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // Both textures are stored as ZUVED_TEX_IA8, so the source format is the one difference
        // between the uploads.
        zuvedTexImage2D(GL_TEXTURE_2D, 0, ZUVED_TEX_IA8, 16, 16, 0, uploads[i].first, GL_UNSIGNED_BYTE,
                        uploads[i].second);
        texturedQuad(4 + 40.0f * i, 4, 32);
    }
    const std::vector<U8> img = shown(80, 40);
    bool anyTexel = false;
    for (U32 y = 4; y < 36; ++y)
        for (U32 x = 4; x < 36; ++x)
            for (U32 c = 0; c < 4; ++c) {
                ASSERT_EQ(img[(y * 80 + x) * 4 + c], img[(y * 80 + x + 40) * 4 + c]) << x << "," << y;
                // (2, 2) lies outside both quads and gives the background. Without this check, two
                // quads that failed to draw would match each other and the test would pass.
                anyTexel |= img[(y * 80 + x) * 4 + c] != img[(2 * 80 + 2) * 4 + c];
            }
    EXPECT_TRUE(anyTexel);
}

TEST_F(ZuvedTest, TextureEnvironmentsAndCombinersAsTev) {
    screen2D();
    const std::vector<U8> rgba = picture(16, 16);
    GLuint tex;
    zuvedGenTextures(1, &tex);
    zuvedBindTexture(GL_TEXTURE_2D, tex);
    zuvedTexImage2D(GL_TEXTURE_2D, 0, ZUVED_TEX_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    zuvedEnable(GL_TEXTURE_2D);
    zuvedEnable(GL_BLEND);
    zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const F32 constant[4] = {0.2f, 0.9f, 0.3f, 0.6f};
    zuvedTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, constant);
    // Entry i of args sets source and operand i, which relies on those enums being consecutive.
    // For alpha, source 0 alone is set; a function with two alpha arguments takes its second from
    // what the unit already holds.
    auto combine = [](GLenum rgbFn, std::initializer_list<std::pair<GLenum, GLenum>> args, GLenum alphaFn,
                      GLenum alphaSrc0) {
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, GLint(rgbFn));
        int i = 0;
        for (auto [src, op] : args) {
            zuvedTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB + i, GLint(src));
            zuvedTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB_ARB + i, GLint(op));
            ++i;
        }
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA_ARB, GLint(alphaFn));
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA_ARB, GLint(alphaSrc0));
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA_ARB, GL_SRC_ALPHA);
    };
    // Twelve set-ups for a grid of four by three. They change the state of the same unit one after
    // the other, so what one leaves behind carries into the next and their order is part of the
    // picture.
    const std::function<void()> setups[] = {
        [] { zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE); },
        [] { zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE); },
        [] { zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL); },
        [&] { combine(GL_REPLACE, {{GL_CONSTANT_ARB, GL_SRC_COLOR}}, GL_REPLACE, GL_TEXTURE); },
        [&] {
            combine(GL_MODULATE, {{GL_TEXTURE, GL_SRC_COLOR}, {GL_PRIMARY_COLOR_ARB, GL_SRC_COLOR}}, GL_MODULATE,
                    GL_TEXTURE);
        },
        [&] {
            combine(GL_ADD, {{GL_TEXTURE, GL_SRC_COLOR}, {GL_CONSTANT_ARB, GL_SRC_COLOR}}, GL_REPLACE,
                    GL_PRIMARY_COLOR_ARB);
        },
        [&] {
            // The third argument weighs the other two: texture * a + primary * (1 - a), where a is
            // the texture's alpha.
            combine(GL_INTERPOLATE_ARB,
                    {{GL_TEXTURE, GL_SRC_COLOR}, {GL_PRIMARY_COLOR_ARB, GL_SRC_COLOR}, {GL_TEXTURE, GL_SRC_ALPHA}},
                    GL_REPLACE, GL_TEXTURE);
        },
        [&] {
            combine(ZUVED_COMBINE_MADD,
                    {{GL_TEXTURE, GL_SRC_COLOR}, {ZUVED_HALF, GL_SRC_COLOR}, {GL_PRIMARY_COLOR_ARB, GL_SRC_ALPHA}},
                    GL_REPLACE, GL_TEXTURE);
        },
        [&] {
            // The one set-up with four arguments, so it also reaches source and operand 3.
            combine(ZUVED_COMBINE_LERP_MOD,
                    {{GL_TEXTURE, GL_SRC_COLOR},
                     {GL_PRIMARY_COLOR_ARB, GL_SRC_COLOR},
                     {GL_TEXTURE, GL_SRC_ALPHA},
                     {GL_CONSTANT_ARB, GL_SRC_COLOR}},
                    GL_REPLACE, GL_TEXTURE);
        },
        [&] {
            combine(GL_REPLACE, {{GL_PRIMARY_COLOR_ARB, ZUVED_SWAP_GREEN}}, GL_REPLACE, GL_PRIMARY_COLOR_ARB);
        },
        [&] {
            // The scale stays in the unit's state, which is why the next set-up puts it back to 1.
            zuvedTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE_ARB, 2.0f);
            combine(GL_MODULATE, {{GL_TEXTURE, GL_SRC_COLOR}, {GL_PRIMARY_COLOR_ARB, GL_SRC_COLOR}}, GL_REPLACE,
                    GL_TEXTURE);
        },
        [&] {
            zuvedTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE_ARB, 1.0f);
            // On the first unit the previous colour is the primary colour, so RGB takes its alpha:
            // a grey of 200 before blending.
            combine(GL_REPLACE, {{GL_PREVIOUS_ARB, GL_SRC_ALPHA}}, GL_REPLACE, GL_PREVIOUS_ARB);
        },
    };
    // Four different values, so that a swapped or misrouted channel changes the picture.
    zuvedColor4ub(255, 160, 60, 200);
    for (size_t i = 0; i < std::size(setups); ++i) {
        setups[i]();
        texturedQuad(4 + 40.0f * (i % 4), 4 + 40.0f * (i / 4), 32);
    }
    EXPECT_TRUE(matchesGolden("gl_texenv", shown(160, 120), 160, 120));
}

TEST_F(ZuvedTest, LightsWithAttenuationGolden) {
    perspective();
    zuvedEnable(GL_LIGHTING);
    zuvedEnable(GL_DEPTH_TEST);
    const F32 white[4] = {1, 1, 1, 1}, red[4] = {1, 0.2f, 0.1f, 1}, blue[4] = {0.2f, 0.3f, 1, 1};
    // The fourth component tells the kinds apart: 0 gives a direction towards the light, 1 a
    // position. They are set while the modelview matrix is identity, so they are eye coordinates.
    const F32 dir[4] = {0, 0, 1, 0}, pos1[4] = {-1.5f, 0.5f, -4, 1}, pos2[4] = {1.5f, -0.5f, -4, 1};
    const F32 ambient[4] = {0.1f, 0.1f, 0.1f, 1};
    zuvedMaterialfv(GL_FRONT, GL_DIFFUSE, white);
    // Left: one directional light. Right: two attenuated point lights.
    auto grid = [](F32 x0) {
        // Eight strips of nine vertex pairs make 64 small quads, together two units square and
        // facing the viewer. Light is worked out at the vertices, so a single large quad would
        // miss the falloff inside it.
        for (int y = 0; y < 8; ++y) {
            zuvedBegin(GL_QUAD_STRIP);
            for (int x = 0; x <= 8; ++x) {
                zuvedNormal3f(0, 0, 1);
                zuvedVertex3f(x0 + 0.25f * x, -1 + 0.25f * y, -5);
                zuvedVertex3f(x0 + 0.25f * x, -1 + 0.25f * (y + 1), -5);
            }
            zuvedEnd();
        }
    };
    zuvedLightfv(GL_LIGHT0, GL_POSITION, dir);
    zuvedLightfv(GL_LIGHT0, GL_DIFFUSE, blue);
    zuvedLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    zuvedEnable(GL_LIGHT0);
    grid(-2.1f);
    // Switched off so that the right grid is lit by the two point lights alone.
    zuvedDisable(GL_LIGHT0);
    zuvedLightfv(GL_LIGHT1, GL_POSITION, pos1);
    zuvedLightfv(GL_LIGHT1, GL_DIFFUSE, red);
    // At the grid point nearest to light 1, (0.1, 0.5, -5), the squared distance is 1.6 * 1.6 + 1
    // = 3.56. With GL's default constant term of 1 the factor there is 1 / (1 + 0.6 * 3.56), about
    // 0.32.
    zuvedLightf(GL_LIGHT1, GL_QUADRATIC_ATTENUATION, 0.6f);
    zuvedLightfv(GL_LIGHT2, GL_POSITION, pos2);
    zuvedLightfv(GL_LIGHT2, GL_DIFFUSE, blue);
    // Light 2 stands one unit in front of the grid, where its factor is 1 / (1 + 0.8), about 0.56.
    zuvedLightf(GL_LIGHT2, GL_LINEAR_ATTENUATION, 0.8f);
    zuvedEnable(GL_LIGHT1);
    zuvedEnable(GL_LIGHT2);
    grid(0.1f);
    EXPECT_TRUE(matchesGolden("gl_lights", shown(640, 480), 640, 480, k3DTolerance));
}

TEST_F(ZuvedTest, LinearExpAndExp2FogGolden) {
    perspective();
    zuvedEnable(GL_DEPTH_TEST);
    zuvedEnable(GL_FOG);
    const F32 fogColor[4] = {0.8f, 0.8f, 0.9f, 1};
    zuvedFogfv(GL_FOG_COLOR, fogColor);
    const GLenum modes[3] = {GL_LINEAR, GL_EXP, GL_EXP2};
    for (int i = 0; i < 3; ++i) {
        zuvedFogi(GL_FOG_MODE, GLint(modes[i]));
        // Start and end matter to the linear mode, density to the other two. At distance 16,
        // GL_LINEAR keeps (30 - 16) / 28 = 0.5 of the surface colour; at distance 10, GL_EXP keeps
        // e^-1.2, about 0.30, and GL_EXP2 e^-1.44, about 0.24.
        zuvedFogf(GL_FOG_START, 2);
        zuvedFogf(GL_FOG_END, 30);
        zuvedFogf(GL_FOG_DENSITY, 0.12f);
        // The near edges start at x -1.2, -0.35 and 0.5 and are 0.7 wide, which leaves a gap of
        // 0.15 between the strips.
        const F32 x0 = -1.2f + 0.85f * i;
        zuvedBegin(GL_QUADS);
        zuvedColor3ub(200, 40, 40);
        zuvedVertex3f(x0, -0.5f, -1.5f);
        zuvedVertex3f(x0 + 0.7f, -0.5f, -1.5f);
        zuvedColor3ub(40, 200, 40);
        // The far edge is the near one scaled by 20, so 14 wide. From z -1.5 to -40 the strip
        // begins before the start of the linear fog and runs past its end.
        zuvedVertex3f(x0 * 20 + 14, -0.5f, -40);
        zuvedVertex3f(x0 * 20, -0.5f, -40);
        zuvedEnd();
    }
    EXPECT_TRUE(matchesGolden("gl_fog", shown(640, 480), 640, 480, k3DTolerance));
}

TEST_F(ZuvedTest, ScissorCullAlphaTestAndReversedDepthGolden) {
    screen2D();
    // Scissor: a 40 x 30 window in GL coordinates (from the bottom).
    zuvedEnable(GL_SCISSOR_TEST);
    // 430 from the bottom and 30 high means rows 20 to 49 from the top; of the 100 x 100 square,
    // that window at x 10 to 49 is what gets filled.
    zuvedScissor(10, 480 - 50, 40, 30);
    zuvedColor3ub(255, 255, 0);
    zuvedRecti(0, 0, 100, 100);
    zuvedDisable(GL_SCISSOR_TEST);
    // Culling: the clockwise square (on screen) is culled, the other drawn.
    zuvedEnable(GL_CULL_FACE);
    zuvedCullFace(GL_BACK);
    zuvedColor3ub(0, 255, 0);
    zuvedBegin(GL_QUADS);
    // The first square goes down its left side first, counter-clockwise on screen; the second goes
    // along its top first, clockwise.
    zuvedVertex2f(60, 10), zuvedVertex2f(60, 40), zuvedVertex2f(90, 40), zuvedVertex2f(90, 10);
    zuvedVertex2f(100, 10), zuvedVertex2f(130, 10), zuvedVertex2f(130, 40), zuvedVertex2f(100, 40);
    zuvedEnd();
    zuvedDisable(GL_CULL_FACE);
    // Alpha test: only texels of alpha above one half pass.
    zuvedEnable(GL_ALPHA_TEST);
    zuvedAlphaFunc(GL_GREATER, 0.5f);
    zuvedBegin(GL_QUADS);
    // vtx gives full alpha, and the corner at (70, 60) alone has alpha 0. Alpha falls off towards
    // that corner, so the test cuts it away.
    vtx(10, 60, 255, 0, 0), zuvedColor4ub(255, 0, 0, 0), zuvedVertex2f(70, 60);
    zuvedColor4ub(255, 0, 0, 255), zuvedVertex2f(70, 110), zuvedColor4ub(255, 0, 0, 255), zuvedVertex2f(10, 110);
    zuvedEnd();
    zuvedDisable(GL_ALPHA_TEST);
    // Reversed depth: with GL_LESS the nearer square stays in front although drawn first.
    zuvedEnable(GL_DEPTH_TEST);
    zuvedDepthFunc(GL_LESS);
    // 360 from the bottom and 60 high means rows 60 to 119 from the top, the lower right quarter
    // of the compared picture.
    zuvedViewport(80, 360, 80, 60);
    zuvedMatrixMode(GL_PROJECTION);
    zuvedLoadIdentity();
    zuvedFrustum(-0.4, 0.4, -0.3, 0.3, 1, 50);
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedLoadIdentity();
    zuvedColor3ub(0, 0, 255);
    zuvedBegin(GL_QUADS);
    zuvedVertex3f(-2, -1.5f, -5), zuvedVertex3f(0.5f, -1.5f, -5), zuvedVertex3f(0.5f, 1, -5), zuvedVertex3f(-2, 1, -5);
    zuvedEnd();
    zuvedColor3ub(255, 0, 255);
    zuvedBegin(GL_QUADS);
    // Drawn second but at z -8, behind the blue square at -5, so the depth test has to reject it
    // where the two overlap; to the right of the blue one it shows.
    zuvedVertex3f(-1, -2, -8), zuvedVertex3f(3, -2, -8), zuvedVertex3f(3, 2, -8), zuvedVertex3f(-1, 2, -8);
    zuvedEnd();
    EXPECT_TRUE(matchesGolden("gl_raster", shown(160, 120), 160, 120));
}

// Through the index arrays a draw reads the elements the entries name, not the vertex numbers: the
// three positions that entries 100 to 105 name are all that is copied, however far the numbers run.
TEST_F(ZuvedTest, AnIndexArrayDrawCopiesOnlyTheElementsItsEntriesName) {
    screen2D();
    // Held in a block of their own so that a copy past them is a read outside it.
    std::unique_ptr<F32[]> pos(new F32[6]{10, 10, 60, 10, 10, 60});
    std::vector<GLuint> entries(106, 0);
    // Entries 100 to 105 become 0, 1, 2, 0, 1, 2: two triangles over the same three positions.
    for (U32 k = 0; k < 6; ++k)
        entries[100 + k] = k % 3;
    zuvedVertexPointer(2, GL_FLOAT, 0, pos.get());
    zuvedEnableClientState(GL_VERTEX_ARRAY);
    zuvedVertexIndexPointerZORVIK(entries.data());
    zuvedEnableClientState(ZUVED_INDEX_ARRAYS);
    const U32 before = g_vertexIndex;
    // Starts at number 100, far beyond the three positions that exist, so the numbers must go
    // through the entries before a position is read.
    zuvedDrawArrays(GL_TRIANGLES, 100, 6);
    const U32 copied = g_vertexIndex - before;
    zuvedDisableClientState(ZUVED_INDEX_ARRAYS);
    EXPECT_GT(copied, 0u);
    // The three positions take 24 bytes; copying elements 0 to 105 would take 848.
    EXPECT_LE(copied, 64u) << "three positions of 8 bytes, rounded to the ring's alignment";
}
