// The 3-D game view with a connection double: the zoom on an injected virtual clock, the screen
// filters over a coloured test world, and a view without a connection drawing nothing.
#include "guiTestSupport.h"

#include "efbSupport.h"

#include "GoldenImage.h"
#include "game/gameProcess.h"
#include "game/shapes/shapeBase.h"
#include "game/view/gameTSCtrl.h"
#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "platform/platformTime.h"

#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

// Tests the camera zoom and the drawing of the 3-D view against a fake connection. The view looks
// up its connection through a finder function, which the fixture points at a global; clearing that
// global plays the part of a lost connection. Zoom tests set the virtual clock, run an update and
// read the field of view. Drawing tests render 200 by 150 frames and compare their RGBA bytes with
// stored images or with a computed blend. Zoom settings and liquid state are global, so SetUp
// restores both.
class RegisterGameView : public ::testing::Environment {
public:
    void SetUp() override { registerGameViewClasses(); }
};
[[maybe_unused]] ::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new RegisterGameView);

struct FakeConnection : GameViewConnection {
    // Filter strengths are read anew on each call, so a test can change them between two frames.
    F32 flash = 0, whiteOut = 0, blackOut = 0;
    // Borrowed: the fixture's shape owns the object. Null stands for a connection without a
    // control object.
    ShapeBase* control = nullptr;
    F32 controlFov = 90;
    F32 minFov = 1, maxFov = 179; // what the control object accepts
    bool cameraAnswers = true;
    // Counts refused queries too, since it is raised before the answer is given.
    S32 cameraQueries = 0;
    F32 lastDt = 0;

    F32 getDamageFlash() override { return flash; }
    F32 getWhiteOut() override { return whiteOut; }
    F32 getBlackOut() override { return blackOut; }
    // The identity places the camera at the origin looking along +y, and it is written even when
    // the answer is false.
    bool getControlCameraTransform(F32 dt, MatrixF* mat) override {
        cameraQueries++;
        lastDt = dt;
        mat->identity();
        return cameraAnswers;
    }
    ShapeBase* getControlObject() override { return control; }
    bool getControlCameraFov(F32* fov) override {
        *fov = controlFov;
        return true;
    }
    bool isValidControlCameraFov(F32 fov) override { return fov >= minFov && fov <= maxFov; }
    // Clamps instead of refusing and still reports success. With minFov 60 a request for 30 stores
    // 60, so the caller has to read the value back to learn what it got.
    bool setControlCameraFov(F32 fov) override {
        controlFov = std::clamp(fov, minFov, maxFov);
        return true;
    }
};

// Does not own the fake. A test that destroys the connection must clear this as well, or the
// finder would return a dangling pointer.
FakeConnection* gConnection = nullptr;
GameViewConnection* findFake() {
    return gConnection;
}

// Draws coloured quads 5 units ahead (looking along +y), then the game's own world pass.
class TestWorldView : public GameTSCtrl {
public:
    // Tells a world that was skipped from one that was drawn and then covered by a filter, which
    // pixels alone cannot show.
    S32 worldDraws = 0;
    void renderWorld(const RectI& updateRect) override {
        worldDraws++;
        zuvedDisable(GL_TEXTURE_2D);
        zuvedBegin(GL_QUADS);
        quad(-3.0f, -1.5f, -0.5f, 0.5f, 230, 40, 40);
        quad(0.5f, -1.5f, 2.5f, 0.0f, 40, 220, 60);
        quad(-1.0f, 0.5f, 1.0f, 1.5f, 50, 60, 240);
        quad(-5.0f, -4.0f, 5.0f, -2.0f, 200, 200, 200);
        zuvedEnd();
        // The base pass comes after the quads are closed, because its own drawing must not fall
        // between begin and end.
        GameTSCtrl::renderWorld(updateRect);
    }

private:
    // The quad stands upright at y = 5.5. Its corners go round the outline; swapping the last two
    // would fold it into a bow tie.
    static void quad(F32 x0, F32 z0, F32 x1, F32 z1, U8 r, U8 g, U8 b) {
        zuvedColor3ub(r, g, b);
        zuvedVertex3f(x0, 5.5f, z0);
        zuvedVertex3f(x1, 5.5f, z0);
        zuvedVertex3f(x1, 5.5f, z1);
        zuvedVertex3f(x0, 5.5f, z1);
    }
};

// Moves the clock by the difference to the wanted time. The subtraction is unsigned, so the target
// must not lie before the current time: going back 1 ms would wrap to a huge step.
void setClock(U32 ms) {
    Platform::advanceTime(ms - Platform::getVirtualMilliseconds());
}

} // namespace

