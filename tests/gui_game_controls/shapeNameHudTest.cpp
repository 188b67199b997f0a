// The shape-name HUD inside a 3-D view against a test game: which shapes get a name, where the
// name goes, how it fades with distance, and what hides it.
#include "hudTestSupport.h"

#include "efbSupport.h"

#include "gui/game/guiShapeNameHud.h"
#include "math/mConstants.h"

#include <cmath>
#include <string>

using hudtest::game;

namespace {
// These match the textColor, frameColor and fillColor given to the HUD in SetUp and have to change
// with them. Three distinct colours let a pixel search tell the parts apart.
const ColorI kText(255, 255, 0);
const ColorI kFrame(255, 0, 255);
const ColorI kFill(0, 0, 255);
} // namespace

// Two lists drive each test: ghosts holds the shapes that the HUD may name, and world holds what
// its rays can meet. The control object is in both.
class ShapeNameHudTest : public HudTest {
protected:
    void SetUp() override {
        HudTest::SetUp();
        run(R"(new GuiControlProfile(NameText) { fontType = "DejaVu Sans"; fontSize = 14; };
               new GuiControl(Root) { profile = Black; extent = "640 480"; };
               Canvas.setContent(Root);)");
        view = new hudtest::View;
        ASSERT_TRUE(view->registerObject("View"));
        view->resize(Point2I(0, 0), Point2I(320, 240));
        find<GuiControl>("Root")->addObject(view);
        // A distanceFade of 1 starts the fade at the visible distance itself, so names within
        // reach keep their full colour and can be found by it.
        run(R"(View.add(new GuiShapeNameHud(Names) { profile = NameText; extent = "320 240"; fillColor = "0 0 1 1";
                   frameColor = "1 0 1 1"; textColor = "1 1 0 1"; distanceFade = 1; });)");
        names = find<GuiShapeNameHud>("Names");
        ASSERT_NE(names, nullptr);
        me = shape(ShapeBaseObjectType | PlayerObjectType);
        me->name = "me";
        game().control = me;
        game().ghosts = {me};
        game().world = {me};
    }
    // A named shape ghosted to the client that rays can meet.
    hudtest::Shape* named(const char* name, const Point3F& at, U32 type = ShapeBaseObjectType) {
        hudtest::Shape* s = shape(type);
        s->name = name;
        s->setPosition(at);
        game().ghosts.push_back(s);
        game().world.push_back(s);
        return s;
    }
    // Forward is +y and positive angles turn towards +x: 0 degrees at distance 10 is (0, 10, 0),
    // and 90 degrees is (10, 0, 0).
    static Point3F ahead(F32 degrees, F32 distance) {
        const F32 a = degrees * M_PI_F / 180.0f;
        return {distance * std::sin(a), distance * std::cos(a), 0.0f};
    }
    // The rectangle around the text's pixels, or an empty RectI if no name was drawn.
    RectI textAfterFrame() {
        frameAt(1000);
        return gametest::findColour(guitest::efb(320, 240), 320, 240, kText);
    }
    hudtest::View* view = nullptr;
    GuiShapeNameHud* names = nullptr;
    hudtest::Shape* me = nullptr;
};

TEST_F(ShapeNameHudTest, ShapesOutsideHalfTheFieldOfViewAreCulledByItsCosine_DecidedDeviation) {
    struct Case {
        F32 fov;
        F32 angle; // off the forward axis, in the horizontal plane
        bool candidate;
    };
    // The limit is half the field of view to either side: 45 degrees for 90, so 44 passes and 46
    // does not; 15 for 30 and 60 for 120.
    const Case cases[] = {
        {90.0f, 0.0f, true},   {90.0f, 40.0f, true},  {90.0f, -40.0f, true},  {90.0f, 44.0f, true},
        {90.0f, 46.0f, false}, {90.0f, 90.0f, false}, {90.0f, 180.0f, false}, {30.0f, 10.0f, true},
        {30.0f, -14.0f, true}, {30.0f, 20.0f, false}, {30.0f, 70.0f, false},  {120.0f, 55.0f, true},
    };
    for (const Case& c : cases) {
        game().fovDegrees = c.fov;
        // Both lists go back to the control object alone, or the pawns of earlier cases would add
        // rays of their own.
        game().ghosts = {me};
        game().world = {me};
        named("pawn", ahead(c.angle, 10.0f));
        game().rays.clear();
        frameAt(1000);
        // Each candidate costs one ray, so the count shows who passed the culling whether or not a
        // name gets drawn.
        EXPECT_EQ(game().rays.size(), c.candidate ? 1u : 0u) << "fov " << c.fov << " at " << c.angle;
    }
}

