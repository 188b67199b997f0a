// The transformed bitmap: the setters' rules against what the fields take as they stand, where
// scaling about the pivot puts the bitmap, and the turned, mirrored, tinted and blended pictures.
#include "gameControlTestSupport.h"

#include "efbSupport.h"

#include "gui/game/guiBitmapExCtrl.h"

namespace {

const ColorI kRed(230, 30, 30, 255), kGreen(30, 200, 60, 255), kBlue(40, 60, 220, 255), kWhite(250, 250, 250, 255);

// A 64 x 32 bitmap whose four quarters differ (red, green / blue, white), so turns and mirrors show.
GBitmap* quarteredBitmap() {
    GBitmap* b = new GBitmap(64, 32, false, GBitmap::RGBA);
    b->fullColour = true;
    for (U32 y = 0; y < 32; y++)
        for (U32 x = 0; x < 64; x++) {
            // The two tests split the picture at y = 16 and x = 32, so (40, 8) is green and (40,
            // 20) is white.
            const ColorI& c = y < 16 ? (x < 32 ? kRed : kGreen) : (x < 32 ? kBlue : kWhite);
            U8* p = b->getAddress(S32(x), S32(y));
            p[0] = c.red, p[1] = c.green, p[2] = c.blue, p[3] = 255;
        }
    return b;
}

} // namespace

class BitmapExTest : public GameControlTest {
protected:
    void SetUp() override {
        GameControlTest::SetUp();
        // Both textures are registered before the script runs, because the script and the tests
        // ask for them by name.
        mQuarters = gametest::plainTexture("quarters", quarteredBitmap());
        mWhite = gametest::plainTexture("white", gametest::framedBitmap(16, 16, kWhite, kWhite));
        run(R"(new GuiControl(Root) { profile = Black; extent = "640 480";
                   new GuiBitmapExCtrl(Ex) { position = "100 100"; extent = "64 32"; bitmap = "quarters"; };
               };
               Canvas.setContent(Root);)");
        ex = find<GuiBitmapExCtrl>("Ex");
        // A fatal failure in SetUp keeps the test body from running, so the tests use ex without
        // checking it.
        ASSERT_NE(ex, nullptr);
    }
    void TearDown() override {
        // Left alone, the handles would live until the fixture object is destroyed, which comes
        // after the base class's TearDown.
        mQuarters = TextureHandle();
        mWhite = TextureHandle();
        GameControlTest::TearDown();
    }
    GuiBitmapExCtrl* ex = nullptr;
    TextureHandle mQuarters, mWhite;
};

// Each row runs a script and compares the getter's printed text. The setters adjust their input:
// an angle keeps its sign and loses whole turns (-750 gives -30), a scale that is not positive or
// not a number becomes 1, and colour channels drop their fraction and stop at 0 from below. A
// plain field assignment skips this, so Angle = 720 reads back as 720.
TEST_F(BitmapExTest, SettersKeepValuesDrawableWhileFieldsStoreThemAsGiven) {
    struct Case {
        const char* script;
        const char* query;
        const char* result;
    };
    // The flip reads back as a bit mask, 1 for x and 2 for y, where a nonzero argument sets its
    // bit: (-1, 7) gives 3.
    const Case cases[] = {
        {"", "Ex.getColor()", "1.000000 1.000000 1.000000 1.000000"},
        {"", "Ex.getScale()", "1.000000 1.000000"},
        {"Ex.setAngle(370);", "Ex.getAngle()", "10"},
        {"Ex.setAngle(-30);", "Ex.getAngle()", "-30"},
        {"Ex.setAngle(-750);", "Ex.getAngle()", "-30"},
        {"Ex.Angle = 720;", "Ex.getAngle()", "720"},
        {"Ex.setScale(0, -2);", "Ex.getScale()", "1.000000 1.000000"},
        {"Ex.setScale(2.5, \"x\");", "Ex.getScale()", "2.500000 1.000000"},
        {"Ex.Scale = \"0 0\";", "Ex.getScale()", "0.000000 0.000000"},
        {"Ex.setFlip(5, 0);", "Ex.getFlip()", "1"},
        {"Ex.setFlip(0, 1);", "Ex.getFlip()", "2"},
        {"Ex.setFlip(-1, 7);", "Ex.getFlip()", "3"},
        {"Ex.setPivot(-3, 4);", "Ex.getPivot()", "-3 4"},
        {"Ex.setColor(0.5, 1, 1, 1);", "Ex.getColor()", "0.000000 1.000000 1.000000 1.000000"},
        {"Ex.setColor(255, 128, 0, 255);", "Ex.getColor()", "255.000000 128.000000 0.000000 255.000000"},
        {"Ex.setColor(-4, 1.9, \"x\", 3);", "Ex.getColor()", "0.000000 1.000000 0.000000 3.000000"},
        {"Ex.setScale(1e30, 1);", "Ex.getScale()",
         "1000000015047466219876688855040.000000 1.000000"},
    };
    for (const Case& c : cases) {
        // The reset assigns fields, so each row starts from the same state whatever the row before
        // left. The two rows with an empty script therefore read back these values.
        run("Ex.Angle = 0; Ex.Scale = \"1 1\"; Ex.Flip = \"0 0\"; Ex.Pivot = \"0 0\"; Ex.Color = \"1 1 1 1\";");
        run(c.script);
        EXPECT_EQ(run(std::string("echo(") + c.query + ");"), std::string(c.result) + "\n") << c.script;
    }
}

