// The speedometer HUD against a test game: it draws for vehicles only, and its needle turns with
// the speed from the minimum angle to the maximum one around its pivot.
#include "hudTestSupport.h"

#include "efbSupport.h"

#include "gui/game/guiSpeedometerHud.h"
#include "math/mConstants.h"

#include <cmath>
#include <string>

using hudtest::game;

namespace {
const ColorI kDial(40, 40, 40);
const ColorI kNeedle(0, 255, 255);

// The needle's direction seen from the pivot, in degrees counter-clockwise from the right with
// the screen's up as up: the mean direction of its pixels more than `reach` away.
bool needleAngle(const std::vector<U8>& rgba, U32 w, U32 h, Point2F pivot, F32 reach, F64* degrees) {
    F64 sx = 0.0, sy = 0.0;
    U32 n = 0;
    for (U32 y = 0; y < h; y++)
        for (U32 x = 0; x < w; x++) {
            const U8* p = gametest::pixel(rgba, w, S32(x), S32(y));
            if (p[0] > 60 || p[1] < 200 || p[2] < 200)
                continue;
            const F64 dx = x + 0.5 - pivot.x, dy = pivot.y - (y + 0.5);
            if (dx * dx + dy * dy < F64(reach) * reach)
                continue;
            sx += dx;
            sy += dy;
            n++;
        }
    if (n == 0)
        return false;
    *degrees = std::atan2(sy, sx) * 180.0 / M_PI;
    return true;
}
} // namespace

class SpeedometerHudTest : public HudTest {
protected:
    void SetUp() override {
        HudTest::SetUp();
        mDial = gametest::plainTexture("dial", gametest::framedBitmap(100, 100, kDial, ColorI(255, 255, 255)));
        run(R"(new GuiControl(Root) { profile = Black; extent = "640 480";
                   new GuiSpeedometerHud(Speed) { position = "20 20"; extent = "100 100"; bitmap = "dial";
                       length = 40; width = 1; tail = 0; color = "0 1 1 1"; };
               };
               Canvas.setContent(Root);)");
        speedometer = find<GuiSpeedometerHud>("Speed");
        ASSERT_NE(speedometer, nullptr);
        car = shape(ShapeBaseObjectType | VehicleObjectType);
        game().control = car;
    }
    void TearDown() override {
        mDial = TextureHandle();
        HudTest::TearDown();
    }
    TextureHandle mDial;
    GuiSpeedometerHud* speedometer = nullptr;
    hudtest::Shape* car = nullptr;
};

TEST_F(SpeedometerHudTest, NeedleTurnsWithTheSpeedUpToTheMaximum) {
    struct Case {
        Point3F velocity;
        F32 speed;
        F64 degrees;
    };
    const Case cases[] = {
        {{30.0f, 40.0f, 0.0f}, 50.0f, 100.0}, // the default angles at half speed
        {{0.0f, 0.0f, 0.0f}, 0.0f, -160.0},   // 200 degrees
        {{0.0f, 0.0f, -25.0f}, 25.0f, 150.0}, {{0.0f, 100.0f, 0.0f}, 100.0f, 0.0},
        {{300.0f, 0.0f, 0.0f}, 100.0f, 0.0}, // stored limited to maxSpeed
        {{0.0f, 60.0f, 80.0f}, 100.0f, 0.0},
    };
    for (const Case& c : cases) {
        car->velocity = c.velocity;
        frameAt(1000);
        EXPECT_FLOAT_EQ(speedometer->getSpeed(), c.speed);
        F64 degrees = 0.0;
        ASSERT_TRUE(needleAngle(guitest::efb(160, 160), 160, 160, Point2F(70.0f, 70.0f), 30.0f, &degrees));
        EXPECT_NEAR(degrees, c.degrees, 1.5) << c.speed;
    }
    // Other angles and a lower top speed.
    run(R"(Speed.minAngle = 90; Speed.maxAngle = -90; Speed.maxSpeed = 20;)");
    car->velocity.set(5.0f, 0.0f, 0.0f);
    frameAt(1000);
    F64 degrees = 0.0;
    ASSERT_TRUE(needleAngle(guitest::efb(160, 160), 160, 160, Point2F(70.0f, 70.0f), 30.0f, &degrees));
    EXPECT_NEAR(degrees, 45.0, 1.5);
}

