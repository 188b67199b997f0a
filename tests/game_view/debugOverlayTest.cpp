// The debug overlays: the DebugView's text lines and segments through the script methods, the
// collision overlay's wire cube, and an overlay with every test off drawing nothing.
#include "guiTestSupport.h"

#include "efbSupport.h"

#include "GoldenImage.h"
#include "collision/polytope.h"
#include "console/console.h"
#include "game/view/collisionTest.h"
#include "game/view/debugView.h"
#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "scene/container.h"
#include "scene/objectTypes.h"
#include "scene/sceneObject.h"

#include <string>

namespace {

// Checks the debug drawing helpers from script to pixels. A global environment registers the view
// class, then the fixture runs script strings; run() hands back what the console printed, and the
// tests read the resulting lines, colours and segments from the C++ object. The drawing tests set
// up their own camera and compare the pixels read back with a stored image or with an earlier
// frame. The collision switches are statics shared by the whole program, so the tests that touch
// them reset them before and after.
class RegisterDebugView : public ::testing::Environment {
public:
    void SetUp() override { registerDebugViewClass(); }
};
// The initialiser runs before main, which gets the environment registered before the tests start.
// GoogleTest owns the object from then on, so it must not be deleted here.
[[maybe_unused]] ::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new RegisterDebugView);

// Solid below the plane z = 0, whatever box it is asked about.
class HalfSpaceObject : public SceneObject {
public:
    // Builds a two-node tree: a root that splits space and a solid leaf behind it. Both nodes come
    // from the caller's chunker, so nothing here frees them.
    BSPNode* buildCollisionBSPTree(Chunker<BSPNode>* chunker, const Box3F&, const SphereF&) override {
        // The assignment of an empty node comes before the single fields are set, so whatever is
        // not set below holds its default and not leftover memory.
        BSPNode* solid = chunker->alloc();
        *solid = BSPNode{};
        solid->material = 7;
        BSPNode* root = chunker->alloc();
        *root = BSPNode{};
        // Normal +z at distance 0: a point at z = -1 gives -1, lies behind the plane and so falls
        // into the solid back child.
        root->plane = PlaneF(0.0f, 0.0f, 1.0f, 0.0f);
        root->back = solid;
        return root;
    }
};

} // namespace

class DebugOverlayTest : public GuiRenderTest {
protected:
    // The profile is created before the view that names it. Its font colour is what the text tests
    // expect for lines set without a usable colour. The callers check the result for null before
    // they use it.
    DebugView* makeView() {
        run("new GuiControlProfile(DebugProfile) { fontColor = \"10 20 30 255\"; };"
            "new DebugView(Debug) { profile = DebugProfile; };");
        return find<DebugView>("Debug");
    }
};

TEST_F(DebugOverlayTest, SetTextLinesAndColours) {
    DebugView* view = makeView();
    ASSERT_NE(view, nullptr);
    // The profile's 0 to 255 colour on the 0 to 1 scale. It is expected where no colour is passed
    // and also where the colour has two numbers instead of three, as in "1 0".
    const ColorF font(10 / 255.0f, 20 / 255.0f, 30 / 255.0f, 1.0f);
    const std::string long300(300, 'x');
    const struct {
        std::string script;
        int line;
        std::string text;
        ColorF colour;
    } cases[] = {
        {"Debug.setText(0, \"first\");", 0, "first", font},
        {"Debug.setText(63, \"last\", \"1 0.5 0\");", 63, "last", ColorF(1, 0.5f, 0, 1)},
        {"Debug.setText(5, \"two numbers\", \"1 0\");", 5, "two numbers", font},
        {"Debug.setText(6, \"" + long300 + "\");", 6, std::string(255, 'x'), font},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.script), "") << c.script;
        EXPECT_EQ(std::string(view->getTextLine(c.line)), c.text) << c.script;
        const ColorF& got = view->getTextColour(c.line);
        EXPECT_FLOAT_EQ(got.red, c.colour.red) << c.script;
        EXPECT_FLOAT_EQ(got.green, c.colour.green) << c.script;
        EXPECT_FLOAT_EQ(got.blue, c.colour.blue) << c.script;
        EXPECT_FLOAT_EQ(got.alpha, 1.0f) << c.script;
    }
    // Lines outside 0..63 change nothing.
    run("Debug.setText(64, \"no\"); Debug.setText(-1, \"no\");");
    // Looks through the whole table and not just its ends, because a bad index could have landed
    // on some other line.
    for (int i = 0; i < DebugView::NumTextLines; i++)
        EXPECT_NE(std::string(view->getTextLine(i)), "no");

    run("Debug.clearText(0);");
    EXPECT_STREQ(view->getTextLine(0), "");
    EXPECT_STREQ(view->getTextLine(63), "last");
    run("Debug.clearText(64);");
    EXPECT_STREQ(view->getTextLine(63), "last");
    run("Debug.clearText(-1);");
    EXPECT_STREQ(view->getTextLine(63), "");
    EXPECT_STREQ(view->getTextLine(6), "");
    // Without an argument the call clears everything too, as -1 does.
    run("Debug.setText(3, \"again\"); Debug.clearText();");
    EXPECT_STREQ(view->getTextLine(3), "");
}