TEST_F(BitmapExTest, WrongArgumentCountsPrintTheUsage) {
    const struct {
        const char* call;
        const char* usage;
    } cases[] = {{"Ex.setAngle();", "guiBitmapExCtrl.setAngle(angle)"},
                 {"Ex.setColor(1, 1, 1);", "guiBitmapExCtrl.setColor(red, green, blue, alpha)"},
                 {"Ex.getPivot(1);", "guiBitmapExCtrl.getPivot()"},
                 {"Ex.setBitmap();", "guiBitmapExCtrl.setBitmap(blah)"}};
    for (const auto& c : cases)
        EXPECT_NE(run(c.call).find(c.usage), std::string::npos) << c.call;
    // The refused setAngle() call must leave the stored angle as it was.
    EXPECT_EQ(ex->getAngle(), 0.0f);
}

// This calls destinationRect directly, with no frame drawn. The fixed point is the control's
// centre less the pivot: extent 100 at x = 10 has its centre at 60, so scale 2 spans -40 to 160,
// while pivot 50 fixes x = 10 and the left edge stays there.
TEST_F(BitmapExTest, ScalingKeepsThePivotPointInPlace) {
    struct Case {
        Point2I extent, pivot;
        Point2F scale;
        RectI dst;
    };
    // Half extents are whole numbers, so an odd extent of 101 x 51 comes out as 100 x 50 even at
    // scale 1. The row with scale 0 has zero width, which shows that the C++ setter keeps a zero
    // that the script's setScale would turn into 1.
    const Case cases[] = {
        {{100, 50}, {0, 0}, {2, 2}, RectI(-40, -15, 200, 100)},
        {{100, 50}, {50, 0}, {2, 2}, RectI(10, -15, 200, 100)},
        {{101, 51}, {0, 0}, {1, 1}, RectI(10, 10, 100, 50)},
        {{100, 50}, {0, 0}, {0.5f, 1}, RectI(35, 10, 50, 50)},
        {{100, 50}, {0, 0}, {0, 1}, RectI(60, 10, 0, 50)},
        // Out-of-range values stop at the integer range instead of wrapping.
        {{100, 50}, {0, 0}, {1e30f, 1}, RectI(-2147483647 - 1, 10, 0x7FFFFFFF, 50)},
        {{100, 50}, {-2147483647 - 1, 0}, {1, 1}, RectI(0, 10, 0, 50)},
    };
    for (const Case& c : cases) {
        ex->resize(Point2I(10, 10), c.extent);
        ex->setPivot(c.pivot);
        ex->setScale(c.scale);
        EXPECT_EQ(ex->destinationRect(Point2I(10, 10)), c.dst) << c.pivot.x << " " << c.scale.x;
    }
}

TEST_F(BitmapExTest, DrawsScaledAboutThePivotAndTurnedAboutItsMiddle) {
    // The control at (100, 100), 128 x 64, so each quarter of the bitmap covers 64 x 32; the
    // control clips what passes its edges. Scaled by a half about its centre the bitmap covers
    // (132, 116)-(196, 148); with the pivot 64 to the left the left edge stays: (100, 116)-(164,
    // 148), and a quarter turn then stands it on end about that rectangle's middle (132, 132).
    struct Case {
        const char* script;
        RectI red; // the top-left quarter
        const char* golden;
    };
    // A mirror moves the red quarter to the opposite side, x = 164 instead of 100. After the
    // quarter turn the picture covers (116, 100)-(148, 164) with red at its top right, so positive
    // angles turn clockwise on screen.
    const Case cases[] = {
        {"", RectI(100, 100, 64, 32), "bitmapExPlain"},
        {"Ex.setScale(0.5, 0.5);", RectI(132, 116, 32, 16), "bitmapExScaled"},
        {"Ex.setScale(0.5, 0.5); Ex.setPivot(64, 0);", RectI(100, 116, 32, 16), "bitmapExPivot"},
        {"Ex.setScale(0.5, 0.5); Ex.setPivot(64, 0); Ex.setAngle(90);", RectI(132, 100, 16, 32),
         "bitmapExPivotTurned"},
        {"Ex.setFlip(1, 0);", RectI(164, 100, 64, 32), "bitmapExFlipX"},
        {"Ex.setFlip(1, 1);", RectI(164, 132, 64, 32), "bitmapExFlipXY"},
    };
    run(R"(Ex.extent = "128 64";)");
    for (const Case& c : cases) {
        run("Ex.Angle = 0; Ex.Scale = \"1 1\"; Ex.Flip = \"0 0\"; Ex.Pivot = \"0 0\";");
        run(c.script);
        frameAt(1000);
        const std::vector<U8> shot = guitest::efb(320, 320);
        // The red quarter's bounds pin position, size and direction in numbers; the stored picture
        // covers the other three quarters.
        EXPECT_EQ(gametest::findColour(shot, 320, 320, kRed), c.red) << c.script;
        EXPECT_TRUE(looksLike(c.golden, 320, 320)) << c.script;
    }
}