class GameViewTest : public GuiRenderTest {
protected:
    // The zoom state is global and could still carry a speed or target from the test before, so it
    // is reset ahead of each test.
    void SetUp() override {
        GuiRenderTest::SetUp();
        GameResetCameraFov();
        connection = std::make_unique<FakeConnection>();
        gConnection = connection.get();
        setGameViewConnectionFinder(findFake);
        gameViewLiquid() = GameViewLiquid();
    }
    // The finder and the global are cleared first, so the base teardown cannot reach the fake
    // through them. The shape is freed last and thus outlives that teardown.
    void TearDown() override {
        setGameViewConnectionFinder(nullptr);
        gConnection = nullptr;
        GuiRenderTest::TearDown();
        shape.reset();
    }

    // Registers the view under a name so that scripts can reach it, and gives it a white 20 by 20
    // child that shows whether children are drawn and filtered. The connection gets a shape to
    // control, since the filters are skipped without one.
    TestWorldView* makeView() {
        run("new GuiControlProfile(Solid) { opaque = true; fillColor = \"255 255 255 255\"; };");
        TestWorldView* view = new TestWorldView;
        EXPECT_TRUE(view->registerObject("View"));
        view->resize(Point2I(0, 0), Point2I(200, 150));
        run("View.add(new GuiControl(Badge) { Profile = Solid; Position = \"10 10\"; Extent = \"20 20\"; });");
        shape = std::make_unique<ShapeBase>();
        connection->control = shape.get();
        return view;
    }

    // A frame of the view over a checked backdrop, so that "nothing drawn" shows.
    static std::vector<U8> frame(GameTSCtrl* view) {
        // The clip is opened to the whole screen for the backdrop and narrowed to the view's area
        // before the view draws.
        dglSetClipRect(RectI(0, 0, 640, 480));
        dglDrawRectFill(RectI(0, 0, 640, 480), ColorI(30, 30, 30, 255));
        dglDrawRectFill(RectI(100, 0, 100, 75), ColorI(90, 140, 90, 255));
        dglSetClipRect(RectI(0, 0, 200, 150));
        view->onRender(Point2I(0, 0), RectI(0, 0, 200, 150));
        return guitest::efb(200, 150);
    }

    std::unique_ptr<FakeConnection> connection;
    std::unique_ptr<ShapeBase> shape;
};

TEST_F(GameViewTest, ZoomStepsOnTheVirtualClockAndStopsAtTheTarget) {
    // Without a connection there is no control object to limit the angle, so the zoom runs on its
    // own.
    connection.reset();
    gConnection = nullptr;
    setClock(1000);
    // Takes 1000 as the time of the last update. Without this call the first step would not be
    // measured as 50 ms.
    GameUpdateCameraFov();
    run("setFov(45);");
    // 90 degrees per 500 ms: 9 degrees per 50-ms frame, 250 ms from 90 to 45.
    const struct {
        // 1300 appears twice: with the target reached, an update in which no time passes must
        // leave the angle alone.
        U32 at;
        F32 fov;
    } steps[] = {{1050, 81}, {1100, 72}, {1150, 63}, {1200, 54}, {1250, 45}, {1300, 45}, {1300, 45}};
    for (const auto& step : steps) {
        setClock(step.at);
        GameUpdateCameraFov();
        EXPECT_FLOAT_EQ(GameGetCameraFov(), step.fov) << "at " << step.at;
        EXPECT_FLOAT_EQ(gCameraFov, step.fov);
    }
    // A step that would pass the target stops on it.
    run("setFov(50);");
    // 100 ms have passed since 1300, enough for 18 degrees, but 5 are left between 45 and 50.
    setClock(1400);
    GameUpdateCameraFov();
    EXPECT_FLOAT_EQ(GameGetCameraFov(), 50.0f);
}