TEST_F(DebugOverlayTest, AddLineParsesThreeNumbersAndKeepsEightBitColours) {
    DebugView* view = makeView();
    ASSERT_NE(view, nullptr);
    const struct {
        const char* script;
        const char* message;
    } refused[] = {
        {"Debug.addLine(\"1 2\", \"0 0 0\", \"1 1 1\");", "addLine() - invalid start point.\n"},
        {"Debug.addLine(\"1 2 3\", \"x\", \"1 1 1\");", "addLine() - invalid end point.\n"},
        {"Debug.addLine(\"1 2 3\", \"4 5 6\", \"1 1\");", "addLine() - invalid color.\n"},
    };
    // Each script breaks one argument and leaves those before it valid, so the message shows which
    // check refused it. The list must still be empty, which means a refused call adds no partial
    // segment.
    for (const auto& c : refused) {
        EXPECT_EQ(run(c.script), c.message) << c.script;
        EXPECT_TRUE(view->getLines().empty()) << c.script;
    }
    // Green 2 and blue -1 lie outside the range and must come back as 1 and 0, while red is
    // rounded to a whole step of 1/255.
    EXPECT_EQ(run("Debug.addLine(\"1 2 3\", \"4 5 6\", \"0.3 2 -1\");"), "");
    ASSERT_EQ(view->getLines().size(), 1u);
    // This refers into the view's own list, so it must not be read after clearLines().
    const DebugView::DebugLine& line = view->getLines()[0];
    EXPECT_FLOAT_EQ(line.start.z, 3.0f);
    EXPECT_FLOAT_EQ(line.end.x, 4.0f);
    EXPECT_FLOAT_EQ(line.colour.red, 77 / 255.0f); // 0.3 * 255 + 0.5 = 77.0
    EXPECT_FLOAT_EQ(line.colour.green, 1.0f);
    EXPECT_FLOAT_EQ(line.colour.blue, 0.0f);
    EXPECT_FLOAT_EQ(line.colour.alpha, 1.0f);
    run("Debug.clearLines();");
    EXPECT_TRUE(view->getLines().empty());
}

TEST_F(DebugOverlayTest, MethodsOnWrongObjectsAreRefused) {
    makeView();
    run("new GuiControl(Plain);");
    // The calls reach a plain control both as its method and through the class name. The echo at
    // the end proves that the script ran on after the refusals; their wording is left open.
    const std::string out = run("Plain.setText(0, \"x\"); DebugView::setText(Plain, 0, \"x\");"
                                "DebugView::addLine(Plain, \"1 2 3\", \"1 2 3\", \"1 1 1\"); echo(\"alive\");");
    EXPECT_NE(out.find("alive"), std::string::npos);
}

TEST_F(DebugOverlayTest, WireCubeGolden) {
    dglSetClipRect(RectI(0, 0, 640, 480));
    // The backdrop is given in pixels, so it is filled before the projection is replaced by the
    // 3-D one.
    dglDrawRectFill(RectI(0, 0, 200, 150), ColorI(60, 60, 60, 255));
    dglSetViewport(RectI(0, 0, 200, 150));
    zuvedMatrixMode(GL_PROJECTION);
    zuvedLoadIdentity();
    // The near rectangle is 0.2 by 0.15, the same 4:3 shape as the 200 by 150 viewport, so the
    // cube is not stretched. Half the width equals the near distance, which gives a 90 degree
    // horizontal view.
    dglSetFrustum(-0.1, 0.1, -0.075, 0.075, 0.1, 100.0, false);
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedLoadIdentity();
    // Looking along +y at a cube off to the right and above, so that its side faces show.
    MatrixF toCamera(true);
    toCamera.setColumn(3, Point3F(0.0f, 0.0f, 0.0f));
    dglMultMatrix(&toCamera);
    zuvedDisable(GL_TEXTURE_2D);
    zuvedDisable(GL_DEPTH_TEST);
    // At depth 6 half the view is 6 units wide and 4.5 high. The centre therefore lands 1.5 / 6 of
    // 100 pixels right of the middle, at column 125, and about 17 pixels above it.
    wireCube(1.0f, Point3F(1.5f, 6.0f, 1.0f));
    EXPECT_TRUE(matchesGolden("gui/game/wireCube", guitest::efb(200, 150), 200, 150));
}

