// The 3-D view control base with a test view drawing a coloured scene: clipped views show the
// same picture cut, points project to canvas pixels, forceFOV, children, scene lighting.
#include "guiTestSupport.h"

#include "efbSupport.h"

#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "gui/guiTSControl.h"
#include "math/mConstants.h"

#include <cstdlib>

namespace {

// Looks along +y from the origin; draws quads of several colours and a shaded triangle 5 units
// ahead, so that a cut in the wrong place shows.
class SceneView : public GuiTSCtrl {
public:
    F32 fovDegrees = 60.0f;
    bool answers = true;
    S32 worldDraws = 0;
    F32 lastFar = 0.0f;

    bool processCameraQuery(CameraQuery* q) override {
        if (!answers)
            return false;
        q->nearPlane = 0.1f;
        q->farPlane = 100.0f;
        q->fov = fovDegrees * M_PI_F / 180.0f;
        q->cameraMatrix.identity();
        return true;
    }
    void renderWorld(const RectI&) override {
        worldDraws++;
        F64 l, r, b, t, n, f;
        dglGetFrustum(&l, &r, &b, &t, &n, &f);
        lastFar = F32(f);
        zuvedDisable(GL_TEXTURE_2D);
        zuvedBegin(GL_QUADS);
        quad(-3.0f, -1.5f, -0.5f, 0.5f, 230, 40, 40);
        quad(0.5f, -1.5f, 2.5f, 0.0f, 40, 220, 60);
        quad(-1.0f, 0.5f, 1.0f, 1.5f, 50, 60, 240);
        zuvedEnd();
        zuvedBegin(GL_TRIANGLES);
        zuvedColor3ub(255, 255, 0);
        zuvedVertex3f(-2.0f, 5.0f, -1.2f);
        zuvedColor3ub(0, 255, 255);
        zuvedVertex3f(2.0f, 5.0f, -1.0f);
        zuvedColor3ub(255, 0, 255);
        zuvedVertex3f(0.0f, 5.0f, 1.2f);
        zuvedEnd();
    }

private:
    static void quad(F32 x0, F32 z0, F32 x1, F32 z1, U8 r, U8 g, U8 b) {
        zuvedColor3ub(r, g, b);
        zuvedVertex3f(x0, 5.5f, z0);
        zuvedVertex3f(x1, 5.5f, z0);
        zuvedVertex3f(x1, 5.5f, z1);
        zuvedVertex3f(x0, 5.5f, z1);
    }
};

void clearScreen() {
    dglSetClipRect(RectI(0, 0, 640, 480));
    dglDrawRectFill(RectI(0, 0, 640, 480), ColorI(0, 0, 0, 255));
}

// Draws the view at `offset` with the part `visible` of the screen as the update rectangle.
std::vector<U8> drawView(SceneView* view, Point2I offset, RectI visible) {
    clearScreen();
    dglSetClipRect(visible);
    view->onRender(offset, visible);
    return guitest::efb(640, 480);
}

} // namespace

class GuiTSControlTest : public GuiRenderTest {
protected:
    SceneView* makeView(const char* name = "View") {
        SceneView* view = new SceneView;
        EXPECT_TRUE(view->registerObject(name));
        view->resize(Point2I(0, 0), Point2I(200, 150));
        return view;
    }
};

TEST_F(GuiTSControlTest, ClippedViewIsTheCropOfTheWholeOne) {
    SceneView* view = makeView();
    const std::vector<U8> whole = drawView(view, Point2I(0, 0), RectI(0, 0, 200, 150));
    // Half off the left edge of the screen: the visible right half.
    const std::vector<U8> cut = drawView(view, Point2I(-100, 0), RectI(0, 0, 100, 150));
    // And cut at the top by the update rectangle alone.
    const std::vector<U8> top = drawView(view, Point2I(300, 200), RectI(300, 260, 200, 90));
    S32 coloured = 0, differing = 0;
    for (S32 y = 0; y < 150; y++)
        for (S32 x = 0; x < 200; x++) {
            const U8* w = &whole[(size_t(y) * 640 + size_t(x)) * 4];
            coloured += (w[0] | w[1] | w[2]) != 0;
            auto differs = [&](const U8* o) {
                return std::abs(w[0] - o[0]) > 6 || std::abs(w[1] - o[1]) > 6 || std::abs(w[2] - o[2]) > 6;
            };
            if (x >= 100)
                differing += differs(&cut[(size_t(y) * 640 + size_t(x - 100)) * 4]);
            if (y >= 60)
                differing += differs(&top[(size_t(y + 200) * 640 + size_t(x + 300)) * 4]);
        }
    EXPECT_GT(coloured, 5000);
    EXPECT_LE(differing, 60) << "pixels that differ from the unclipped picture";
    // Nothing is drawn outside the update rectangle.
    EXPECT_EQ(cut[(size_t(10) * 640 + 150) * 4 + 1], 0);
}

