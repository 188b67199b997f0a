// The video output: what the screen shows, the virtual retrace, and a soak of the double-buffered
// frame queue that the GL emulation's buffer swap runs on top of it.
#include <gtest/gtest.h>

#include "sdk/gx/GX.h"
#include "sdk/gx/GXHost.h"
#include "sdk/vi/VI.h"
#include "sdk/vi/VIScreenshot.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

struct Screen {
    explicit Screen(const GXRenderModeObj& mode, VIHostConfig config = {}) {
        viHostShutdown();
        gxHostReset();
        viHostConfigure(config);
        GXInit(nullptr, 256 * 1024);
        VIInit();
        VIConfigure(&mode);
        xfb.assign(static_cast<size_t>(mode.fbWidth) * mode.xfbHeight * 2, 0);
        GXSetDispCopySrc(0, 0, mode.fbWidth, mode.efbHeight);
        GXSetDispCopyDst(mode.fbWidth, mode.xfbHeight);
        GXSetDispCopyYScale(GXGetYScaleFactor(mode.efbHeight, mode.xfbHeight));
        GXSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
    }
    ~Screen() { viHostShutdown(); }
    void present(GXColor color) {
        GXSetCopyClear(color, 0);
        GXCopyDisp(xfb.data(), GX_TRUE); // clears the EFB to the colour, the next copy shows it
        GXCopyDisp(xfb.data(), GX_TRUE);
        GXFlush();
        VISetNextFrameBuffer(xfb.data());
        VISetBlack(false);
        VIFlush();
        VIWaitForRetrace();
    }
    std::vector<U8> xfb;
};

std::array<U8, 3> pixel(const std::vector<U8>& frame, U32 x, U32 y) {
    const U8* p = &frame[(y * VI_SCREEN_WIDTH + x) * 4];
    return {p[0], p[1], p[2]};
}

bool near(std::array<U8, 3> a, std::array<U8, 3> b, int tol) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > tol)
            return false;
    return true;
}

} // namespace