TEST_F(SpeedometerHudTest, DrawsNothingUnlessAVehicleIsControlled) {
    for (U32 type : {ShapeBaseObjectType | PlayerObjectType, U32(ShapeBaseObjectType), 0u}) {
        game().control = type ? shape(type) : nullptr;
        frameAt(1000);
        const std::vector<U8> pixels = guitest::efb(160, 160);
        EXPECT_EQ(gametest::findColour(pixels, 160, 160, kDial), RectI()) << std::hex << type;
        EXPECT_EQ(gametest::findColour(pixels, 160, 160, kNeedle), RectI()) << std::hex << type;
    }
}

TEST_F(SpeedometerHudTest, PivotIsTheCentreOrTheGivenPointFromThePositionWithinTheParent) {
    car->velocity.set(0.0f, 100.0f, 0.0f); // needle to the right
    struct Case {
        const char* center;
        Point2I pivot;
    };
    const Case cases[] = {{"0 0", {70, 70}}, {"10 80", {30, 100}}, {"0 1", {20, 21}}};
    for (const Case& c : cases) {
        run(std::string("Speed.center = \"") + c.center + "\";");
        frameAt(1000);
        const RectI needle = gametest::findColour(guitest::efb(160, 160), 160, 160, kNeedle);
        EXPECT_NEAR(needle.point.x, c.pivot.x, 1) << c.center;
        EXPECT_NEAR(needle.point.x + needle.extent.x, c.pivot.x + 41, 1) << c.center;
        EXPECT_NEAR(needle.point.y + needle.extent.y / 2.0, c.pivot.y + 0.5, 1.5) << c.center;
    }
    // Inside a container the dial moves with it but the pivot stays where the position within
    // the parent puts it on the screen.
    run(R"(Speed.center = "0 0"; Root.add(new GuiControl(Box) { position = "200 100"; extent = "300 300"; });
           Box.add(Speed); Speed.position = "20 20";)");
    frameAt(1000);
    const std::vector<U8> pixels = guitest::efb(640, 480);
    EXPECT_EQ(gametest::findColour(pixels, 640, 480, kDial), RectI(221, 121, 98, 98));
    EXPECT_EQ(gametest::findColour(pixels, 640, 480, kNeedle), RectI());
}

TEST_F(SpeedometerHudTest, DialWithTheNeedleAtHalfSpeed) {
    run(R"(Speed.length = 30; Speed.width = 3; Speed.tail = 8; Speed.color = "1 0 0 1";)");
    car->velocity.set(50.0f, 0.0f, 0.0f);
    frameAt(1000);
    EXPECT_TRUE(looksLike("speedometerHudHalf", 140, 140));
}

TEST_F(SpeedometerHudTest, NeedleFieldsWithoutAMeaningLeaveTheDialStanding) {
    struct Case {
        const char* field;
        bool needle;
    };
    const Case cases[] = {
        {"maxSpeed = 0", false},       // no fraction of no speed: no needle
        {"minAngle = \"nan\"", true},  // no number: refused, the angle and the needle stay
        {"maxSpeed = -10", true},      // every speed is past the top: the needle at maxAngle
        {"length = \"inf\"", true},
    };
    for (const Case& c : cases) {
        run(std::string("Speed.") + c.field + ";");
        for (F32 speed : {0.0f, 30.0f}) {
            car->velocity.set(speed, 0.0f, 0.0f);
            frameAt(1000);
            const std::vector<U8> pixels = guitest::efb(160, 160);
            EXPECT_EQ(gametest::findColour(pixels, 160, 160, kDial), RectI(21, 21, 98, 98)) << c.field << " " << speed;
            EXPECT_EQ(gametest::findColour(pixels, 160, 160, kNeedle).extent.x != 0, c.needle)
                << c.field << " " << speed;
        }
        run(R"(Speed.maxSpeed = 100; Speed.minAngle = 200; Speed.length = 40;)");
    }
    run("Speed.maxSpeed = -10;");
    frameAt(1000);
    F64 degrees = 0.0;
    ASSERT_TRUE(needleAngle(guitest::efb(160, 160), 160, 160, Point2F(70.0f, 70.0f), 30.0f, &degrees));
    EXPECT_NEAR(degrees, 0.0, 1.5);
}
