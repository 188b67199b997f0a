// The cross-hair HUD against a test game: when it draws at all, the ray it casts from the control
// camera, and the damage bar of the shape in its sight.
#include "hudTestSupport.h"

#include "efbSupport.h"

#include "gfx/dgl.h"
#include "gui/game/guiCrossHairHud.h"

#include <cstdio>
#include <string>

using hudtest::game;

namespace {
const ColorI kWhite(255, 255, 255);
// The fixture's script sets no damage colours, so these two match what the control draws by
// default; the frame is 1 0.6 0 in script terms, and 0.6 * 255 = 153.
const ColorI kBarFrame(255, 153, 0);
const ColorI kBarFill(0, 255, 0);
} // namespace

// Fixture with one 80 x 80 cross-hair at (60, 40), so its centre is (100, 80), and a world in
// which the ray finds a named, quarter-damaged target. Tests change the game state or the
// control's fields, render through shot() and look up colours in the pixels.
class CrossHairHudTest : public HudTest {
protected:
    void SetUp() override {
        HudTest::SetUp();
        // White edge, transparent middle: a search for white gives the image's full 80 x 80
        // bounds, and the middle adds no colour of its own.
        mImage = gametest::plainTexture("crosshair", gametest::framedBitmap(80, 80, ColorI(0, 0, 0, 0), kWhite));
        run(R"(new GuiControl(Root) { profile = Black; extent = "640 480";
                   new GuiCrossHairHud(Cross) { position = "60 40"; extent = "80 80"; bitmap = "crosshair"; };
               };
               Canvas.setContent(Root);)");
        // The player stands at the camera, a named target 10 units ahead.
        me = shape(ShapeBaseObjectType | PlayerObjectType);
        me->name = "me";
        me->radius = 0.5f;
        target = shape(ShapeBaseObjectType);
        target->name = "target";
        target->setPosition(Point3F(0.0f, 10.0f, 0.0f));
        target->damage = 0.25f;
        game().control = me;
        // The control object is in the world too, right where the ray starts, so the target is
        // reached only if the cast leaves the control object out.
        game().world = {me, target};
    }
    void TearDown() override {
        // Let go of the texture before the base class tears down what its SetUp made.
        mImage = TextureHandle();
        HudTest::TearDown();
    }
    // Renders one frame and reads back the top left 200 x 160 pixels, which hold the whole control
    // (it ends at 140, 120). Searches in the result must pass the same 200 and 160.
    static std::vector<U8> shot() {
        frameAt(1000);
        return guitest::efb(200, 160);
    }
    TextureHandle mImage;
    hudtest::Shape* me = nullptr;
    hudtest::Shape* target = nullptr;
};

TEST_F(CrossHairHudTest, DrawsOnlyInFirstPersonOfAPlayerOrAVehicle) {
    struct Case {
        bool control;
        U32 type;
        bool firstPerson;
        bool drawn;
    };
    const Case cases[] = {
        {true, ShapeBaseObjectType | PlayerObjectType, true, true},
        {true, ShapeBaseObjectType | VehicleObjectType, true, true},
        {true, ShapeBaseObjectType | PlayerObjectType, false, false},
        {true, ShapeBaseObjectType | VehicleObjectType, false, false},
        {true, ShapeBaseObjectType, true, false},
        {true, ShapeBaseObjectType | 0x1000, true, false}, // a camera
        {false, 0, true, false},
    };
    // Each control shape is new and is not put into the world, which still holds the two shapes
    // from SetUp.
    for (const Case& c : cases) {
        hudtest::Shape* control = shape(c.type);
        game().control = c.control ? control : nullptr;
        game().firstPerson = c.firstPerson;
        // Rays pile up from frame to frame; emptied here, the list counts those of this case's
        // single frame.
        game().rays.clear();
        const std::vector<U8> pixels = shot();
        const RectI image = gametest::findColour(pixels, 200, 160, kWhite);
        const RectI bar = gametest::findColour(pixels, 200, 160, kBarFrame);
        if (c.drawn) {
            EXPECT_EQ(image, RectI(60, 40, 80, 80)) << std::hex << c.type << " " << c.firstPerson;
            // Centred on x 100: a 50 wide bar starts at 100 - 25 = 75.
            EXPECT_EQ(bar, RectI(75, 112, 50, 4));
            EXPECT_EQ(game().rays.size(), 1u);
        } else {
            EXPECT_EQ(image, RectI()) << std::hex << c.type << " " << c.firstPerson;
            EXPECT_EQ(bar, RectI());
            EXPECT_TRUE(game().rays.empty());
        }
    }
}