TEST_F(ShapeNameHudTest, OnlyNamedShapesOtherThanTheControlObjectWithinReachAreCandidates) {
    struct Case {
        const char* what;
        U32 type;
        const char* name;
        Point3F at;
        bool candidate;
    };
    // The reach includes its end: 100 is still a candidate and 100.5 is not. A shape at the
    // camera's own position is left out.
    const Case cases[] = {
        {"named shape", ShapeBaseObjectType, "pawn", {0, 10, 0}, true},
        {"named player", ShapeBaseObjectType | PlayerObjectType, "pawn", {0, 10, 0}, true},
        {"shape without a name", ShapeBaseObjectType, nullptr, {0, 10, 0}, false},
        {"named object that is not a shape", InteriorObjectType, "hall", {0, 10, 0}, false},
        {"shape at the camera", ShapeBaseObjectType, "pawn", {0, 0, 0}, false},
        {"shape at the visible distance", ShapeBaseObjectType, "pawn", {0, 100, 0}, true},
        {"shape beyond it", ShapeBaseObjectType, "pawn", {0, 100.5f, 0}, false},
    };
    for (const Case& c : cases) {
        game().ghosts = {me};
        game().world = {me};
        // The null name goes in after the helper has set the shape up with an empty one, so the
        // frame sees a real null.
        named(c.name ? c.name : "", c.at, c.type)->name = c.name;
        game().rays.clear();
        frameAt(1000);
        EXPECT_EQ(game().rays.size(), c.candidate ? 1u : 0u) << c.what;
        if (!game().rays.empty()) {
            // The ray runs from the camera to the shape's position, since none of these cases sets
            // an eye point.
            EXPECT_EQ(game().rays[0].start, Point3F(0, 0, 0)) << c.what;
            EXPECT_EQ(game().rays[0].end, c.at) << c.what;
            EXPECT_EQ(game().rays[0].mask, 0x80Cu) << c.what;
        }
    }
    // The control object itself never gets a name, nor does a ghost that is no shape at all.
    game().ghosts = {me};
    game().rays.clear();
    frameAt(1000);
    EXPECT_TRUE(game().rays.empty());
}

