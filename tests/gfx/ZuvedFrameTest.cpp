// Start-up in each TV format, the frame swap with its queue and retraces, the display device and
// the platform font.
#include "ZuvedFixture.h"

#include "glTestSupport.h"

#include "gfx/glState.h"
#include "gfx/zuvEDVideo.h"

#include <cstring>

TEST_F(ZuvedTest, StartsInNtsc480AndPal528) {
    EXPECT_EQ(zuvedGetVideoMode().width, 640u);
    EXPECT_EQ(zuvedGetVideoMode().height, 480u);
    EXPECT_EQ(g_state.viewport[3], 480);
    zuvedHostShutdown();
    start(VI_PAL);
    EXPECT_EQ(zuvedGetVideoMode().width, 640u);
    EXPECT_EQ(zuvedGetVideoMode().height, 528u);
    EXPECT_EQ(g_state.viewport[3], 528);
    // GL coordinates count from the bottom of the 528-line screen: y 0..9 is the last ten lines.
    zuvedMatrixMode(GL_PROJECTION);
    zuvedLoadIdentity();
    zuvedOrtho(0, 640, 0, 528, -1, 1);
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedColor3ub(0, 255, 0);
    zuvedRecti(0, 0, 640, 10);
    std::vector<U8> efb;
    U32 w, h;
    gxHostReadEfb(efb, w, h);
    EXPECT_EQ(efb[(527 * w + 5) * 4 + 1], 255);
    EXPECT_EQ(efb[(517 * w + 5) * 4 + 1], 0);
}

TEST_F(ZuvedTest, TenThousandSwapsOneRetraceEachWithoutOverflow) {
    const U32 swaps0 = zuvedHostSwapCount();
    const U32 retraces0 = VIGetRetraceCount();
    for (int i = 0; i < 10000; ++i) {
        zuvedSwapBuffers();
        ASSERT_LE(zuvedHostQueuedFrames(), 1u) << "frame " << i;
    }
    EXPECT_EQ(zuvedHostSwapCount() - swaps0, 10000u);
    EXPECT_EQ(VIGetRetraceCount() - retraces0, 10000u);
}

TEST_F(ZuvedTest, FrameIsShownAfterItsSwapAndTheScreenAlternatesBuffers) {
    zuvedClearColor(1, 1, 1, 1);
    zuvedSwapBuffers(); // clears to the old black, from now on white
    void* first = VIGetCurrentFrameBuffer();
    zuvedSwapBuffers();
    void* second = VIGetCurrentFrameBuffer();
    EXPECT_NE(first, second);
    std::vector<U8> screen;
    viHostFrame(screen);
    EXPECT_GT(screen[0], 240);
}