TEST(VI, ShowsTheExternalFrameBuffer) {
    Screen screen(GXNtsc480IntDf);
    std::vector<U8> frame;
    viHostFrame(frame);
    EXPECT_EQ(pixel(frame, 10, 10), (std::array<U8, 3>{0, 0, 0})); // black until the first frame
    const GXColor colours[] = {{200, 30, 60, 255}, {255, 255, 255, 255}, {0, 128, 255, 255}};
    for (const GXColor& c : colours) {
        screen.present(c);
        viHostFrame(frame);
        // The frame buffer holds luma and shared chroma, as on the console: close, not exact.
        EXPECT_TRUE(near(pixel(frame, 320, 240), {c.r, c.g, c.b}, 4)) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
    VISetBlack(true);
    VIFlush();
    VIWaitForRetrace();
    viHostFrame(frame);
    EXPECT_EQ(pixel(frame, 320, 240), (std::array<U8, 3>{0, 0, 0}));
}

TEST(VI, Pal528FillsTheScreen) {
    Screen screen(GXPal528IntDf);
    screen.present({0, 255, 0, 255});
    std::vector<U8> frame;
    viHostFrame(frame);
    EXPECT_EQ(frame.size(), 640u * 480 * 4);
    EXPECT_TRUE(near(pixel(frame, 639, 479), {0, 255, 0}, 4));
}

TEST(VI, ShotWrittenAtShutdown) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("brask_vi_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    VIHostConfig config;
    config.shotPath = (dir / "shot.png").string();
    config.tvFormat = VI_PAL;
    {
        Screen screen(GXNtsc480IntDf, config);
        EXPECT_EQ(VIGetTvFormat(), static_cast<U32>(VI_PAL));
        screen.present({255, 0, 0, 255});
    }
    std::vector<U8> png;
    U32 w = 0, h = 0;
    ASSERT_TRUE(viReadPng(config.shotPath, png, w, h));
    // A series: one picture every second retrace.
    VIHostConfig series;
    series.shotsDir = dir.string();
    series.every = 2;
    {
        Screen screen(GXNtsc480IntDf, series);
        for (int i = 0; i < 4; ++i)
            screen.present({0, 0, 255, 255});
    }
    U32 files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        files += entry.path().filename().string().rfind("frame", 0) == 0;
    EXPECT_GT(files, 0u);
    EXPECT_EQ(w, 640u);
    EXPECT_EQ(h, 480u);
    EXPECT_TRUE(near(pixel(png, 100, 100), {255, 0, 0}, 4));
    std::filesystem::remove_all(dir);
}

// The buffer swap of the GL emulation in miniature: a five-entry frame queue, a breakpoint at each
// frame's copy, a retrace that switches the displayed buffer when the draw-sync token flips, and a
// release after the retrace that follows a display switch.
namespace swapmodel {

struct Item {
    void* fifoPos;
    int xfb;
};
Item queue[5];
int head = 0, tail = 5; // tail 5: empty
int overflows = 0, underflows = 0, released = 0, maxQueued = 0;
int dispXFB = 0, copyXFB = 1;
bool bpSet = false, bpWait = false, bpGo = false;
U16 token = 0, lastToken = 1;

int count() {
    return tail == 5 ? 0 : (tail - head + 5) % 5 + 1;
}
void enqueue(Item it) {
    if (tail == 5) {
        head = tail = 0;
    } else {
        tail = (tail + 1) % 5;
        if (tail == head) {
            ++overflows;
            return;
        }
    }
    queue[tail] = it;
}
void dequeue() {
    if (tail == 5) {
        ++underflows;
        return;
    }
    if (head == tail)
        tail = 5;
    else
        head = (head + 1) % 5;
}
void release() {
    dequeue();
    ++released;
    if (tail == 5) {
        GXDisableBreakPt();
        bpSet = false;
    } else {
        GXEnableBreakPt(queue[head].fifoPos);
    }
}
void onBreakPt() {
    if (tail == 5) {
        ++underflows;
        return;
    }
    if (queue[head].xfb == dispXFB) {
        bpWait = true;
        return;
    }
    release();
}
void preRetrace(U32) {
    const U16 top = GXReadDrawSync() >> 15;
    if (top != lastToken) {
        lastToken = top;
        dispXFB ^= 1;
        bpGo = true;
    }
}
void postRetrace(U32) {
    if (bpWait && bpGo) {
        release();
        bpWait = bpGo = false;
    }
}

} // namespace swapmodel

TEST(VI, TenThousandSwapsNeverOverflowOrUnderflow) {
    using namespace swapmodel;
    Screen screen(GXNtsc480IntDf);
    std::vector<U8> xfbs[2] = {std::vector<U8>(640 * 480 * 2), std::vector<U8>(640 * 480 * 2)};
    // The queue logic does not depend on the picture: copy a small corner to keep the soak quick.
    GXSetDispCopySrc(0, 0, 64, 48);
    GXSetDispCopyDst(64, 48);
    GXSetBreakPtCallback(onBreakPt);
    VISetPreRetraceCallback(preRetrace);
    VISetPostRetraceCallback(postRetrace);
    const U32 retracesBefore = VIGetRetraceCount();
    for (int frame = 0; frame < 10000; ++frame) {
        void* pos = nullptr;
        GXGetFifoPtrs(GXGetCPUFifo(), nullptr, &pos);
        enqueue({pos, copyXFB});
        maxQueued = std::max(maxQueued, count());
        if (!bpSet) {
            GXEnableBreakPt(pos);
            bpSet = true;
        }
        GXSetDrawSync(token);
        GXCopyDisp(xfbs[copyXFB].data(), GX_TRUE);
        GXFlush();
        token ^= 0x8000;
        copyXFB ^= 1;
        ASSERT_LT(count(), 2) << "the swap would wait for ever at frame " << frame;
    }
    EXPECT_EQ(overflows, 0);
    EXPECT_EQ(underflows, 0);
    EXPECT_EQ(released, 10000);
    EXPECT_LE(maxQueued, 1);
    EXPECT_EQ(VIGetRetraceCount() - retracesBefore, 10000u); // one virtual retrace per swap
    GXSetBreakPtCallback(nullptr);
}