TEST_F(GuiTSControlTest, ProjectMapsToCanvasPixelsAndRefusesPointsBehind) {
    SceneView* view = makeView();
    Point3F out;
    drawView(view, Point2I(40, 30), RectI(40, 30, 200, 150));
    ASSERT_TRUE(view->project(Point3F(0.0f, 5.0f, 0.0f), &out));
    EXPECT_NEAR(out.x, 140.0f, 0.01f); // the centre of the control on the canvas
    EXPECT_NEAR(out.y, 105.0f, 0.01f);
    EXPECT_GT(out.z, 0.0f);
    EXPECT_LT(out.z, 1.0f);
    ASSERT_TRUE(view->project(Point3F(0.0f, 5.0f, 1.0f), &out));
    EXPECT_LT(out.y, 105.0f); // up in the world is up on the screen
    EXPECT_FALSE(view->project(Point3F(0.0f, -5.0f, 0.0f), &out));
    EXPECT_FALSE(view->project(Point3F(0.0f, 500.0f, 0.0f), &out)); // beyond the far plane
    Point3F back;
    ASSERT_TRUE(view->project(Point3F(1.0f, 7.0f, -0.5f), &out));
    ASSERT_TRUE(view->unproject(out, &back));
    EXPECT_NEAR(back.x, 1.0f, 1e-3f);
    EXPECT_NEAR(back.y, 7.0f, 1e-3f);
    EXPECT_NEAR(back.z, -0.5f, 1e-3f);
}

TEST_F(GuiTSControlTest, ForceFovSetsTheHorizontalFieldOfView) {
    SceneView* view = makeView();
    view->fovDegrees = 30.0f;
    run("View.forceFOV = 90;");
    drawView(view, Point2I(0, 0), RectI(0, 0, 200, 150));
    Point3F out;
    // At 90 degrees a point 45 degrees to the right lies on the right edge.
    ASSERT_TRUE(view->project(Point3F(5.0f, 5.0f, 0.0f), &out));
    EXPECT_NEAR(out.x, 200.0f, 0.05f);
    run("View.forceFOV = 0;");
    drawView(view, Point2I(0, 0), RectI(0, 0, 200, 150));
    ASSERT_TRUE(view->project(Point3F(5.0f, 5.0f, 0.0f), &out));
    EXPECT_GT(out.x, 300.0f);
}

TEST_F(GuiTSControlTest, CameraRotationAndAFailedQueryKeepTheLastCamera) {
    SceneView* view = makeView();
    run("View.cameraZRot = 90;");
    drawView(view, Point2I(0, 0), RectI(0, 0, 200, 150));
    Point3F out;
    // Turned a quarter about z: the point ahead is the old one turned by the same rotation.
    MatrixF turn(Point3F(0.0f, 0.0f, M_PI_F / 2.0f));
    Point3F ahead(0.0f, 5.0f, 0.0f);
    turn.mulV(ahead);
    EXPECT_NEAR(std::abs(ahead.x), 5.0f, 1e-4f);
    ASSERT_TRUE(view->project(ahead, &out));
    EXPECT_NEAR(out.x, 100.0f, 0.05f);
    EXPECT_NEAR(out.y, 75.0f, 0.05f);
    EXPECT_FALSE(view->project(Point3F(0.0f, 5.0f, 0.0f), &out) && std::abs(out.x - 100.0f) < 1.0f);
    run("View.cameraZRot = 0;");
    view->answers = false;
    drawView(view, Point2I(0, 0), RectI(0, 0, 200, 150));
    EXPECT_NEAR(view->getLastCameraQuery().fov, 60.0f * M_PI_F / 180.0f, 1e-6f);
    EXPECT_TRUE(view->project(Point3F(0.0f, 5.0f, 0.0f), &out));
}

TEST_F(GuiTSControlTest, ChildrenFrameCountLightingAndTheFarPlane) {
    makeCanvas();
    run("new GuiControlProfile(Solid) { opaque = true; fillColor = \"255 255 255 255\"; };");
    SceneView* view = makeView();
    run("View.add(new GuiControl(Badge) { Profile = Solid; Position = \"0 0\"; Extent = \"20 20\"; });"
        "Canvas.setContent(View);");
    const S32 frames = GuiTSCtrl::smFrameCount;
    std::vector<U8> shot = drawView(view, Point2I(0, 0), RectI(0, 0, 200, 150));
    EXPECT_EQ(shot[(5 * 640 + 5) * 4], 255); // the child on top
    EXPECT_EQ(run("echo($TSControl::frameCount);"), std::to_string(frames + 1) + "\n");
    EXPECT_FLOAT_EQ(view->lastFar, 100.0f);

    run("View.applyFilterToChildren = false;");
    shot = drawView(view, Point2I(0, 0), RectI(0, 0, 200, 150));
    EXPECT_NE(shot[(5 * 640 + 5) * 4 + 1], 255);

    GuiScene scene;
    scene.visibleDistance = [](F32* d) {
        *d = 42.0f;
        return true;
    };
    scene.isLighting = [] { return true; };
    Gui::setScene(scene);
    const S32 draws = view->worldDraws;
    shot = drawView(view, Point2I(0, 0), RectI(0, 0, 200, 150));
    EXPECT_EQ(view->worldDraws, draws);
    EXPECT_EQ(GuiTSCtrl::smFrameCount, frames + 2);
    scene.isLighting = [] { return false; };
    Gui::setScene(scene);
    drawView(view, Point2I(0, 0), RectI(0, 0, 200, 150));
    EXPECT_FLOAT_EQ(view->lastFar, 42.0f);
}
