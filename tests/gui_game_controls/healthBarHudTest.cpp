// The health-bar HUD against a test game: which way its bar grows, the value it shows, the pulse
// of a low bar on the injected virtual clock.
#include "hudTestSupport.h"

#include "efbSupport.h"

#include "gui/game/guiHealthBarHud.h"

#include <string>

using hudtest::game;

namespace {
// kBar is the default damageFillColor, which the fixture leaves unset, and kFrame is the
// frameColor it sets. The fixture's fillColor is blue, so bar, frame and background can be told
// apart by colour.
const ColorI kBar(0, 255, 0);
const ColorI kFrame(255, 0, 255);
} // namespace

// Every test starts with a 100 x 10 bar at (20, 30) and an undrawn frame. Tests change `me` and
// then draw, because the bar takes its value from the control object while drawing.
class HealthBarHudTest : public HudTest {
protected:
    void SetUp() override {
        HudTest::SetUp();
        run(R"(new GuiControl(Root) { profile = Black; extent = "640 480";
                   new GuiHealthBarHud(Bar) { position = "20 30"; extent = "100 10"; fillColor = "0 0 1 1";
                       frameColor = "1 0 1 1"; showFrame = false; };
               };
               Canvas.setContent(Root);)");
        bar = find<GuiHealthBarHud>("Bar");
        ASSERT_NE(bar, nullptr);
        // The player bit is what makes the bar show: the same shape type without it draws nothing,
        // as the second test checks.
        me = shape(ShapeBaseObjectType | PlayerObjectType);
        game().control = me;
    }
    GuiHealthBarHud* bar = nullptr;
    hudtest::Shape* me = nullptr;
};

TEST_F(HealthBarHudTest, BarGrowsAcrossOrUpFromItsStartSide) {
    struct Case {
        const char* extent;
        bool flipped;
        F32 damage;
        RectI fill;
    };
    // The filled length is the long side times 1 - damage, cut to whole pixels: damage 0.755
    // leaves 100 x 0.245 = 24.5, drawn as 24. An upright bar stands on its bottom edge, so 98
    // pixels start at y = 30 + 100 - 98 = 32. Flipping moves the start to the opposite end: an
    // across bar of 50 then begins at x = 20 + 100 - 50 = 70, and an upright one hangs from y =
    // 30.
    const Case cases[] = {
        {"100 10", false, 0.5f, RectI(20, 30, 50, 10)},
        {"100 10", true, 0.5f, RectI(70, 30, 50, 10)},
        {"10 100", false, 0.5f, RectI(20, 80, 10, 50)},
        {"10 100", true, 0.5f, RectI(20, 30, 10, 50)},
        {"100 10", false, 0.0f, RectI(20, 30, 100, 10)},
        {"100 10", false, 0.755f, RectI(20, 30, 24, 10)},
        {"10 100", false, 0.013f, RectI(20, 32, 10, 98)}, // trunc(98.7)
        {"10 10", false, 0.5f, RectI(20, 35, 10, 5)},     // square: up
        {"100 10", false, 1.0f, RectI()},
    };
    for (const Case& c : cases) {
        run(std::string("Bar.extent = \"") + c.extent + "\"; Bar.flipped = " + (c.flipped ? "1" : "0") + ";");
        me->damage = c.damage;
        frameAt(1000);
        const std::vector<U8> pixels = guitest::efb(160, 160);
        EXPECT_EQ(gametest::findColour(pixels, 160, 160, kBar), c.fill)
            << c.extent << (c.flipped ? " flipped " : " ") << c.damage;
        EXPECT_FLOAT_EQ(bar->getValue(), 1.0f - c.damage);
    }
}