TEST_F(BitmapExTest, ColourIsClampedWhenDrawingAndBlendFactorsApply) {
    run(R"(Root.profile = Backdrop; Ex.setBitmap("white"); Ex.extent = "40 40";)");
    struct Case {
        const char* script;
        ColorI seen;
    };
    // Expected colours are the 250-white bitmap times the clamped colour, blended over a backdrop
    // of about (200, 40, 40). For "0 0 1 0.5" that is half of (0, 0, 250) plus half of the
    // backdrop: (100, 20, 145).
    const Case cases[] = {
        // Whole numbers: channels below 1 are off, the rest full.
        {"Ex.setColor(255, 128, 0, 255);", ColorI(250, 250, 0)},
        {"Ex.setColor(0.5, 1, 1, 1);", ColorI(0, 250, 250)},
        // Half alpha over the red backdrop.
        {"Ex.Color = \"0 0 1 0.5\";", ColorI(100, 20, 145)},
        // Additive: white times one plus the backdrop saturates.
        {"Ex.Color = \"0 1 0 1\"; Ex.SrcBlend = \"ONE\"; Ex.DstBlend = \"ONE\";", ColorI(200, 255, 40)},
        // The state names draw with the usual factors.
        {"Ex.Color = \"0 0 1 0.5\"; Ex.SrcBlend = \"BLEND\"; Ex.DstBlend = \"BLEND DST\";", ColorI(100, 20, 145)},
        {"Ex.Color = \"0 1 0 1\"; Ex.SrcBlend = \"ZERO\"; Ex.DstBlend = \"ONE\";", ColorI(200, 40, 40)},
    };
    for (const Case& c : cases) {
        // Later rows change the blend factors, so each row starts again from ordinary alpha
        // blending. The colour needs no reset, since every row sets it.
        run(R"(Ex.SrcBlend = "SRC ALPHA"; Ex.DstBlend = "ONE MINUS SRC ALPHA";)");
        run(c.script);
        frameAt(1000);
        const std::vector<U8> shot = guitest::efb(320, 320);
        // The point (120, 120) is the middle of the 40 x 40 control at (100, 100). The tolerance
        // of 2 leaves room for rounding in the blend.
        const U8* p = gametest::pixel(shot, 320, 120, 120);
        EXPECT_NEAR(p[0], c.seen.red, 2) << c.script;
        EXPECT_NEAR(p[1], c.seen.green, 2) << c.script;
        EXPECT_NEAR(p[2], c.seen.blue, 2) << c.script;
    }
    EXPECT_EQ(run("echo(Ex.SrcBlend);"), "ZERO\n");
}

TEST_F(BitmapExTest, WithoutABitmapOrWithScaleZeroLittleIsDrawn) {
    // Zero has to go in through the field, because the setScale method would replace it with 1.
    run(R"(Ex.Scale = "0 0";)");
    frameAt(1000);
    std::vector<U8> shot = guitest::efb(320, 320);
    EXPECT_EQ(gametest::findColour(shot, 320, 320, kRed), RectI());
    run(R"(Ex.Scale = "1 1"; Ex.bitmap = "missing";)");
    frameAt(1000);
    shot = guitest::efb(320, 320);
    // A name without a texture still draws something: this colour's bounds fill the control's
    // whole 64 x 32 rectangle.
    EXPECT_EQ(gametest::findColour(shot, 320, 320, ColorI(10, 250, 250)), RectI(100, 100, 64, 32));
    EXPECT_EQ(gametest::findColour(shot, 320, 320, kRed), RectI());
}

TEST_F(BitmapExTest, WrappedBitmapRepeatsAcrossTheControl) {
    // The control is twice the bitmap's size each way, so wrapping shows two copies across and two
    // down. Stretched instead, the points checked below would fall in the green and white quarters
    // and read 30 and 250 where 230 and 30 are expected.
    run(R"(Ex.extent = "128 64"; Ex.wrap = true;)");
    frameAt(1000);
    const std::vector<U8> shot = guitest::efb(320, 320);
    // The second copy's red quarter starts one bitmap width along.
    EXPECT_EQ(gametest::pixel(shot, 320, 164 + 4, 100 + 4)[0], kRed.red);
    EXPECT_EQ(gametest::pixel(shot, 320, 164 + 4, 132 + 4)[1], kRed.green);
    EXPECT_TRUE(looksLike("bitmapExWrapped", 320, 320));
}
