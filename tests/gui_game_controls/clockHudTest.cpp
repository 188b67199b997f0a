// The clock HUD on an injected virtual clock: its text in minutes and seconds, setTime and
// getTime as scripts see them, the box it draws, and how it places a text wider than itself.
#include "hudTestSupport.h"

#include "efbSupport.h"

#include "gfx/dgl.h"
#include "gui/game/guiClockHud.h"

#include <string>

class ClockHudTest : public HudTest {
protected:
    void SetUp() override {
        HudTest::SetUp();
        run(R"(new GuiControlProfile(ClockText) { fontType = "DejaVu Sans"; fontSize = 14; };
               new GuiControl(Root) { profile = Black; extent = "640 480";
                   new GuiClockHud(Clock) { profile = ClockText; position = "20 10"; extent = "60 24"; };
               };
               Canvas.setContent(Root);)");
        clock = find<GuiClockHud>("Clock");
        ASSERT_NE(clock, nullptr);
    }
    GuiClockHud* clock = nullptr;
};

TEST_F(ClockHudTest, TextShowsMinutesAndSecondsWithoutHours) {
    struct Case {
        U32 ms;
        const char* text;
    };
    const Case cases[] = {
        {0, "00:00"},        {999, "00:00"},         {59999, "00:59"},   {60000, "01:00"},
        {3599999, "59:59"},  {3600000, "00:00"},     {3725000, "02:05"}, {3725999, "02:05"},
        {86399000, "59:59"}, {4294967295u, "02:47"}, // 4294967 s: 1193 h 2 min 47 s
    };
    for (const Case& c : cases) {
        char text[16];
        GuiClockHud::formatTime(c.ms, text, sizeof(text));
        EXPECT_STREQ(text, c.text) << c.ms << " ms";
    }
}

TEST_F(ClockHudTest, SetTimeCountsUpOnTheVirtualClock) {
    struct Case {
        const char* set;
        U32 elapsed;
        const char* get;
    };
    const Case cases[] = {
        {"10", 0, "10"},          {"10", 2500, "12.5"},
        {"3725", 1000, "3726"},   {"0.0015", 0, "0.001"}, // whole milliseconds
        {"-1", 0, "4.29497e+06"},                         // the clock reads as an unsigned count of milliseconds
    };
    for (const Case& c : cases) {
        frameAt(100000);
        run(std::string("Clock.setTime(") + c.set + ");");
        frameAt(100000 + c.elapsed);
        EXPECT_EQ(run("echo(Clock.getTime());"), std::string(c.get) + "\n") << c.set << " after " << c.elapsed;
    }
    // The clock stands while the virtual clock stands, and counts on from where it stood.
    frameAt(5000);
    run("Clock.setTime(100);");
    frameAt(5000);
    frameAt(5000);
    EXPECT_EQ(run("echo(Clock.getTime());"), "100\n");
    frameAt(7000);
    EXPECT_EQ(run("echo(Clock.getTime());"), "102\n");
}

TEST_F(ClockHudTest, TimesOutsideTheClockWrapAndNonFiniteNumbersAreRefusedAsEveryScriptFloatIs) {
    frameAt(0);
    // 4294968 s is 704 ms past 2^32 ms; a value beyond any integer wraps too.
    run("Clock.setTime(4294968);");
    EXPECT_EQ(run("echo(Clock.getTime());"), "0.704\n");
    run("Clock.setTime(1e30);");
    const std::string huge = run("echo(Clock.getTime());");
    EXPECT_NE(huge, "");
    run("Clock.setTime(42);");
    for (const char* bad : {"\"nan\"", "\"inf\"", "\"-inf\""}) {
        EXPECT_EQ(run(std::string("Clock.setTime(") + bad + ");"),
                  std::string("GuiClockHud::setTime seconds must be finite, not ") + bad + "\n");
        EXPECT_EQ(run("echo(Clock.getTime());"), "42\n") << bad;
    }
}

TEST_F(ClockHudTest, DrawsFillTextAndFrameInTheirColours) {
    frameAt(0);
    run(R"(Clock.setTime(3725); Clock.fillColor = "0 0 1 1"; Clock.frameColor = "1 0 1 1";
           Clock.textColor = "1 1 0 1";)");
    frameAt(0);
    const std::vector<U8> shot = guitest::efb(100, 44);
    EXPECT_EQ(gametest::findColour(shot, 100, 44, ColorI(255, 0, 255)), RectI(20, 10, 60, 24));
    const RectI text = gametest::findColour(shot, 100, 44, ColorI(255, 255, 0));
    ASSERT_FALSE(text.extent.x == 0);
    // Centred in the box.
    EXPECT_NEAR(text.point.x + text.extent.x / 2.0, 50.0, 1.5);
    EXPECT_TRUE(looksLike("clockHud0205", 100, 44));

    // Neither fill nor frame: only the text over the backdrop.
    run("Clock.showFill = false; Clock.showFrame = false;");
    frameAt(0);
    const std::vector<U8> bare = guitest::efb(100, 44);
    EXPECT_EQ(gametest::findColour(bare, 100, 44, ColorI(255, 0, 255)), RectI());
    EXPECT_EQ(gametest::findColour(bare, 100, 44, ColorI(0, 0, 255)), RectI());
    EXPECT_EQ(gametest::findColour(bare, 100, 44, ColorI(255, 255, 0)), text);
}

TEST_F(ClockHudTest, TextWiderThanTheBoxOverhangsBothSides_DecidedDeviation) {
    run(R"(Clock.extent = "10 24"; Clock.position = "100 10"; Clock.showFill = false; Clock.showFrame = false;
           Clock.textColor = "1 1 0 1";)");
    frameAt(0);
    run("Clock.setTime(3725);");
    // The update rectangle is the box, so draw the clock alone with the whole screen to draw on.
    dglSetClipRect(RectI(0, 0, 640, 480));
    dglDrawRectFill(RectI(0, 0, 640, 480), ColorI(0, 0, 0, 255));
    clock->onRender(Point2I(100, 10), RectI(0, 0, 640, 480));
    const std::vector<U8> shot = guitest::efb(640, 480);
    const RectI text = gametest::findColour(shot, 640, 480, ColorI(255, 255, 0));
    ASSERT_GT(text.extent.x, 10);
    EXPECT_LT(text.point.x, 100);
    EXPECT_GT(text.point.x + text.extent.x, 110);
    EXPECT_NEAR(text.point.x + text.extent.x / 2.0, 105.0, 1.5);
}

TEST_F(ClockHudTest, ColoursOutsideTheUnitRangeClamp_DecidedDeviation) {
    run(R"(Clock.fillColor = "2 -1 0.5 1"; Clock.frameColor = "-3 4 0 7"; Clock.textColor = "0 0 0 0";)");
    frameAt(0);
    const std::vector<U8> shot = guitest::efb(100, 44);
    const U8* fill = gametest::pixel(shot, 100, 50, 12);
    EXPECT_EQ(fill[0], 255);
    EXPECT_EQ(fill[1], 0);
    EXPECT_EQ(fill[2], 128);
    const U8* frame = gametest::pixel(shot, 100, 20, 20);
    EXPECT_EQ(frame[0], 0);
    EXPECT_EQ(frame[1], 255);
    EXPECT_EQ(frame[2], 0);
}