// A deleted texture or list goes as soon as the processor has run what is queued: a draw queued
// before the deletion still reads it, and a frame that makes and deletes many keeps its memory
// flat. Only what a recorded list holds (a texture loaded into it, a list called from it) waits for
// the swap, since the list may still be called in the frame.
TEST_F(ZuvedTest, DeletedListsAndTexturesGoOnceNothingQueuedReadsThem) {
    gltest::screen2D();
    const U32 before = zuvedTextureMemoryUsage();
    GLuint tex;
    zuvedGenTextures(1, &tex);
    zuvedBindTexture(GL_TEXTURE_2D, tex);
    std::vector<U8> rgba(64 * 64 * 4);
    for (size_t i = 0; i < rgba.size(); i += 4)
        rgba[i] = 255, rgba[i + 1] = 0, rgba[i + 2] = 0, rgba[i + 3] = 255;
    zuvedTexImage2D(GL_TEXTURE_2D, 0, ZUVED_TEX_RGBA8, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    zuvedEnable(GL_TEXTURE_2D);
    zuvedColor4ub(255, 255, 255, 255);
    zuvedBegin(GL_QUADS);
    zuvedTexCoord2f(0, 0), zuvedVertex2f(10, 10), zuvedTexCoord2f(1, 0), zuvedVertex2f(630, 10);
    zuvedTexCoord2f(1, 1), zuvedVertex2f(630, 470), zuvedTexCoord2f(0, 1), zuvedVertex2f(10, 470);
    zuvedEnd();
    zuvedDeleteTextures(1, &tex);
    EXPECT_EQ(zuvedTextureMemoryUsage(), before) << "the storage goes at the deletion";
    EXPECT_EQ(g_pActiveTexture[0], g_pZeroTexture);
    EXPECT_FALSE(zuvedIsTexture(tex));
    EXPECT_EQ(pixel(320, 240), (std::vector<U8>{255, 0, 0, 255})) << "the draw queued before it read the texture";
    zuvedDisable(GL_TEXTURE_2D);

    for (int i = 0; i < 20000; ++i) {
        GLuint t;
        zuvedGenTextures(1, &t);
        zuvedBindTexture(GL_TEXTURE_2D, t);
        zuvedTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        zuvedDeleteTextures(1, &t);
        ASSERT_EQ(zuvedTextureMemoryUsage(), before) << "texture " << i;
        const GLuint l = zuvedGenLists(1);
        ASSERT_EQ(l, 1u) << "the deleted list's name is free again at once, list " << i;
        zuvedNewList(l, GL_COMPILE);
        zuvedBegin(GL_TRIANGLES);
        zuvedVertex2f(0, 0), zuvedVertex2f(1, 0), zuvedVertex2f(0, 1);
        zuvedEnd();
        zuvedEndList();
        zuvedCallList(l);
        zuvedDeleteLists(l, 1);
    }

    // A texture loaded while a list records, and a list called while another records.
    const GLuint inner = zuvedGenLists(1);
    zuvedNewList(inner, GL_COMPILE);
    zuvedBegin(GL_TRIANGLES);
    zuvedVertex2f(0, 0), zuvedVertex2f(1, 0), zuvedVertex2f(0, 1);
    zuvedEnd();
    zuvedEndList();
    const GLuint outer = zuvedGenLists(1);
    zuvedGenTextures(1, &tex);
    zuvedBindTexture(GL_TEXTURE_2D, tex);
    zuvedTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    const U32 withTexture = zuvedTextureMemoryUsage();
    zuvedBindTexture(GL_TEXTURE_2D, 0);
    zuvedNewList(outer, GL_COMPILE);
    zuvedBindTexture(GL_TEXTURE_2D, tex);
    zuvedEnable(GL_TEXTURE_2D);
    zuvedBegin(GL_TRIANGLES);
    zuvedTexCoord2f(0, 0), zuvedVertex2f(0, 0), zuvedTexCoord2f(1, 0), zuvedVertex2f(1, 0);
    zuvedTexCoord2f(0, 1), zuvedVertex2f(0, 1);
    zuvedEnd();
    zuvedCallList(inner);
    zuvedEndList();
    zuvedDisable(GL_TEXTURE_2D);
    zuvedDeleteTextures(1, &tex);
    zuvedDeleteLists(inner, 1);
    EXPECT_EQ(zuvedTextureMemoryUsage(), withTexture) << "the list holds the storage until the swap";
    EXPECT_NE(zuvedGenLists(1), inner) << "the called list waits for the swap";
    zuvedSwapBuffers();
    EXPECT_EQ(zuvedTextureMemoryUsage(), before);
    EXPECT_EQ(zuvedGenLists(1), inner) << "the purged name is free again";
}

TEST_F(ZuvedTest, FiveQueuedFramesStopWithQueueOverflow) {
    // Keep the frame on screen as every copy's target, so that no frame is released.
    zuvedHostHoldFrames(true);
    EXPECT_THROW(
        {
            for (int i = 0; i < 6; ++i)
                zuvedSwapBuffers();
        },
        OSPanicError);
    zuvedHostHoldFrames(false);
}

TEST_F(ZuvedTest, DisplayDeviceOffersTheLogicalScreen) {
    zuvedHostShutdown();
    VIHostConfig config;
    config.tvFormat = VI_PAL;
    viHostConfigure(config);
    ZuvEDDevice* device = zuvedInstallDisplayDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device, g_pDevice);
    EXPECT_EQ(zuvedInstallDisplayDevice(), device);
    EXPECT_STREQ(device->mDeviceName, "ZuvED");
    EXPECT_TRUE(device->mFullScreenOnly);
    ASSERT_EQ(device->mResolutionList.size(), 1u);
    EXPECT_EQ(device->mResolutionList[0].w, 640u);
    EXPECT_EQ(device->mResolutionList[0].h, 528u);
    EXPECT_EQ(device->mResolutionList[0].bpp, 32u);
    EXPECT_TRUE(device->setScreenMode(1024, 768, 16, true, true, false));
    EXPECT_EQ(ZuvEDDevice::smCurrentRes.w, 1024u);
    EXPECT_EQ(ZuvEDDevice::smCurrentRes.bpp, 16u);
    EXPECT_TRUE(gGLState.suppTexEnvCombine);
    EXPECT_EQ(gGLState.maxARBMultitexture, 8u);
    EXPECT_EQ(zuvedGetVideoMode().height, 528u) << "the output stays at the logical screen";
    EXPECT_STREQ(device->getDriverInfo(), "Kio Graphics Driver");
    F32 gamma = 0;
    EXPECT_FALSE(device->getGammaCorrection(gamma));
    EXPECT_FALSE(device->setVerticalSync(true));
    EXPECT_TRUE(device->activate(640, 528, 32, true));
    device->swapBuffers();
    delete device;
    EXPECT_EQ(g_pDevice, nullptr);
}

TEST_F(ZuvedTest, PlatformFontGivesEmptyBoxes) {
    KioFont* font = createPlatformFont("Arial", 14, 0);
    ASSERT_NE(font, nullptr);
    EXPECT_FALSE(font->isValidChar(U16(0)));
    EXPECT_TRUE(font->isValidChar(U16('A')));
    EXPECT_TRUE(font->isValidChar("\xC3\xA9"));
    KioFont::CharInfo& a = font->getCharInfo(U16('A'));
    KioFont::CharInfo& b = font->getCharInfo("\xE2\x82\xAC");
    EXPECT_EQ(&a, &b) << "one shared record";
    EXPECT_EQ(b.bitmapIndex, -1);
    EXPECT_EQ(b.width, 8u);
    EXPECT_EQ(b.height, 8u);
    EXPECT_EQ(b.xIncrement, 8);
    EXPECT_EQ(b.bitmapData, nullptr);
    EXPECT_EQ(font->getFontHeight(), 0u);
    delete font;

    // Installed as the font system's factory, and removed again.
    createFontInit();
    PlatformFont* made = PlatformFont::createPlatformFont("Arial", 14, 0);
    EXPECT_NE(dynamic_cast<KioFont*>(made), nullptr);
    delete made;
    createFontShutdown();
    EXPECT_EQ(PlatformFont::createPlatformFont("Arial", 14, 0), nullptr);
}