TEST_F(GameViewTest, ScriptSettingsAreClamped) {
    // Each row checks both values, so a command that changes the setting it should leave alone is
    // caught. Angles are held to 1..179 and speeds to 0..2000, with fractions cut off. No zoom is
    // running, so setDefaultFov(500) moves the target as well.
    const struct {
        const char* script;
        F32 target;
        S32 speed;
    } cases[] = {
        {"setFov(200);", 179, 500},
        {"setFov(0);", 1, 500},
        {"setFov(-40);", 1, 500},
        {"setZoomSpeed(0);", 90, 0},
        {"setZoomSpeed(-5);", 90, 0},
        {"setZoomSpeed(3000);", 90, 2000},
        {"setZoomSpeed(1234.9);", 90, 1234},
        // Past the whole numbers: the one number conversion holds them at the range's ends.
        {"setZoomSpeed(3000000000);", 90, 2000},
        {"setZoomSpeed(\"3000000000\");", 90, 2000},
        {"setZoomSpeed(\"1e5\");", 90, 2000},
        {"setZoomSpeed(\"-3000000000\");", 90, 0},
        {"setDefaultFov(500);", 179, 500},
        {"snapToggle();", 90, 500},
    };
    for (const auto& c : cases) {
        // Restores 90 degrees and 500 ms, the values expected wherever a row does not change them.
        GameResetCameraFov();
        EXPECT_EQ(run(c.script), "") << c.script;
        EXPECT_FLOAT_EQ(GameGetCameraTargetFov(), c.target) << c.script;
        EXPECT_EQ(GameGetZoomSpeed(), c.speed) << c.script;
    }
    // Not a number: refused, the speed kept.
    GameResetCameraFov();
    // Some message must be printed, whatever its wording.
    EXPECT_NE(run("setZoomSpeed(\"nan\");"), "");
    EXPECT_EQ(GameGetZoomSpeed(), 500);
}

TEST_F(GameViewTest, ZeroSpeedAndANonPositiveStepJump) {
    connection.reset();
    gConnection = nullptr;
    setClock(2000);
    GameUpdateCameraFov();
    // Speed 0 means no gradual zoom: one millisecond later the angle is already 30.
    run("setZoomSpeed(0); setFov(30);");
    setClock(2001);
    GameUpdateCameraFov();
    EXPECT_FLOAT_EQ(GameGetCameraFov(), 30.0f);
    run("setZoomSpeed(500); setFov(120);");
    // The clock still reads 2001. With no elapsed time and a zoom pending, the angle goes straight
    // to its target, even at speed 500.
    GameUpdateCameraFov(); // no time passed
    EXPECT_FLOAT_EQ(GameGetCameraFov(), 120.0f);
}

TEST_F(GameViewTest, DefaultFovDuringAZoomKeepsTheTarget) {
    connection.reset();
    gConnection = nullptr;
    setClock(3000);
    GameUpdateCameraFov();
    run("setFov(45);");
    setClock(3050);
    GameUpdateCameraFov();
    // Sent in mid-zoom: after 50 ms the angle is 81 on its way to 45. Only the default may change.
    run("setDefaultFov(60);");
    EXPECT_FLOAT_EQ(GameGetDefaultFov(), 60.0f);
    EXPECT_FLOAT_EQ(GameGetCameraTargetFov(), 45.0f);
    // 350 ms are worth 63 degrees, more than the 36 still to go, so the zoom ends on 45.
    setClock(3400);
    GameUpdateCameraFov();
    EXPECT_FLOAT_EQ(GameGetCameraFov(), 45.0f);
    // No zoom running: the default becomes the target too.
    run("setDefaultFov(0);");
    EXPECT_FLOAT_EQ(GameGetDefaultFov(), 1.0f);
    EXPECT_FLOAT_EQ(GameGetCameraTargetFov(), 1.0f);
}

TEST_F(GameViewTest, TheControlObjectsLimitsWinOverTheZoom) {
    connection->minFov = 60;
    setClock(4000);
    GameUpdateCameraFov();
    EXPECT_FLOAT_EQ(connection->controlFov, 90.0f);
    // Speed 0 makes the update ask for 30 in one go, so the limit is met at once and not somewhere
    // along the way.
    run("setZoomSpeed(0); setFov(30);");
    setClock(4010);
    GameUpdateCameraFov();
    // 30 is refused; the control object settles on 60, which becomes current and target.
    EXPECT_FLOAT_EQ(GameGetCameraFov(), 60.0f);
    // The target has to follow as well, or the zoom would still be heading for the refused 30.
    EXPECT_FLOAT_EQ(GameGetCameraTargetFov(), 60.0f);
    EXPECT_FLOAT_EQ(gCameraFov, 60.0f);
}