TEST_F(CrossHairHudTest, RayRunsFromTheCameraToTheVisibleDistancePastTheControlObject) {
    MatrixF camera(Point3F(0.0f, 0.0f, 0.5f)); // turned about z
    camera.setColumn(3, Point3F(1.0f, 2.0f, 3.0f));
    game().camera = camera;
    game().visibleDistance = 250.0f;
    // The control object moves along with the camera, so the ray again starts inside it.
    me->setPosition(Point3F(1.0f, 2.0f, 3.0f));
    shot();
    ASSERT_EQ(game().rays.size(), 1u);
    const hudtest::Game::Ray& ray = game().rays[0];
    EXPECT_EQ(ray.start, Point3F(1.0f, 2.0f, 3.0f));
    // Column 1 is the camera's forward axis and column 3 its position. Because the camera is
    // turned, a ray along the world's y axis would miss this end point.
    const Point3F expectedEnd = Point3F(1.0f, 2.0f, 3.0f) + camera.getColumn3F(1) * 250.0f;
    EXPECT_NEAR((ray.end - expectedEnd).len(), 0.0f, 1e-3f);
    EXPECT_EQ(ray.mask, 0x80Cu);
    // The control object's collision was off for the cast and is on again.
    EXPECT_EQ(me->collisionOff, 0);
    EXPECT_EQ(target->collisionOff, 0);
}

// The fill is trunc((width - 1) * health) wide, with health = 1 - damage clamped to 0..1. It
// starts one pixel right of and below the frame's corner.
TEST_F(CrossHairHudTest, DamageBarShowsTheTargetsHealth) {
    struct Case {
        F32 damage;
        const char* rect;
        S32 fillWidth; // 0: no fill
    };
    const Case cases[] = {
        {0.25f, "50 4", 36},                                         // trunc(49 * 0.75)
        {0.99f, "50 4", 0},                                          // trunc(0.49)
        {0.0f, "50 4", 49},  {1.0f, "50 4", 0}, {-0.5f, "50 4", 49}, // health clamps to 0..1
        {1.5f, "50 4", 0},   {0.5f, "3 4", 2},                       // a bar of one pixel is drawn two wide
        {0.5f, "21 6", 10},
    };
    for (const Case& c : cases) {
        target->damage = c.damage;
        run(std::string("Cross.damageRect = \"") + c.rect + "\";");
        const std::vector<U8> pixels = shot();
        // A full fill covers the frame's right and bottom edges, but the top row and left column
        // remain, so the bounds found are still those of the whole frame.
        const RectI frame = gametest::findColour(pixels, 200, 160, kBarFrame);
        const RectI fill = gametest::findColour(pixels, 200, 160, kBarFill);
        Point2I size;
        std::sscanf(c.rect, "%d %d", &size.x, &size.y);
        // Integer halves: a width of 21 starts at 100 - 10 = 90, a width of 3 at 100 - 1 = 99.
        EXPECT_EQ(frame.point, Point2I(100 - size.x / 2, 112)) << c.damage << " " << c.rect;
        if (c.fillWidth == 0)
            EXPECT_EQ(fill, RectI()) << c.damage << " " << c.rect;
        else
            EXPECT_EQ(fill, RectI(frame.point.x + 1, 113, c.fillWidth, size.y - 1)) << c.damage << " " << c.rect;
    }
}

