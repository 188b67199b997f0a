// Immediate mode and display lists in detail: the vertex ring, the vertex layout, lists that do not
// draw, and the frame-buffer copy into a texture.
#include "ZuvedFixture.h"

namespace {

// Leaves red as the current colour, which later draws inherit unless they set their own.
void redSquare(int x, int y, int size) {
    zuvedColor3ub(255, 0, 0);
    zuvedRecti(x, y, x + size, y + size);
}

} // namespace

// Starting from index 0, 40960 squares of 96 bytes reach 0x3C0000 exactly, so 50000 rounds are
// enough to pass it.
TEST_F(ZuvedTest, VertexRingWrapsAfterItsLastQuarterMegabyte) {
    ortho2D();
    U32 previous = g_vertexIndex;
    bool wrapped = false;
    for (int i = 0; i < 50000 && !wrapped; ++i) {
        zuvedColor3ub(0, 0, 255);
        zuvedRecti(0, 0, 2, 2); // 3 + 4 x 16 bytes: 96 with the padding
        // An index lower than after the last square is the sign of a wrap. The reset to 0 belongs
        // to the primitive that passed the limit, so it shows right after that square and not at
        // the next one.
        if (g_vertexIndex < previous) {
            wrapped = true;
            EXPECT_EQ(g_vertexIndex, 0u) << "the primitive that passed 0x3C0000";
            EXPECT_GT(previous, 0x3C0000u - 96);
        }
        previous = g_vertexIndex;
    }
    ASSERT_TRUE(wrapped);
    redSquare(10, 10, 10);
    EXPECT_EQ(g_vertexIndex, 96u) << "the next primitive starts at the beginning";
    EXPECT_EQ(pixel(15, 15), (std::vector<U8>{255, 0, 0, 255}));
}

TEST_F(ZuvedTest, LightingChangesTheStrideOfTheNextPrimitive) {
    ortho2D();
    // From 0, the index after the first square is its size: 3 + 64 = 67 bytes, rounded up to 96,
    // the next multiple of 32.
    g_vertexIndex = 0;
    redSquare(0, 0, 4);
    EXPECT_EQ(g_vertexIndex, 96u) << "3 + 4 x 16";
    zuvedEnable(GL_LIGHTING);
    const U32 start = g_vertexIndex;
    redSquare(0, 0, 4);
    // 3 + 96 = 99 bytes round up to 128, as a vertex grew from 16 to 24 bytes.
    EXPECT_EQ(g_vertexIndex - start, 128u) << "3 + 4 x 24 with normals";
    zuvedDisable(GL_LIGHTING);
    // With unit 2 active, the coordinate must still land in unit 0 and leave unit 2 at 0.
    zuvedActiveTextureARB(GL_TEXTURE0_ARB + 2);
    zuvedTexCoord2f(0.25f, 0.75f);
    EXPECT_EQ(g_state.currentTexCoord[0][0], 0.25f) << "always unit 0";
    EXPECT_EQ(g_state.currentTexCoord[2][0], 0.0f);
}

TEST_F(ZuvedTest, CompileAndExecuteDoesNotDrawWhenTheListEnds) {
    ortho2D();
    const GLuint list = zuvedGenLists(2);
    zuvedNewList(list, GL_COMPILE_AND_EXECUTE);
    redSquare(10, 10, 10);
    zuvedEndList();
    // (15, 15) lies inside the square, so a red of 0 shows that neither recording nor ending the
    // list drew it.
    EXPECT_EQ(pixel(15, 15)[0], 0);
    zuvedCallList(list);
    EXPECT_EQ(pixel(15, 15)[0], 255);
    // A list that only sets state keeps no data and calls nothing.
    zuvedNewList(list + 1, GL_COMPILE);
    zuvedDepthFunc(GL_GEQUAL);
    zuvedEndList();
    static U8 buffer[4096];
    // While redirected, commands land in buffer and the advance of the pipe pointer is their byte
    // count. It has to be read before the restore.
    GXRedirectWriteGatherPipe(buffer);
    zuvedCallList(list + 1);
    const size_t written = static_cast<U8*>(GXGetWriteGatherPipePtr()) - buffer;
    GXRestoreWriteGatherPipe();
    EXPECT_EQ(written, 0u);
    EXPECT_TRUE(zuvedIsList(list + 1));
}