TEST_F(GameViewTest, CameraQueryFromTheConnection) {
    CameraQuery query;
    shape = std::make_unique<ShapeBase>();
    connection->control = shape.get();
    connection->controlFov = 60;
    ASSERT_TRUE(GameProcessCameraQuery(&query));
    EXPECT_EQ(query.object, shape.get());
    EXPECT_FLOAT_EQ(query.nearPlane, 0.1f);
    EXPECT_FLOAT_EQ(query.farPlane, 1000.0f); // no sky
    // The query carries radians while the connection speaks degrees: 60 becomes about 1.047.
    EXPECT_NEAR(query.fov, 60.0f * 3.14159265f / 180.0f, 1e-6f);
    EXPECT_FALSE(query.ortho);
    EXPECT_FLOAT_EQ(connection->lastDt, 0.032f);
    connection->cameraAnswers = false;
    EXPECT_FALSE(GameProcessCameraQuery(&query));
    // Hides the fake without destroying it. A missing connection must fail the query just like a
    // camera that does not answer.
    gConnection = nullptr;
    EXPECT_FALSE(GameProcessCameraQuery(&query));
}

TEST_F(GameViewTest, ScreenFilterGoldens) {
    TestWorldView* view = makeView();
    const std::vector<U8> plain = frame(view);
    EXPECT_TRUE(matchesGolden("gui/game/gameViewPlain", plain, 200, 150));
    EXPECT_EQ(view->worldDraws, 1);
    EXPECT_EQ(connection->cameraQueries, 2) << "the world's query and the filters'";

    // A full flash or white-out is expected to skip the world pass altogether, while half black
    // lets it through. Each row sets all three strengths, so no filter lingers from the row
    // before.
    const struct {
        const char* golden;
        F32 flash, whiteOut, blackOut;
        bool worldShown;
    } cases[] = {
        {"gui/game/gameViewDamageFlash2", 2.0f, 0.0f, 0.0f, false},
        {"gui/game/gameViewWhiteOut1", 0.0f, 1.0f, 0.0f, false},
        {"gui/game/gameViewBlackOutHalf", 0.0f, 0.0f, 0.5f, true},
    };
    for (const auto& c : cases) {
        connection->flash = c.flash;
        connection->whiteOut = c.whiteOut;
        connection->blackOut = c.blackOut;
        // The counter runs on over all frames, so the check uses the difference.
        const S32 draws = view->worldDraws;
        const std::vector<U8> shot = frame(view);
        EXPECT_TRUE(matchesGolden(c.golden, shot, 200, 150)) << c.golden;
        EXPECT_EQ(view->worldDraws - draws, c.worldShown ? 1 : 0) << c.golden;
    }
}

TEST_F(GameViewTest, DamageFlashBlendsEveryPixelAtTheCap) {
    TestWorldView* view = makeView();
    // What lies under the filter when the world is hidden: the backdrop alone.
    connection->flash = 2.0f;
    // The child is expected to be hidden too: the comparison below covers the badge's pixels and
    // allows for nothing but the backdrop.
    const std::vector<U8> flashed = frame(view);
    connection->flash = 0.0f;
    connection->whiteOut = 0.0f;
    gConnection = nullptr; // nothing drawn: the backdrop
    const std::vector<U8> backdrop = frame(view);
    S32 worst = 0;
    for (size_t i = 0; i < flashed.size(); i += 4) {
        // The strength of 2 is capped at this opacity of red. A backdrop value of 30 gives 0.76 *
        // 255 + 0.24 * 30 = 201 in red and about 7 in green and blue.
        const F32 a = 0.76f;
        const F32 want[3] = {a * 255.0f + (1 - a) * backdrop[i], (1 - a) * backdrop[i + 1], (1 - a) * backdrop[i + 2]};
        for (int ch = 0; ch < 3; ch++)
            worst = std::max(worst, S32(std::lround(std::abs(flashed[i + ch] - want[ch]))));
    }
    // One level of slack for rounding.
    EXPECT_LE(worst, 1);
}

TEST_F(GameViewTest, BlackOutHalfDarkensTheWorldAndChildren) {
    TestWorldView* view = makeView();
    const std::vector<U8> plain = frame(view);
    connection->blackOut = 0.5f;
    const std::vector<U8> dark = frame(view);
    S32 worst = 0;
    for (size_t i = 0; i < plain.size(); i += 4)
        for (int ch = 0; ch < 3; ch++)
            worst = std::max(worst, std::abs(S32(dark[i + ch]) - S32(std::lround(plain[i + ch] * 0.5f))));
    EXPECT_LE(worst, 1);
    // The child (white badge at 10,10) under the filter, since filters apply to children.
    EXPECT_NEAR(dark[(15 * 200 + 15) * 4], 128, 1);
    // Drawn above the filters when they do not apply to children.
    run("View.applyFilterToChildren = false;");
    const std::vector<U8> above = frame(view);
    EXPECT_EQ(above[(15 * 200 + 15) * 4], 255);
}