// The bar needs a hit that is both a shape and named. Type 0x20 shares no bit with the ray's mask
// 0x80C, so that object is not hit at all. The image is drawn in every case.
TEST_F(CrossHairHudTest, NoBarWithoutANamedShapeInSight) {
    struct Case {
        const char* what;
        U32 type;
        const char* name;
        bool bar;
    };
    const Case cases[] = {
        {"named shape", ShapeBaseObjectType, "target", true},
        {"shape without a name", ShapeBaseObjectType, nullptr, false},
        {"named wall", InteriorObjectType, "wall", false},
        {"named object the ray ignores", 0x20, "trigger", false},
    };
    for (const Case& c : cases) {
        hudtest::Shape* thing = shape(c.type);
        thing->name = c.name;
        thing->setPosition(Point3F(0.0f, 10.0f, 0.0f));
        game().world = {me, thing};
        const std::vector<U8> pixels = shot();
        EXPECT_EQ(gametest::findColour(pixels, 200, 160, kBarFrame).extent.x != 0, c.bar) << c.what;
        EXPECT_EQ(gametest::findColour(pixels, 200, 160, kWhite), RectI(60, 40, 80, 80)) << c.what;
    }
    // Beyond the visible distance nothing is in sight.
    game().world = {me, target};
    // The target stands 10 units ahead, so a ray of 5 ends short of it.
    game().visibleDistance = 5.0f;
    EXPECT_EQ(gametest::findColour(shot(), 200, 160, kBarFrame), RectI());
}

// Drawing the bar writes to the script-visible colour fields: the alphas set by a script are
// overwritten as soon as a target is in sight.
TEST_F(CrossHairHudTest, RenderSetsTheDamageAlphasToOneAndDrawDamageToTheOpacity) {
    run(R"(Cross.damageFillColor = "0 1 0 0.25"; Cross.damageFrameColor = "1 0.6 0 0.5";)");
    shot();
    EXPECT_EQ(run("echo(Cross.damageFillColor); echo(Cross.damageFrameColor);"), "0 1 0 1\n1 0.6 0 1\n");
    // Without a target the fields keep what they hold.
    run(R"(Cross.damageFillColor = "0 1 0 0.25";)");
    game().world = {me};
    shot();
    EXPECT_EQ(run("echo(Cross.damageFillColor);"), "0 1 0 0.25\n");

    // Natively at half opacity over white: the bar's colours are half blended.
    GuiCrossHairHud* cross = find<GuiCrossHairHud>("Cross");
    // This bar spans x 275 to 324, outside the control's own box, so the clip is opened to the
    // whole screen first. The white backdrop makes the blending measurable.
    dglSetClipRect(RectI(0, 0, 640, 480));
    dglDrawRectFill(RectI(0, 0, 640, 480), ColorI(255, 255, 255, 255));
    cross->drawDamage(Point2I(300, 200), 0.5f, 0.5f);
    EXPECT_EQ(run("echo(Cross.damageFillColor); echo(Cross.damageFrameColor);"), "0 1 0 0.5\n1 0.6 0 0.5\n");
    const std::vector<U8> pixels = guitest::efb(640, 480);
    // The bar starts at (300 - 25, 200 + 32) = (275, 232), so (280, 233) lies in the fill. Half
    // green over white leaves red at 255 / 2, about 128.
    const U8* fill = gametest::pixel(pixels, 640, 280, 233);
    EXPECT_NEAR(fill[0], 128, 2);
    EXPECT_EQ(fill[1], 255);
    // The frame's corner, which the fill does not cover: green is (153 + 255) / 2 = 204.
    const U8* frame = gametest::pixel(pixels, 640, 275, 232);
    EXPECT_EQ(frame[0], 255);
    EXPECT_NEAR(frame[1], 204, 2);
}

// With the damage of 0.25 from SetUp, the fill takes 36 of the 49 pixels.
TEST_F(CrossHairHudTest, CrossHairWithTheBarOfAQuarterDamagedTarget) {
    run(R"(Cross.damageOffset = "0 20";)");
    frameAt(1000);
    EXPECT_TRUE(looksLike("crossHairHudDamage", 200, 160));
}
