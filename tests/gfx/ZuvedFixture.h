// A started GL emulation per test, with helpers that read what it drew: the embedded frame buffer
// before the swap, or the picture the video output shows after it (the whole path).
#pragma once

#include <gtest/gtest.h>

#include "gfx/zuvEdInternal.h"
#include "sdk/gx/GXHost.h"
#include "sdk/os/os.h"
#include "sdk/vi/VI.h"

#include <cstring>
#include <vector>

class ZuvedTest : public ::testing::Test {
protected:
    void SetUp() override { start(VI_NTSC); }
    void TearDown() override { zuvedHostShutdown(); }

    static void start(U32 tvFormat) {
        OSHostSetPanicThrows(true);
        VIHostConfig config;
        config.tvFormat = tvFormat;
        viHostConfigure(config);
        zuvedInit();
    }

    // A 2-D projection in window pixels: (0, 0) at the bottom left of the 640 x 480 screen.
    static void ortho2D() {
        zuvedMatrixMode(GL_PROJECTION);
        zuvedLoadIdentity();
        zuvedOrtho(0, 640, 0, 480, -1, 1);
        zuvedMatrixMode(GL_MODELVIEW);
        zuvedLoadIdentity();
    }

    // Swaps and returns the top-left w x h of the picture on screen (RGBA, rows from the top).
    static std::vector<U8> shown(U32 w, U32 h) {
        zuvedSwapBuffers();
        std::vector<U8> screen;
        viHostFrame(screen);
        return crop(screen, VI_SCREEN_WIDTH, w, h);
    }

    // The embedded frame buffer now (top-left w x h), before any swap clears it.
    static std::vector<U8> efb(U32 w, U32 h) {
        std::vector<U8> all;
        U32 fw = 0, fh = 0;
        gxHostReadEfb(all, fw, fh);
        return crop(all, fw, w, h);
    }

    // One pixel of the frame buffer in GL window coordinates (y from the bottom of the screen).
    static std::vector<U8> pixel(U32 x, U32 y) {
        std::vector<U8> all;
        U32 fw = 0, fh = 0;
        gxHostReadEfb(all, fw, fh);
        const size_t at = (static_cast<size_t>(g_videoMode.height - 1 - y) * fw + x) * 4;
        return {all[at], all[at + 1], all[at + 2], all[at + 3]};
    }

    // Payloads of every STATE command for `reg` in a command stream, in order.
    static std::vector<std::vector<U8>> payloads(const std::vector<U8>& bytes, U8 reg) {
        std::vector<std::vector<U8>> found;
        size_t p = 0;
        while (p < bytes.size()) {
            const U8 op = bytes[p];
            if (op == GX_CMD_STATE && p + 4 <= bytes.size()) {
                U16 len;
                std::memcpy(&len, &bytes[p + 2], 2);
                if (bytes[p + 1] == reg)
                    found.emplace_back(bytes.begin() + p + 4, bytes.begin() + p + 4 + len);
                p += 4 + len;
            } else if (op == GX_CMD_CALL_DL) {
                p += 13;
            } else {
                ++p;
            }
        }
        return found;
    }
    static std::vector<U8> lastPayload(const std::vector<U8>& bytes, U8 reg) {
        const auto all = payloads(bytes, reg);
        return all.empty() ? std::vector<U8>{} : all.back();
    }

    static std::vector<U8> crop(const std::vector<U8>& src, U32 srcWidth, U32 w, U32 h) {
        std::vector<U8> out(static_cast<size_t>(w) * h * 4);
        for (U32 y = 0; y < h; ++y)
            std::copy_n(&src[(static_cast<size_t>(y) * srcWidth) * 4], w * 4, &out[static_cast<size_t>(y) * w * 4]);
        return out;
    }

    // Commands that one flush of the current state would write.
    static std::vector<U8> flushBytes() {
        static U8 buffer[1 << 16];
        GXRedirectWriteGatherPipe(buffer);
        zuvedUpdateState(nullptr);
        const size_t n = static_cast<U8*>(GXGetWriteGatherPipePtr()) - buffer;
        GXRestoreWriteGatherPipe();
        return std::vector<U8>(buffer, buffer + n);
    }
};