TEST_F(ZuvedTest, FrameCopyFillsTheBoundTexture) {
    ortho2D();
    GLuint tex;
    zuvedGenTextures(1, &tex);
    zuvedBindTexture(GL_TEXTURE_2D, tex);
    // Grey cannot be mistaken for the red expected at the end, which has to come from the frame
    // copy.
    std::vector<U8> grey(16 * 16 * 4, 128);
    zuvedTexImage2D(GL_TEXTURE_2D, 0, ZUVED_TEX_RGB565, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, grey.data());
    redSquare(0, 0, 16);
    zuvedCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 16, 16);
    zuvedEnable(GL_TEXTURE_2D);
    // Red is still the current colour, so replacing keeps it out of the result and the quad shows
    // the texture alone.
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    zuvedBegin(GL_QUADS);
    zuvedTexCoord2f(0, 0), zuvedVertex2f(100, 0);
    zuvedTexCoord2f(1, 0), zuvedVertex2f(116, 0);
    zuvedTexCoord2f(1, 1), zuvedVertex2f(116, 16);
    zuvedTexCoord2f(0, 1), zuvedVertex2f(100, 16);
    zuvedEnd();
    EXPECT_EQ(pixel(108, 8), (std::vector<U8>{255, 0, 0, 255}));
}

// Decided: indexed quad strips are drawn (as immediate mode draws them), not dropped.
TEST_F(ZuvedTest, ArrayQuadStripsAreDrawnLikeImmediateOnes) {
    ortho2D();
    // Vertices come in pairs, (x, 0) and (x, 10): six make 6 / 2 - 1 = 2 quads, sampled below at x
    // 5 and 15.
    static const F32 strip[] = {0, 0, 0, 10, 10, 0, 10, 10, 20, 0, 20, 10};
    zuvedVertexPointer(2, GL_FLOAT, 0, strip);
    zuvedEnableClientState(GL_VERTEX_ARRAY);
    zuvedColor3ub(0, 255, 0);
    zuvedDrawArrays(GL_QUAD_STRIP, 0, 6);
    EXPECT_EQ(pixel(5, 5)[1], 255);
    EXPECT_EQ(pixel(15, 5)[1], 255);
    // Line loops of arrays still draw nothing, as given.
    zuvedColor3ub(255, 0, 0);
    static const F32 loop[] = {30, 0, 40, 0, 40, 10};
    zuvedVertexPointer(2, GL_FLOAT, 0, loop);
    zuvedDrawArrays(GL_LINE_LOOP, 0, 3);
    EXPECT_EQ(pixel(35, 0)[0], 0);
}

TEST_F(ZuvedTest, UploadsUnderEightTexelsAreIgnored) {
    GLuint tex;
    zuvedGenTextures(1, &tex);
    zuvedBindTexture(GL_TEXTURE_2D, tex);
    std::vector<U8> rgba(8 * 8 * 4, 255);
    zuvedTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    zuvedTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 7, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    const TZuvedTexture* t = g_pActiveTexture[0];
    EXPECT_FALSE(t->flags & ZUVED_TEX_STORAGE);
    EXPECT_EQ(t->width, 8u);
    EXPECT_EQ(t->format, U32(GX_TF_RGB565));
}

TEST_F(ZuvedTest, ReadPixelsAndTexSubImageAreStubsThatChangeNothing) {
    ortho2D();
    zuvedColor3ub(255, 255, 255);
    zuvedRecti(0, 0, 4, 4);
    U8 out[16];
    // The square under the read is white, so a real read would put 255 over this pattern.
    std::memset(out, 0x5A, sizeof(out));
    zuvedReadPixels(0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, out);
    for (U8 b : out)
        EXPECT_EQ(b, 0x5A);
    GLuint tex;
    zuvedGenTextures(1, &tex);
    zuvedBindTexture(GL_TEXTURE_2D, tex);
    std::vector<U8> rgba(16 * 16 * 4, 10), patch(8 * 8 * 4, 250);
    zuvedTexImage2D(GL_TEXTURE_2D, 0, ZUVED_TEX_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    const TZuvedTexture* t = g_pActiveTexture[0];
    // A copy of the bytes, since comparing t->image with itself would hide a change.
    const std::vector<U8> before(t->image, t->image + t->imageSize);
    zuvedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 8, 8, GL_RGBA, GL_UNSIGNED_BYTE, patch.data());
    EXPECT_EQ(std::vector<U8>(t->image, t->image + t->imageSize), before);
}
