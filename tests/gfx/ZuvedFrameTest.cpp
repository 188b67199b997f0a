// Start-up in each TV format, the frame swap with its queue and retraces, the display device and
// the platform font.
#include "ZuvedFixture.h"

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

TEST_F(ZuvedTest, DeletedListsAndTexturesAreReleasedAtTheSwap) {
    GLuint tex;
    zuvedGenTextures(1, &tex);
    zuvedBindTexture(GL_TEXTURE_2D, tex);
    std::vector<U8> rgba(64 * 64 * 4, 200);
    zuvedTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    const U32 withTexture = zuvedTextureMemoryUsage();
    zuvedDeleteTextures(1, &tex);
    EXPECT_EQ(zuvedTextureMemoryUsage(), withTexture) << "storage stays until the swap";
    EXPECT_EQ(g_pActiveTexture[0], g_pZeroTexture);
    EXPECT_FALSE(zuvedIsTexture(tex));
    ASSERT_EQ(zuvedGenLists(1), 1u);
    zuvedDeleteLists(1, 1);
    zuvedSwapBuffers();
    EXPECT_LT(zuvedTextureMemoryUsage(), withTexture);
    EXPECT_EQ(zuvedGenLists(1), 1u) << "the purged name is free again";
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