TEST_F(ShapeNameHudTest, WhatStandsBetweenHidesANameButNotTheShapeOrItsMount) {
    hudtest::Shape* pawn = named("pawn", Point3F(0.0f, 10.0f, 0.0f));
    // The ray ends at the pawn's centre, 10 away, so with radius 1 it would meet the pawn's own
    // near side at 9.
    pawn->radius = 1.0f;
    // The control object stands at the camera and the pawn rides on a carrier around it: without
    // their collision off, either would stop the ray.
    me->radius = 0.5f;
    hudtest::Shape* carrier = shape(ShapeBaseObjectType | VehicleObjectType);
    carrier->setPosition(Point3F(0.0f, 10.0f, 0.0f));
    carrier->radius = 2.0f;
    pawn->mount = carrier;
    game().world.push_back(carrier);
    EXPECT_NE(textAfterFrame(), RectI());
    // Collision is switched off for the ray only. A count other than 0 after the frame would mean
    // that an off call and an on call don't pair up.
    EXPECT_EQ(me->collisionOff, 0);
    EXPECT_EQ(pawn->collisionOff, 0);
    EXPECT_EQ(carrier->collisionOff, 0);
    // Mounted on the control object itself: its collision goes off twice and comes back once per.
    game().world.pop_back();
    pawn->mount = me;
    EXPECT_NE(textAfterFrame(), RectI());
    EXPECT_EQ(me->collisionOff, 0);
    pawn->mount = carrier;
    game().world.push_back(carrier);

    struct Case {
        const char* what;
        U32 type;
        bool hides;
    };
    // Trigger and water use the bits 0x20 and 0x10, which are not in the ray mask 0x80C, so the
    // ray passes them and the name stays.
    const Case cases[] = {
        {"wall", InteriorObjectType, true},
        {"terrain", TerrainObjectType, true},
        {"other shape", ShapeBaseObjectType, true},
        {"trigger", 0x20, false},
        {"water", 0x10, false},
    };
    for (const Case& c : cases) {
        hudtest::Shape* between = shape(c.type);
        between->setPosition(Point3F(0.0f, 5.0f, 0.0f));
        game().world.push_back(between);
        EXPECT_EQ(textAfterFrame() == RectI(), c.hides) << c.what;
        // Takes the obstacle out again, so that each case has just one thing in the way.
        game().world.pop_back();
    }
}

TEST_F(ShapeNameHudTest, PlayersAreSeenAtTheirEyes) {
    hudtest::Shape* wall = shape(InteriorObjectType);
    wall->setPosition(Point3F(0.0f, 5.0f, 0.0f));
    // The size matters: the line to an eye at height 3 passes the wall's centre at about 1.44, so
    // radius 1 lets it by. The line to the position at height 0 goes straight through.
    wall->radius = 1.0f;
    game().world.push_back(wall);
    for (U32 type : {U32(ShapeBaseObjectType), ShapeBaseObjectType | PlayerObjectType}) {
        game().ghosts = {me};
        hudtest::Shape* s = named("pawn", Point3F(0.0f, 10.0f, 0.0f), type);
        // Column 3 is the translation of the eye transform. Both types get the same eye, so only
        // the player bit decides whether the ray ends there or at the shape's position.
        s->eye.setColumn(3, Point3F(0.0f, 10.0f, 3.0f));
        game().rays.clear();
        const RectI text = textAfterFrame();
        ASSERT_EQ(game().rays.size(), 1u);
        if (type & PlayerObjectType) {
            EXPECT_EQ(game().rays[0].end, Point3F(0.0f, 10.0f, 3.0f));
            EXPECT_NE(text, RectI());
        } else {
            EXPECT_EQ(game().rays[0].end, Point3F(0.0f, 10.0f, 0.0f));
            EXPECT_EQ(text, RectI());
        }
    }
}

TEST_F(ShapeNameHudTest, NameSitsCentredAboveTheRaisedPoint) {
    for (F32 raise : {0.5f, 2.0f, -1.0f}) {
        run("Names.verticalOffset = " + std::to_string(raise) + ";");
        named("pawn", Point3F(2.0f, 20.0f, 0.0f));
        const RectI text = textAfterFrame();
        Point3F projected;
        // The expected point comes from the view's own projection of the shape's position lifted
        // by the offset; -1 puts it below the shape.
        ASSERT_TRUE(view->project(Point3F(2.0f, 20.0f, raise), &projected));
        ASSERT_NE(text, RectI());
        EXPECT_NEAR(text.point.x + text.extent.x / 2.0, std::trunc(projected.x), 1.5) << raise;
        // Screen y grows downwards: the text's bottom edge may touch the projected point but not
        // pass it, and its top is at most 16 pixels above.
        EXPECT_LE(text.point.y + text.extent.y, S32(projected.y)) << raise;
        EXPECT_GE(text.point.y, S32(projected.y) - 16) << raise;
        game().ghosts = {me};
        game().world = {me};
    }
}