TEST_F(HealthBarHudTest, ShowsEnergyWhenAskedAndNothingWithoutAPlayer) {
    me->damage = 0.75f;
    me->energy = 0.5f;
    // No frame has been drawn yet, so this is the initial value; the damage of 0.75 shows up as
    // 0.25 after the first frame.
    EXPECT_FLOAT_EQ(bar->getValue(), 0.2f);
    frameAt(1000);
    EXPECT_FLOAT_EQ(bar->getValue(), 0.25f);
    run("Bar.displayEnergy = true;");
    frameAt(1000);
    // Damage would still give 0.25, so 0.5 must come from the energy, which is used as it is and
    // not subtracted from 1.
    EXPECT_FLOAT_EQ(bar->getValue(), 0.5f);
    EXPECT_EQ(gametest::findColour(guitest::efb(160, 160), 160, 160, kBar), RectI(20, 30, 50, 10));

    // A vehicle, a plain shape or no control object: no fill, no bar, no frame; the value stays.
    run("Bar.showFrame = true;");
    // 0 stands for no control object. The expected 0.5 is left over from the last frame drawn with
    // a player.
    const U32 others[] = {ShapeBaseObjectType | VehicleObjectType, ShapeBaseObjectType, 0};
    for (U32 type : others) {
        game().control = type ? shape(type) : nullptr;
        frameAt(1000);
        const std::vector<U8> pixels = guitest::efb(160, 160);
        EXPECT_EQ(gametest::findColour(pixels, 160, 160, kBar), RectI()) << std::hex << type;
        EXPECT_EQ(gametest::findColour(pixels, 160, 160, kFrame), RectI()) << std::hex << type;
        EXPECT_EQ(gametest::findColour(pixels, 160, 160, ColorI(0, 0, 255)), RectI()) << std::hex << type;
        EXPECT_FLOAT_EQ(bar->getValue(), 0.5f);
    }
}

TEST_F(HealthBarHudTest, LowBarPulsesOnTheVirtualClock) {
    struct Case {
        S32 rate;
        F32 damage;
        U32 ms;
        const char* alpha; // damageFillColor after the frame
    };
    // A bar below the threshold of 0.3 fades in over the first half of pulseRate milliseconds and
    // out over the second. At 10875 ms with a rate of 1000 the phase is 875, giving (1000 - 875) /
    // 500 = 0.25; at 2100 it is 100, giving 100 / 500 = 0.2. Damage 0.9 leaves a value of 0.1,
    // which pulses, while 0.7 leaves 0.3, which does not.
    const Case cases[] = {
        {1000, 0.9f, 0, "0"},        {1000, 0.9f, 500, "1"},    {1000, 0.9f, 750, "0.5"}, {1000, 0.9f, 250, "0.5"},
        {1000, 0.9f, 10875, "0.25"}, {1000, 0.9f, 2100, "0.2"}, {1000, 0.5f, 250, "1"}, // above the threshold: steady
        {1000, 0.7f, 250, "1"},                                                         // at the threshold
        {0, 0.9f, 250, "0.3"},      // no pulse: the alpha is left alone
        {-1000, 0.9f, 250, "-0.5"}, // a negative rate: below 0, so the bar is never seen
    };
    for (const Case& c : cases) {
        // Drawing writes the alpha back into damageFillColor, so it is set afresh for each case.
        // No pulsing or steady case expects 0.3, so reading it back shows that the field was left
        // alone.
        run("Bar.damageFillColor = \"0 1 0 0.3\"; Bar.pulseRate = " + std::to_string(c.rate) + ";");
        me->damage = c.damage;
        frameAt(c.ms);
        EXPECT_EQ(run("echo(getWord(Bar.damageFillColor, 3));"), std::string(c.alpha) + "\n")
            << c.rate << " " << c.damage << " at " << c.ms;
    }
}

TEST_F(HealthBarHudTest, BarsAcrossUpFlippedAndPulsing) {
    run(R"(Bar.showFrame = true; Bar.pulseRate = 1000;
           Root.add(new GuiHealthBarHud(Up) { position = "130 20"; extent = "10 100"; damageFillColor = "1 1 0 1"; });
           Root.add(new GuiHealthBarHud(Flipped) { position = "20 50"; extent = "100 20"; flipped = true;
               showFill = false; });)");
    me->damage = 0.9f;
    // At 750 ms a rate of 1000 gives Bar an alpha of 0.5, so the golden catches it half faded.
    // Damage 0.9 leaves a tenth of each bar filled.
    frameAt(750);
    EXPECT_TRUE(looksLike("healthBarHuds", 160, 130));
}
