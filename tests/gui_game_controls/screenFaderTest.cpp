// The screen fader: the cover's opacity against an injected real-time clock, the script methods'
// clamping, and the cover drawn over a backdrop with the children above it.
#include "gameControlTestSupport.h"

#include "efbSupport.h"

#include "gui/game/guiScreenFaderCtrl.h"

// The child's square starts at (30, 30) on screen and is 10 wide, so the pixels read at (50, 50)
// and (60, 60) show the cover alone, and (5, 5) lies outside the fader.
class ScreenFaderTest : public GameControlTest {
protected:
    void SetUp() override {
        GameControlTest::SetUp();
        run(R"(new GuiControl(Root) { profile = Backdrop; extent = "640 480";
                   new GuiScreenFaderCtrl(Fader) { position = "10 10"; extent = "100 80";
                       new GuiControl(Child) { profile = Framed; position = "20 20"; extent = "10 10"; };
                   };
               };
               Canvas.setContent(Root);)");
        fader = find<GuiScreenFaderCtrl>("Fader");
        ASSERT_NE(fader, nullptr);
    }
    GuiScreenFaderCtrl* fader = nullptr;
};

TEST_F(ScreenFaderTest, AlphaFollowsTheRealTimeClock) {
    struct Case {
        const char* start;
        S32 fadeTime;
        U32 elapsed;
        S32 alpha;
        bool fading;
    };
    // The alpha is cut to a whole number: 255 * 500 / 1000 = 127.5 gives 127. At 998 ms a fade-in
    // has 0.51 left, which becomes 0, and the fade already counts as over.
    const Case cases[] = {
        {"fadeIn", 1000, 0, 255, true},    {"fadeIn", 1000, 500, 127, true},  {"fadeIn", 1000, 998, 0, false},
        {"fadeIn", 1000, 1000, 0, false},  {"fadeIn", 1000, 5000, 0, false}, {"fadeOut", 1000, 250, 63, true},
        {"fadeOut", 1000, 500, 127, true}, {"fadeOut", 1000, 1000, 255, false},
        // A fade time of 0 or less ends the fade on the first frame at its final alpha.
        {"fadeIn", 0, 0, 0, false},        {"fadeOut", 0, 0, 255, false},     {"fadeOut", -5, 0, 255, false},
    };
    for (const Case& c : cases) {
        // Puts the clock back to 10000 before the fade starts, so that elapsed counts from there
        // in each case.
        frameAt(10000);
        run("Fader.setFadeTime(" + std::to_string(c.fadeTime) + "); Fader." + c.start + "();");
        frameAt(10000 + c.elapsed);
        EXPECT_EQ(fader->getAlpha(), c.alpha) << c.start << " " << c.fadeTime << " after " << c.elapsed;
        EXPECT_EQ(run("echo(Fader.isFading());"), c.fading ? "1\n" : "0\n") << c.start << " after " << c.elapsed;
    }
}

TEST_F(ScreenFaderTest, ScriptMethodsClampTheirValues) {
    run("Fader.setAlpha(300);");
    EXPECT_EQ(run("echo(Fader.alpha);"), "255\n");
    // A negative value ends at full cover, not at 0.
    run("Fader.setAlpha(-1);");
    EXPECT_EQ(run("echo(Fader.alpha);"), "255\n");
    run("Fader.setAlpha(40);");
    EXPECT_EQ(run("echo(Fader.alpha);"), "40\n");
    // 256 keeps its low 8 bits: the cover is black, not red.
    run("Fader.setFadeColor(256, 0, 0); Fader.setAlpha(255);");
    frameAt(1000);
    const std::vector<U8> shot = guitest::efb(640, 480);
    const U8* p = gametest::pixel(shot, 640, 50, 50);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 0);
}

TEST_F(ScreenFaderTest, FadeOutShowsAHiddenFaderAndKeepsItCovered) {
    run("Fader.setVisible(false); Fader.setFadeColor(0, 0, 255);");
    frameAt(1000);
    run("Fader.fadeOut();");
    // Asked before another frame is drawn: fadeOut itself makes the control visible.
    EXPECT_EQ(run("echo(Fader.isVisible());"), "1\n");
    frameAt(3000);
    EXPECT_EQ(fader->getAlpha(), 255);
    // A further frame after the fade has ended: the cover must still be drawn, over the fader's
    // whole rectangle.
    frameAt(4000);
    const std::vector<U8> shot = guitest::efb(640, 480);
    EXPECT_EQ(gametest::findColour(shot, 640, 480, ColorI(0, 0, 255)), RectI(10, 10, 100, 80));
}

TEST_F(ScreenFaderTest, WakingStopsARunningFadeAtItsAlpha) {
    frameAt(1000);
    run("Fader.fadeIn();");
    frameAt(1250);
    // A quarter of the way through: 255 * 0.75 = 191.25, cut to 191.
    EXPECT_EQ(fader->getAlpha(), 191);
    run("Root.remove(Fader); Root.add(Fader);");
    EXPECT_FALSE(fader->isFading());
    // 1000 ms after the start a fade still running would have reached 0, so 191 shows that waking
    // really ended it.
    frameAt(2000);
    EXPECT_EQ(fader->getAlpha(), 191);
}

TEST_F(ScreenFaderTest, HalfwayCoverOverTheBackdropWithChildAbove) {
    frameAt(1000);
    run("Fader.fadeIn();");
    frameAt(1500);
    // Only the top left 160 by 120 pixels are needed, as the fader ends at (110, 90).
    const std::vector<U8> shot = guitest::efb(160, 120);
    // Red 200 under black at alpha 127: 200 * (255 - 127) / 255, a step or two either way.
    const U8* covered = gametest::pixel(shot, 160, 60, 60);
    EXPECT_NEAR(covered[0], 100, 3);
    EXPECT_EQ(gametest::pixel(shot, 160, 5, 5)[0], 200);
    EXPECT_TRUE(looksLike("screenFaderHalfway", 160, 120));
}