TEST_F(ShapeNameHudTest, NamesFadeTowardsTheVisibleDistance) {
    struct Case {
        F32 distance;
        F32 fade;
        F32 opacity;
    };
    // The fade starts at 100 * fade and falls in a straight line to 0 at 100. At 55 with 0.1 that
    // is 1 - 45 / 90 = 0.5, and at 99 with 0.5 it is 1 - 49 / 50 = 0.02. Nearer than the start it
    // stays 1.
    const Case cases[] = {
        {95.0f, 0.1f, 0.0555556f}, // 1 - (95 - 10) / 90
        {5.0f, 0.1f, 1.0f},        {10.0f, 0.1f, 1.0f}, {55.0f, 0.1f, 0.5f}, {50.0f, 0.0f, 0.5f}, {99.0f, 0.5f, 0.02f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(GuiShapeNameHud::opacityAt(c.distance, 100.0f, 100.0f * c.fade), c.opacity, 1e-5f)
            << c.distance << " " << c.fade;
        run("Names.distanceFade = " + std::to_string(c.fade) + ";");
        game().ghosts = {me};
        game().world = {me};
        named("pawn", Point3F(0.0f, c.distance, 0.0f));
        frameAt(1000);
        // Drawing leaves the name's opacity in the fourth part of textColor, where the script can
        // read it. That works here because a single name is drawn in the frame.
        EXPECT_NEAR(std::stof(run("echo(getWord(Names.textColor, 3));")), c.opacity, 1e-4f) << c.distance;
    }
}

TEST_F(ShapeNameHudTest, OutsideAViewOrWithoutAControlObjectOnlyTheFillIsDrawn) {
    named("pawn", Point3F(0.0f, 10.0f, 0.0f));
    frameAt(1000);
    std::vector<U8> pixels = guitest::efb(320, 240);
    // The search gives the rectangle around all matching pixels, so a thin frame along the edges
    // yields the full 320 by 240.
    EXPECT_EQ(gametest::findColour(pixels, 320, 240, kFrame), RectI(0, 0, 320, 240));
    EXPECT_NE(gametest::findColour(pixels, 320, 240, kText), RectI());

    // The pawn stays in the ghost list, so the missing rays and text come from the missing control
    // object alone.
    game().control = nullptr;
    game().rays.clear();
    frameAt(1000);
    pixels = guitest::efb(320, 240);
    EXPECT_EQ(gametest::findColour(pixels, 320, 240, kFill), RectI(0, 0, 320, 240));
    EXPECT_EQ(gametest::findColour(pixels, 320, 240, kFrame), RectI());
    EXPECT_EQ(gametest::findColour(pixels, 320, 240, kText), RectI());
    EXPECT_TRUE(game().rays.empty());

    // The control object is back before the HUD moves from the view to a plain parent, so now only
    // the parent differs.
    game().control = me;
    run("Root.add(Names); Names.position = \"0 0\";");
    frameAt(1000);
    pixels = guitest::efb(320, 240);
    EXPECT_EQ(gametest::findColour(pixels, 320, 240, kFill), RectI(0, 0, 320, 240));
    EXPECT_EQ(gametest::findColour(pixels, 320, 240, kFrame), RectI());
    EXPECT_TRUE(game().rays.empty());
}

TEST_F(ShapeNameHudTest, NamesOfThreeShapesNearAndFar) {
    // With the fade starting at 10, the pawn at about 8.5 is opaque, the knight at about 30.3 gets
    // about 0.77 and the bishop at about 82.6 about 0.19.
    run(R"(Names.fillColor = "0.25 0.25 0.25 0.25"; Names.distanceFade = 0.1;)");
    named("pawn", Point3F(-3.0f, 8.0f, 0.0f));
    named("knight", Point3F(4.0f, 30.0f, 0.0f));
    named("bishop", Point3F(-20.0f, 80.0f, 5.0f));
    frameAt(1000);
    EXPECT_TRUE(looksLike("shapeNameHuds", 320, 240));
}
