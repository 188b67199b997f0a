// The home-button menu's glue over the stand-in menu: the data files, the choice and what follows
// it, the master volume's fades, and a power request that blacks the menu out.
#include "app/kioHomeMenu.h"
#include "appTestScreen.h"
#include "appTestSupport.h"

#include "audio/audio.h"
#include "platform/platformShutdown.h"
#include "platform/platformTime.h"
#include "sdk/ax/AX.h"
#include "sdk/ax/AXVolume.h"
#include "sdk/dvd/dvd.h"
#include "sdk/hbm/hbm.h"
#include "sdk/os/os.h"
#include "sdk/wpad/kpad.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class HomeMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        gameCallback = AXRegisterCallback(nullptr);
        AXRegisterCallback(gameCallback);
        master = AXGetMasterVolume();
        auxA = AXGetAuxAReturnVolume();
        auxB = AXGetAuxBReturnVolume();
        auxC = AXGetAuxCReturnVolume();
        ASSERT_TRUE(DVDHostMount(BRASK_TEST_DATA "/app/homeMenuDisc"));
        homemenuHostReset();
        homemenuInit();
        ASSERT_TRUE(HBMHostCreated()) << "the data files are there";
        AXSetMasterVolume(0x8000);
        AXHostClearVolumeLog();
    }
    void TearDown() override {
        homemenuHostReset();
        g_shutdownState.store(ShutdownNone);
        AXSetMasterVolume(master);
        DVDHostMount(BRASK_TEST_DATA "/app/disc");
    }
    // A way out of the menu ends the program on the console, so it puts nothing back; here the
    // binary goes on, and what the menu had taken over must come back to the game.
    void putBackAfterExit() const {
        kioUnfreezeTime();
        AXRegisterCallback(gameCallback);
        alxUnpauseAll();
        AXSetAuxAReturnVolume(auxA);
        AXSetAuxBReturnVolume(auxB);
        AXSetAuxCReturnVolume(auxC);
        KPADDisableDPD(0);
        g_bHomeMenuOpen = false;
        AppTest::unblankOutput();
    }

    AXUserCallback gameCallback = nullptr;
    U16 master = 0, auxA = 0, auxB = 0, auxC = 0;
};

TEST_F(HomeMenuTest, TheChoiceLeavesRestartsOrReturnsWithTheSoundFadedBack) {
    struct Row {
        S32 button;
        S32 request;
        int leaves; // -1: back to the game, else the way out
    };
    const Row rows[] = {
        {HBM_SELECT_HOMEBTN, ShutdownNone, -1},
        {HBM_SELECT_BTN1, ShutdownNone, int(OSHostExit::ReturnToMenu)},
        {HBM_SELECT_BTN2, ShutdownNone, int(OSHostExit::Restart)},
        // A power request while the menu shows blacks it out and ends in a power-off, whatever
        // the menu was going to do.
        {HBM_SELECT_HOMEBTN, ShutdownPowerOff, int(OSHostExit::PowerOff)},
        {HBM_SELECT_HOMEBTN, ShutdownRestart, int(OSHostExit::Restart)},
    };
    for (const Row& row : rows) {
        AXSetMasterVolume(0x8000);
        AXHostClearVolumeLog();
        HBMHostScript(row.button, row.request == ShutdownNone ? 5 : 100);
        g_shutdownState.store(row.request);
        int left = -1;
        try {
            homemenuStart();
        } catch (const OSHostExitError& e) {
            left = int(e.code);
            putBackAfterExit();
        }
        g_shutdownState.store(ShutdownNone);
        EXPECT_EQ(left, row.leaves) << row.button << " " << row.request;
        EXPECT_FALSE(g_bHomeMenuOpen && left == -1);
        const std::vector<U16>& log = AXHostMasterVolumeLog();
        ASSERT_GE(log.size(), 17u);
        // Faded out in 15 steps of -2184, the last set exactly to 0, then back up for the menu.
        EXPECT_EQ(log[0], 30584);
        EXPECT_EQ(log[1], 28400);
        EXPECT_EQ(log[14], 32768 - 15 * 2184);
        EXPECT_EQ(log[15], 0);
        EXPECT_EQ(log[16], 0x8000);
        if (left == -1) {
            // Back to the game: from 0 to the old volume over 15 frames.
            ASSERT_EQ(log.size(), 17u + 1 + 16);
            EXPECT_EQ(log[17], 0);
            EXPECT_EQ(log[18], 2184);
            EXPECT_EQ(log.back(), 0x8000);
        }
    }
}

TEST(HomeMenuFiles, TheLayoutFollowsTheSystemLanguage) {
    const std::pair<U8, const char*> rows[] = {{0, "/homeBtn.arc"},     {1, "/homeBtn_ENG.arc"},
                                               {3, "/homeBtn_FRA.arc"}, {6, "/homeBtn_NED.arc"},
                                               {7, "/homeBtn.arc"},     {200, "/homeBtn.arc"}};
    for (auto [language, file] : rows) {
        S32 menuLanguage = -1;
        EXPECT_STREQ(homemenuLayoutFile(language, &menuLanguage), file) << int(language);
        EXPECT_EQ(menuLanguage, language <= 6 ? language : 0) << int(language);
    }
}

TEST(HomeMenuFiles, AMissingDataFileLeavesTheMenuUnavailable) {
    ASSERT_TRUE(DVDHostMount(BRASK_TEST_DATA "/app/disc"));
    homemenuHostReset();
    homemenuInit();
    EXPECT_FALSE(HBMHostCreated());
    homemenuStart(); // nothing happens
    EXPECT_FALSE(g_bHomeMenuOpen);
}

} // namespace
