// The strap reminder's timing and buttons against the injected clock, and its picture reader.
#include "app/kioMain.h"
#include "app/kioStrap.h"
#include "appTestSupport.h"

#include "sdk/wpad/kpad.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>

namespace {

// Each presented frame takes 100 ms. Remote 0 delivers a sample every frame, as a connected
// remote does; scripted presses arrive on their frame.
struct StrapRun {
    std::vector<F32> alphas;
    std::map<size_t, std::vector<std::pair<S32, U32>>> presses; // frame -> (remote, newly pressed)
};
StrapRun* gRun = nullptr;

void fakeShow(F32 alpha) {
    const size_t frame = gRun->alphas.size();
    gRun->alphas.push_back(alpha);
    AppTest::advanceClockMs(100);
    std::map<S32, U32> trig{{0, 0}};
    if (auto it = gRun->presses.find(frame); it != gRun->presses.end())
        for (auto [chan, buttons] : it->second)
            trig[chan] = buttons;
    for (auto [chan, buttons] : trig) {
        KPADStatus s;
        s.hold = s.trig = buttons;
        KPADHostPush(chan, s);
    }
}

// Frames of the hold: what the two fades of five frames each leave.
size_t holdFrames(const StrapRun& run) {
    return run.alphas.size() - 10;
}

TEST(StrapReminder, FadesHoldsAndLeavesOnANewButtonAfterTheFirstSecond) {
    struct Row {
        const char* what;
        std::map<size_t, std::vector<std::pair<S32, U32>>> presses;
        size_t hold; // frames shown at full opacity
    };
    const U32 A = 0x0800, HOME = 0x8000;
    // Frames 0-4 fade in; the hold starts at frame 5, its first second ends after frame 14.
    const Row rows[] = {
        {"A in the first second is not noticed", {{7, {{0, A}}}}, 200},
        {"A after the first second ends the hold", {{16, {{0, A}}}}, 12},
        {"HOME on remote 0 beats A on remote 1 in the same frame", {{16, {{0, HOME}, {1, A}}}, {18, {{1, A}}}}, 14},
        {"a button on any remote counts", {{20, {{3, 0x0001}}}}, 16},
        {"nothing: twenty seconds", {}, 200},
    };
    for (const Row& row : rows) {
        KPADHostResetAll();
        StrapRun run;
        run.presses = row.presses;
        gRun = &run;
        strapSequence(fakeShow);
        gRun = nullptr;
        ASSERT_GE(run.alphas.size(), 10u) << row.what;
        const std::vector<F32> fadeIn(run.alphas.begin(), run.alphas.begin() + 5);
        EXPECT_EQ(fadeIn, (std::vector<F32>{0.0f, 0.2f, 0.4f, 0.6f, 0.8f})) << row.what;
        EXPECT_EQ(holdFrames(run), row.hold) << row.what;
        const std::vector<F32> fadeOut(run.alphas.end() - 5, run.alphas.end());
        for (size_t i = 0; i < 5; ++i)
            EXPECT_FLOAT_EQ(fadeOut[i], 1.0f - 0.2f * F32(i)) << row.what;
    }
    KPADHostResetAll();
}

TEST(StrapReminder, PicturePathByLanguageFallsBackToEnglish) {
    const U8 saved = g_kioLanguage;
    const std::pair<U8, const char*> rows[] = {{0, "strap/eu/strapA_640x480_English.bmp"},
                                               {4, "strap/eu/strapA_640x480_Spanish_EU.bmp"},
                                               {6, "strap/eu/strapA_640x480_Dutch.bmp"},
                                               {7, "strap/eu/strapA_640x480_English.bmp"}};
    for (auto [language, path] : rows) {
        g_kioLanguage = language;
        EXPECT_STREQ(strapPicturePath(), path) << int(language);
    }
    g_kioLanguage = saved;
}

std::vector<U8> bmp(S32 width, S32 height, U16 bits = 24, U32 compression = 0) {
    const U32 stride = (U32(std::abs(width)) * 3 + 3) & ~3u;
    std::vector<U8> b(54 + size_t(stride) * U32(std::abs(height)), 0);
    auto put = [&](size_t at, U32 v, int n) {
        for (int i = 0; i < n; ++i)
            b[at + i] = U8(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    put(2, U32(b.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, U32(width), 4);
    put(22, U32(height), 4);
    put(26, 1, 2);
    put(28, bits, 2);
    put(30, compression, 4);
    // Row r (file order), pixel x: blue r, green x, red 7.
    for (U32 r = 0; r < U32(std::abs(height)); ++r)
        for (U32 x = 0; x < U32(std::abs(width)); ++x) {
            U8* p = &b[54 + r * stride + x * 3];
            p[0] = U8(r), p[1] = U8(x), p[2] = 7;
        }
    return b;
}

TEST(StrapReminder, ThePictureReaderTakesTheHeaderAndRefusesWhatDoesNotFit) {
    StrapPicture p;
    std::vector<U8> good = bmp(5, 3);
    ASSERT_TRUE(decodeStrapBMP(good.data(), U32(good.size()), p));
    EXPECT_EQ(p.width, 5u);
    EXPECT_EQ(p.height, 3u);
    // Red, green, blue of file row 2, pixel 4.
    EXPECT_EQ(p.rgb[(2 * 5 + 4) * 3 + 0], 7);
    EXPECT_EQ(p.rgb[(2 * 5 + 4) * 3 + 1], 4);
    EXPECT_EQ(p.rgb[(2 * 5 + 4) * 3 + 2], 2);
    // A top-down file comes out bottom-up.
    std::vector<U8> topDown = bmp(5, -3);
    ASSERT_TRUE(decodeStrapBMP(topDown.data(), U32(topDown.size()), p));
    EXPECT_EQ(p.rgb[(2 * 5 + 4) * 3 + 2], 0);

    struct Row {
        const char* what;
        std::vector<U8> data;
        const char* why;
    };
    const std::vector<U8> shortData(good.begin(), good.end() - 1);
    std::vector<U8> farOffset = good;
    farOffset[10] = 0xff, farOffset[11] = 0xff;
    std::vector<U8> notBmp = good;
    notBmp[0] = 'X';
    const char* const cutShort = "is cut short: its pixels run past the end of the file";
    const Row rows[] = {
        {"pixel data cut short", shortData, cutShort},
        {"pixel offset past the end", farOffset, cutShort},
        {"not a BMP", notBmp, "is not a BMP file"},
        {"32 bits a pixel", bmp(5, 3, 32), "is not an uncompressed 24-bit picture"},
        {"compressed", bmp(5, 3, 24, 1), "is not an uncompressed 24-bit picture"},
        {"no width", bmp(0, 3), "has a size no screen shows"},
        {"wider than any screen", bmp(4000, 1), "has a size no screen shows"},
        {"header only", std::vector<U8>(good.begin(), good.begin() + 40), "is cut short before the end of its header"},
    };
    // Each refusal names its own fault: a truncated 24-bit file is not called "not a 24-bit picture".
    for (const Row& row : rows) {
        const char* why = nullptr;
        EXPECT_FALSE(decodeStrapBMP(row.data.data(), U32(row.data.size()), p, &why)) << row.what;
        EXPECT_STREQ(why, row.why) << row.what;
    }
}

} // namespace
