// The movie player's render mode from the TV format, the cable and the system settings. Apart
// from the other movie tests: the graphics processor's types and the platform's don't mix.
#include <gtest/gtest.h>

#include "gui/game/CVideoPlayerTHP.h"
#include "sdk/gx/GXTypes.h"
#include "sdk/sc/sc.h"
#include "sdk/vi/VI.h"

TEST(MovieRenderModeTest, FromTheTvFormatAndSettings) {
    struct Case {
        bool progressive, cable;
        U32 tv;
        bool euRgb60;
        const GXRenderModeObj* mode;
    };
    const Case cases[] = {
        {true, true, VI_PAL, false, &GXEurgb60Hz480Prog},   {true, true, VI_EURGB60, false, &GXEurgb60Hz480Prog},
        {true, true, VI_NTSC, false, &GXNtsc480Prog},       {true, false, VI_NTSC, false, &GXNtsc480Int},
        {false, true, VI_PAL, true, &GXEurgb60Hz480Int},    {false, true, VI_PAL, false, &GXPal528Int},
        {false, false, VI_EURGB60, false, &GXEurgb60Hz480Int}, {false, false, VI_MPAL, false, &GXNtsc480Int},
    };
    for (const Case& c : cases) {
        VIHostConfig config;
        config.tvFormat = c.tv;
        config.componentCable = c.cable;
        viHostConfigure(config);
        SCHostSetVideoSettings(c.progressive, c.euRgb60);
        EXPECT_EQ(CVideoPlayerTHP::GetRenderMode(), c.mode) << c.progressive << c.cable << c.tv << c.euRgb60;
    }
    viHostConfigure(VIHostConfig());
    SCHostSetVideoSettings(false, false);
}

