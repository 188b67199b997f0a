// The wave-animated bitmap: the wave functions at quarter periods, the channels written into the
// transform at an injected virtual time, the script's wave methods, and pictures at quarter
// periods.
#include "gameControlTestSupport.h"

#include "efbSupport.h"

#include "gui/game/guiBitmapFxCtrl.h"

#include <algorithm>

using Wave = GuiBitmapFxCtrl::WaveForm;

namespace {
// Both colours have a blue channel above 150, which the quarter-period picture test relies on to
// tell the bitmap, border included, from the backdrop.
const ColorI kFill(250, 250, 250, 255), kFrame(20, 20, 200, 255);
} // namespace

// A wave's value is base + amplitude x shape, with the shape read at the fractional part of time x
// frequency + phase. The triangle starts at its lowest point, and the sawtooth runs from 0 to 1
// rather than from -1. None gives 0 and ignores even its base, as the row with base 5 shows.
TEST(WaveForm, FunctionsAtQuarterPeriods) {
    struct Case {
        S32 function;
        F32 base, amplitude, frequency, phase;
        F32 expected[4]; // at t = 0, 0.25, 0.5, 0.75 s
    };
    // The fraction wraps upwards for negative cycles: frequency -1 at 0.25 s gives -0.25, which
    // counts as 0.75. With frequency 0 only the phase counts, so 1.25 becomes 0.25, where the
    // triangle crosses zero and leaves the base of 2.
    const Case cases[] = {
        {GuiBitmapFxCtrl::Sin, 0.5f, 0.5f, 1, 0, {0.5f, 1, 0.5f, 0}},
        {GuiBitmapFxCtrl::Triangle, 0, 1, 1, 0, {-1, 0, 1, 0}},
        {GuiBitmapFxCtrl::Square, 0, 1, 1, 0, {1, 1, -1, -1}},
        {GuiBitmapFxCtrl::Sawtooth, 0, 1, 1, 0, {0, 0.25f, 0.5f, 0.75f}},
        {GuiBitmapFxCtrl::Inversesawtooth, 0, 1, 1, 0, {1, 0.75f, 0.5f, 0.25f}},
        {GuiBitmapFxCtrl::None, 5, 1, 1, 0, {0, 0, 0, 0}},
        // Any other stored value runs like the sawtooth.
        {9, 0, 1, 1, 0, {0, 0.25f, 0.5f, 0.75f}},
        // Backwards, and held still at the phase.
        {GuiBitmapFxCtrl::Sawtooth, 0, 1, -1, 0, {0, 0.75f, 0.5f, 0.25f}},
        {GuiBitmapFxCtrl::Triangle, 2, 3, 0, 1.25f, {2, 2, 2, 2}},
        // Frequency 2 with a quarter-cycle phase.
        {GuiBitmapFxCtrl::Square, 0, 1, 2, 0.25f, {1, -1, 1, -1}},
    };
    for (const Case& c : cases) {
        Wave w;
        w.function = c.function, w.base = c.base, w.amplitude = c.amplitude, w.frequency = c.frequency,
        w.phase = c.phase;
        // The comparison has a small tolerance because a sine at half a period is not exactly zero
        // in floating point.
        for (int i = 0; i < 4; i++)
            EXPECT_NEAR(w.evaluate(0.25f * F32(i)), c.expected[i], 1e-5f)
                << "function " << c.function << " frequency " << c.frequency << " at quarter " << i;
    }
}

