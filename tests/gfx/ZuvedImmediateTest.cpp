// Immediate mode and display lists in detail: the vertex ring, the vertex layout, lists that do not
// draw, and the frame-buffer copy into a texture.
#include "ZuvedFixture.h"

namespace {

void redSquare(int x, int y, int size) {
    zuvedColor3ub(255, 0, 0);
    zuvedRecti(x, y, x + size, y + size);
}

} // namespace

TEST_F(ZuvedTest, VertexRingWrapsAfterItsLastQuarterMegabyte) {
    ortho2D();
    U32 previous = g_vertexIndex;
    bool wrapped = false;
    for (int i = 0; i < 50000 && !wrapped; ++i) {
        zuvedColor3ub(0, 0, 255);
        zuvedRecti(0, 0, 2, 2); // 3 + 4 x 16 bytes: 96 with the padding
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
    g_vertexIndex = 0;
    redSquare(0, 0, 4);
    EXPECT_EQ(g_vertexIndex, 96u) << "3 + 4 x 16";
    zuvedEnable(GL_LIGHTING);
    const U32 start = g_vertexIndex;
    redSquare(0, 0, 4);
    EXPECT_EQ(g_vertexIndex - start, 128u) << "3 + 4 x 24 with normals";
    zuvedDisable(GL_LIGHTING);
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
    EXPECT_EQ(pixel(15, 15)[0], 0);
    zuvedCallList(list);
    EXPECT_EQ(pixel(15, 15)[0], 255);
    // A list that only sets state keeps no data and calls nothing.
    zuvedNewList(list + 1, GL_COMPILE);
    zuvedDepthFunc(GL_GEQUAL);
    zuvedEndList();
    static U8 buffer[4096];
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
    std::vector<U8> grey(16 * 16 * 4, 128);
    zuvedTexImage2D(GL_TEXTURE_2D, 0, ZUVED_TEX_RGB565, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, grey.data());
    redSquare(0, 0, 16);
    zuvedCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 16, 16);
    zuvedEnable(GL_TEXTURE_2D);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    zuvedBegin(GL_QUADS);
    zuvedTexCoord2f(0, 0), zuvedVertex2f(100, 0);
    zuvedTexCoord2f(1, 0), zuvedVertex2f(116, 0);
    zuvedTexCoord2f(1, 1), zuvedVertex2f(116, 16);
    zuvedTexCoord2f(0, 1), zuvedVertex2f(100, 16);
    zuvedEnd();
    EXPECT_EQ(pixel(108, 8), (std::vector<U8>{255, 0, 0, 255}));
}