TEST_F(DebugOverlayTest, AllTestsOffDrawNothing) {
    CollisionTest::resetSwitches();
    CollisionTest overlay;
    dglSetClipRect(RectI(0, 0, 640, 480));
    dglDrawRectFill(RectI(0, 0, 200, 150), ColorI(60, 60, 60, 255));
    // The reference frame is read after the fill and before the overlay draws, so a single changed
    // pixel shows up.
    const std::vector<U8> before = guitest::efb(200, 150);
    MatrixF camera(true);
    camera.setColumn(3, Point3F(0.0f, -6.0f, 0.0f));
    overlay.collide(camera);
    dglSetViewport(RectI(0, 0, 200, 150));
    zuvedMatrixMode(GL_PROJECTION);
    zuvedLoadIdentity();
    dglSetFrustum(-0.1, 0.1, -0.075, 0.075, 0.1, 100.0, false);
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedLoadIdentity();
    // A view matrix is the inverse of the camera's placement. The matrix is inverted in place and
    // has to be turned back further down before it can serve as a placement again.
    camera.inverse();
    dglMultMatrix(&camera);
    overlay.render();
    EXPECT_EQ(guitest::efb(200, 150), before);
    // renderAlways draws the box around the camera even with no test on.
    CollisionTest::smRenderAlways = true;
    CollisionTest::smBoxSize = 1.0f;
    camera.inverse();
    // The box is now built around the origin while the eye stays at y = -6, so the wires are seen
    // from outside and in front of the eye.
    camera.setColumn(3, Point3F(0.0f, 0.0f, 0.0f));
    overlay.collide(camera);
    // Drops the view matrix of the first pass; without this the next one would be multiplied onto
    // it.
    zuvedLoadIdentity();
    MatrixF back(true);
    back.setColumn(3, Point3F(0.0f, -6.0f, 0.0f));
    back.inverse();
    dglMultMatrix(&back);
    overlay.render();
    EXPECT_NE(guitest::efb(200, 150), before);
    CollisionTest::resetSwitches();
}

TEST_F(DebugOverlayTest, SwitchesAreScriptVariablesStartingOff) {
    CollisionTest::resetSwitches();
    // Ties the script variables to the statics after the reset, so the echo shows the starting
    // values: box size 2, all tests off.
    CollisionTest::consoleInit();
    EXPECT_EQ(run("echo($Collision::boxSize SPC $Collision::testPolytope SPC $Collision::testClippedPolyList SPC "
                  "$Collision::testExtrudedPolyList SPC $Collision::testDepthSortList SPC $Collision::depthSort SPC "
                  "$Collision::depthRender SPC $Collision::renderAlways);"),
              "2 0 0 0 0 0 0 0\n");
    // Here the values go the other way: script writes must arrive in the C++ statics.
    run("$Collision::testClippedPolyList = 1; $Collision::boxSize = 3.5;");
    EXPECT_TRUE(CollisionTest::smTestClippedPolyList);
    EXPECT_FLOAT_EQ(CollisionTest::smBoxSize, 3.5f);
    CollisionTest::resetSwitches();
}

TEST_F(DebugOverlayTest, PolytopeTestIntersectsTheBoxWithEachObjectsSolid) {
    struct Case {
        const char* name;
        bool buildsSolid;
        bool polytopeOn;
        bool cut;
    } cases[] = {
        {"object with a solid", true, true, true},
        {"object without one", false, true, false},
        {"polytope test off", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CollisionTest::resetSwitches();
        CollisionTest::smTestPolytope = c.polytopeOn;
        HalfSpaceObject solid;
        SceneObject plain;
        SceneObject& object = c.buildsSolid ? static_cast<SceneObject&>(solid) : plain;
        object.setTypeMask(StaticObjectType);
        // The container holds a plain pointer to an object on this stack frame, so it has to be
        // removed within the same pass of the loop.
        gClientContainer.addObject(&object);
        CollisionTest overlay;
        // The identity matrix puts the box around the origin, where the plane z = 0 cuts it in
        // half.
        overlay.collide(MatrixF(true));
        // Done before the checks, because a failed ASSERT returns at once and would leave the
        // container pointing at a dead object.
        gClientContainer.removeObject(&object);
        EXPECT_EQ(overlay.polytope.didIntersect(), c.cut);
        if (c.cut) {
            // The box's lower half is kept, as the object's piece with the leaf's material.
            ASSERT_EQ(overlay.polytope.volumeList.size(), 2u);
            EXPECT_EQ(overlay.polytope.volumeList[1].object, &object);
            EXPECT_EQ(overlay.polytope.volumeList[1].material, 7u);
            Polytope::Collision hit;
            // Asked for along +z, the contact must lie on the top of the kept half, which is the
            // cutting plane at height 0.
            ASSERT_TRUE(overlay.polytope.findCollision(Point3F(0.0f, 0.0f, 1.0f), &hit));
            EXPECT_NEAR(hit.point.z, 0.0f, 1e-4f);
        }
    }
    CollisionTest::resetSwitches();
}