TEST(WaveForm, NamesIgnoreCaseAndUnknownOnesAreNone) {
    const struct {
        const char* name;
        S32 value;
    } cases[] = {{"Sin", 1}, {"sin", 1}, {"TRIANGLE", 2}, {"square", 3}, {"SawTooth", 4}, {"inversesawtooth", 5},
                 {"None", 0}, {"wobble", 0}, {"", 0}, {nullptr, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(StringToWaveFunction(c.name), c.value) << (c.name ? c.name : "(null)");
    // The numbers 6 and -1 lie just outside the named functions on either side and must give a
    // name all the same.
    EXPECT_STREQ(WaveFunctionToString(5), "Inversesawtooth");
    EXPECT_STREQ(WaveFunctionToString(0), "None");
    EXPECT_STREQ(WaveFunctionToString(6), "None");
    EXPECT_STREQ(WaveFunctionToString(-1), "None");
}

class BitmapFxTest : public GameControlTest {
protected:
    void SetUp() override {
        GameControlTest::SetUp();
        mTexture = gametest::plainTexture("fxsquare", gametest::framedBitmap(32, 32, kFill, kFrame));
        // The control has the bitmap's own size, 32 x 32, so at scale 1 it is drawn pixel for
        // pixel.
        run(R"(new GuiControl(Root) { profile = Backdrop; extent = "640 480";
                   new GuiBitmapFxCtrl(Fx) { position = "40 40"; extent = "32 32"; bitmap = "fxsquare"; };
               };
               Canvas.setContent(Root);)");
        fx = find<GuiBitmapFxCtrl>("Fx");
        ASSERT_NE(fx, nullptr);
    }
    void TearDown() override {
        mTexture = TextureHandle();
        GameControlTest::TearDown();
    }
    GuiBitmapFxCtrl* fx = nullptr;
    TextureHandle mTexture;
};

// Each row sets up a wave, runs one frame at the given time and reads the transform back through
// the getters. The waves write values as they come: a colour of -2 is not clamped and a scale of 0
// is kept, unlike with the script setters of the plain control.
TEST_F(BitmapFxTest, ChannelsWriteTheTransformAtVirtualTime) {
    struct Case {
        const char* script;
        U32 ms;
        const char* query;
        const char* result;
    };
    // Most rows use frequency 1 and times just past 10 s, so the milliseconds after 10000 are the
    // place in the cycle. At 10750 the angle is 0.75 x 720 = 540, stored as 180; at 10600 the
    // square wave is in its second half and gives -2. A pivot is cut towards zero, so -3.7 becomes
    // -3.
    const Case cases[] = {
        {"Fx.setWaveAlpha(Sin, 0.5, 0.5, 1, 0);", 10000, "Fx.getColor()", "1.000000 1.000000 1.000000 0.500000"},
        {"Fx.setWaveAlpha(Sin, 0.5, 0.5, 1, 0);", 10250, "Fx.getColor()", "1.000000 1.000000 1.000000 1.000000"},
        {"Fx.setWaveAlpha(Sin, 0.5, 0.5, 1, 0);", 10750, "Fx.getColor()", "1.000000 1.000000 1.000000 0.000000"},
        {"Fx.setWaveColor(Square, 0, 2, 1, 0);", 10600, "Fx.getColor()", "-2.000000 -2.000000 -2.000000 1.000000"},
        // Sawtooth of 720 a second: twice round per second, stored modulo 360.
        {"Fx.setWaveAngle(Sawtooth, 0, 720, 1, 0);", 10250, "Fx.getAngle()", "180"},
        {"Fx.setWaveAngle(Sawtooth, 0, 720, 1, 0);", 10750, "Fx.getAngle()", "180"},
        {"Fx.setWaveAngle(sawtooth, 0, 720, 1, 0);", 10625, "Fx.getAngle()", "90"},
        {"Fx.setWavePivotX(Sawtooth, -3.7, 0, 1, 0);", 10000, "Fx.getPivot()", "-3 0"},
        {"Fx.setWavePivotY(Triangle, 0, 10, 1, 0);", 10500, "Fx.getPivot()", "0 10"},
        {"Fx.setWaveScaleX(Sawtooth, 0, 1, 1, 0);", 10000, "Fx.getScale()", "0.000000 1.000000"},
        {"Fx.setWaveScaleY(Inversesawtooth, 1, 2, 1, 0);", 10500, "Fx.getScale()", "1.000000 2.000000"},
        // The alpha phase alone moves one control against others.
        {"Fx.setWaveAlpha(Sin, 0.5, 0.5, 1, 0); Fx.setWaveAlphaPhase(0.25);", 10000, "Fx.getColor()",
         "1.000000 1.000000 1.000000 1.000000"},
    };
    for (const Case& c : cases) {
        // All seven channels are stopped first, because a wave left over from an earlier row would
        // write over the fields reset below. This also clears the alpha phase.
        for (const char* channel : {"Angle", "Color", "Alpha", "PivotX", "PivotY", "ScaleX", "ScaleY"})
            run(std::string("Fx.setWave") + channel + "(None, 0, 0, 0, 0);");
        run("Fx.Angle = 0; Fx.Scale = \"1 1\"; Fx.Pivot = \"0 0\"; Fx.Color = \"1 1 1 1\";");
        run(c.script);
        // Times go back between some rows, as from 10750 to 10600, so a value has to depend on the
        // time alone and not on the frames before it.
        frameAt(c.ms);
        EXPECT_EQ(run(std::string("echo(") + c.query + ");"), std::string(c.result) + "\n") << c.script << " " << c.ms;
    }
}

// With no wave set, frames must not rewrite the fields, not even to normalise them: the angle
// stays 720 instead of becoming 0.
TEST_F(BitmapFxTest, InactiveChannelsLeaveTheFieldsAlone) {
    run(R"(Fx.Angle = 720; Fx.Scale = "2 3"; Fx.Pivot = "4 5"; Fx.Color = "0.5 0.5 0.5 0.5";)");
    for (U32 ms : {1000u, 1333u, 2500u})
        frameAt(ms);
    EXPECT_EQ(run("echo(Fx.Angle SPC Fx.Scale SPC Fx.Pivot SPC Fx.Color);"), "720 2 3 4 5 0.5 0.5 0.5 0.5\n");
    // An unknown function stops a channel and keeps the last value it wrote.
    run("Fx.setWaveAngle(Sawtooth, 0, 360, 1, 0);");
    // A tenth of a cycle of 360 gives 36. If the channel were still running at 10400 below, the
    // angle would be 144.
    frameAt(10100);
    run("Fx.setWaveAngle(wobble, 0, 360, 1, 0);");
    // The unknown name is stored as None, while the other four parameters are kept as given.
    EXPECT_EQ(run("echo(Fx.getWaveAngle());"), "None 0.000000 360.000000 1.000000 0.000000\n");
    frameAt(10400);
    EXPECT_NEAR(fx->getAngle(), 36.0f, 1e-3f);
}

TEST_F(BitmapFxTest, WaveMethodsReadBackAndRefuseWrongCounts) {
    run("Fx.setWaveScaleY(triangle, 1.5, -2, 0.25, 3);");
    EXPECT_EQ(run("echo(Fx.getWaveScaleY());"), "Triangle 1.500000 -2.000000 0.250000 3.000000\n");
    // The methods and the per-channel fields share the same storage. Only the printing differs:
    // the field shows -2 where the method shows -2.000000.
    EXPECT_EQ(run("echo(Fx.ScaleYFunction SPC Fx.ScaleYAmplitude);"), "Triangle -2\n");
    // Large values come back whole, not cut at a fixed buffer size.
    run("Fx.setWavePivotX(Square, 1e30, -1e30, 1e30, 1e30);");
    EXPECT_EQ(run("echo(Fx.getWavePivotX());"),
              "Square 1000000015047466219876688855040.000000 -1000000015047466219876688855040.000000 "
              "1000000015047466219876688855040.000000 1000000015047466219876688855040.000000\n");
    run("Fx.ColorFunction = Square; Fx.ColorBase = 0.25;");
    EXPECT_EQ(run("echo(Fx.getWaveColor());"), "Square 0.250000 0.000000 0.000000 0.000000\n");
    EXPECT_NE(run("Fx.setWaveAngle(Sin, 1);").find("GuiBitmapFxCtrl.setWaveAngle(function, base, amplitude, "
                                                    "frequency, phase)"),
              std::string::npos);
    EXPECT_NE(run("Fx.setWaveAlphaPhase();").find("GuiBitmapFxCtrl.setWaveAlphaPhaseRand()"), std::string::npos);
    // The setWaveAngle call with two arguments was refused whole, so its Sin was not stored.
    EXPECT_EQ(fx->getWave(GuiBitmapFxCtrl::AngleWave).function, GuiBitmapFxCtrl::None);
    // The inherited methods work on the animated control.
    run("Fx.setAngle(400);");
    EXPECT_EQ(run("echo(Fx.getAngle());"), "40\n");
}

TEST_F(BitmapFxTest, ScaleWaveAtQuarterPeriods) {
    // Four controls in step but a quarter cycle apart: one picture shows the wave's four quarters.
    run("Fx.delete();");
    for (int i = 0; i < 4; i++) {
        const std::string n = std::to_string(i);
        run("$c = new GuiBitmapFxCtrl() { position = \"" + std::to_string(40 + 64 * i) +
            " 60\"; extent = \"32 32\"; bitmap = \"fxsquare\"; }; Root.add($c);"
            "$c.setWaveScaleX(Sin, 0.5, 0.25, 1, " + n + " * 0.25); $c.setWaveScaleY(Sin, 0.5, 0.25, 1, " + n +
            " * 0.25);");
    }
    // At 20 s each wave has run a whole number of cycles, so only the phases set the controls
    // apart. The scales are 0.5, 0.75, 0.5 and 0.25 of 32 pixels.
    frameAt(20000);
    const std::vector<U8> shot = guitest::efb(320, 160);
    // Scaled about their middles (the controls clip what passes their edges): 16, 24, 16 and 8
    // pixels high.
    const S32 heights[4] = {16, 24, 16, 8};
    for (int i = 0; i < 4; i++) {
        // These start values lie outside the picture, so the first matching pixel replaces both.
        // If none matches, the height comes out as -1000 and the check fails.
        S32 top = 1000, bottom = -1;
        for (S32 y = 0; y < 160; y++)
            for (S32 x = 40 + 64 * i; x < 72 + 64 * i; x++)
                if (gametest::pixel(shot, 320, x, y)[2] > 150)
                    top = std::min(top, y), bottom = std::max(bottom, y);
        EXPECT_EQ(bottom - top + 1, heights[i]) << "quarter " << i;
    }
    EXPECT_TRUE(looksLike("bitmapFxQuarters", 320, 160));
}