TEST_F(GameViewTest, WithoutConnectionNothingIsDrawn) {
    TestWorldView* view = makeView();
    gConnection = nullptr;
    // Draws the same backdrop as frame() but leaves the view out. The two must be kept alike, or
    // the comparison fails for the wrong reason.
    const std::vector<U8> before = [] {
        dglSetClipRect(RectI(0, 0, 640, 480));
        dglDrawRectFill(RectI(0, 0, 640, 480), ColorI(30, 30, 30, 255));
        dglDrawRectFill(RectI(100, 0, 100, 75), ColorI(90, 140, 90, 255));
        return guitest::efb(200, 150);
    }();
    const std::vector<U8> shot = frame(view);
    EXPECT_EQ(shot, before);
    EXPECT_EQ(view->worldDraws, 0);
    EXPECT_TRUE(matchesGolden("gui/game/gameViewNoConnection", shot, 200, 150));
}

TEST_F(GameViewTest, FiltersNeedAShapeAndConsumeTheLiquidState) {
    TestWorldView* view = makeView();
    const std::vector<U8> plain = frame(view);
    // Water: a teal quad at 0.3, then the state is cleared for the next frame.
    gameViewLiquid().cameraSubmerged = true;
    gameViewLiquid().submergedType = 2;
    const std::vector<U8> water = frame(view);
    // Green of pixel (5, 140). The water adds 0.3 * 0.6 * 255 = 45.9 to 0.7 of the plain value, so
    // a 30 would become 67.
    EXPECT_NEAR(water[(140 * 200 + 5) * 4 + 1], std::lround(0.3f * 0.6f * 255 + 0.7f * plain[(140 * 200 + 5) * 4 + 1]),
                1);
    EXPECT_FALSE(gameViewLiquid().cameraSubmerged);
    EXPECT_EQ(frame(view), plain);
    // Lava draws its effect; quicksand nothing.
    static S32 lavaDraws;
    // The counter is static so that the hook can raise it without capturing anything. A static
    // keeps its value when the test is repeated, hence the reset.
    lavaDraws = 0;
    gameViewLiquid().renderUnderLava = [] { lavaDraws++; };
    // Types 4 and 6 must call the effect and 7 must not, which makes two calls. The submerged flag
    // is set again in each pass because a frame clears it.
    for (U32 type : {4u, 6u, 7u}) {
        gameViewLiquid().cameraSubmerged = true;
        gameViewLiquid().submergedType = type;
        const std::vector<U8> shot = frame(view);
        if (type == 7) {
            EXPECT_EQ(shot, plain);
        }
    }
    EXPECT_EQ(lavaDraws, 2);
    // A control object that is not a shape: no filters, and the liquid state stays.
    connection->control = nullptr;
    // A flash of 0.5 would tint the picture if the filters ran, so a frame equal to the plain one
    // proves that they were skipped while the world was still drawn.
    connection->flash = 0.5f;
    gameViewLiquid().cameraSubmerged = true;
    gameViewLiquid().submergedType = 0;
    EXPECT_EQ(frame(view), plain);
    EXPECT_TRUE(gameViewLiquid().cameraSubmerged);
}

namespace {
// Parent that counts the moves its children pass up. It does not call the base method, so a move
// ends here.
class MoveCountingPane : public GuiControl {
public:
    S32 moves = 0;
    void onMouseMove(const GuiEvent&) override { moves++; }
};
} // namespace

TEST_F(GameViewTest, PointerMovesStopAtTheView) {
    makeCanvas();
    MoveCountingPane* pane = new MoveCountingPane;
    ASSERT_TRUE(pane->registerObject("Pane"));
    run("new GuiControlProfile(GuiDefaultProfile);"
        "Pane.add(new GameTSCtrl(Game) { extent = \"100 100\"; });"
        "Pane.add(new GuiControl(Other) { position = \"100 0\"; extent = \"100 100\"; });"
        "Canvas.setContent(Pane);");
    GuiEvent event;
    event.mousePoint = Point2I(50, 50);
    // The plain sibling goes first to prove that the counting works; otherwise the unchanged count
    // after the view's move would mean nothing.
    find<GuiControl>("Other")->onMouseMove(event);
    EXPECT_EQ(pane->moves, 1) << "a plain control passes the move up";
    find<GuiControl>("Game")->onMouseMove(event);
    EXPECT_EQ(pane->moves, 1);
    run("Canvas.delete();");
}
