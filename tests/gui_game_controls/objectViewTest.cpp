// The object view's camera against an injected virtual clock and a stand-in shape layer: the
// orbit follows the shape's bounds within its limits, the view turns at 0.5 rad/s, and the
// mouse changes nothing.
#include "gameControlTestSupport.h"

#include "gui/game/guiObjectView.h"

#include <map>
#include <string>

namespace {

struct FakeShapes {
    std::map<std::string, F32> radii; // model path -> radius; centred at (0, 0, 1)
    std::vector<std::string> materials;
    std::vector<std::string> textures; // what each material got
    // Goes up with each instance call and down with each destroy, as locks does with load and
    // release, so both must be back at 0 once the view is gone.
    int instances = 0;
    int locks = 0;
};
FakeShapes gFake;

// The lambdas capture nothing, so their state has to live in gFake. A resource handle is the
// address of a radius inside the map; map nodes don't move, so it stays valid until radii is
// replaced, which SetUp does before the view exists.
GuiObjectViewShapes fakeShapes() {
    GuiObjectViewShapes s;
    s.load = [](const char* path) -> void* {
        auto it = gFake.radii.find(path);
        if (it == gFake.radii.end())
            return nullptr;
        // Counted only for a path that was found: a failed load hands out nothing to release.
        gFake.locks++;
        return &it->second;
    };
    s.release = [](void*) { gFake.locks--; };
    s.bounds = [](void* resource, Point3F* centre, F32* radius) {
        centre->set(0.0f, 0.0f, 1.0f);
        *radius = *static_cast<F32*>(resource);
    };
    s.instance = [](void* resource) -> void* {
        gFake.instances++;
        // One empty entry per material: "" then means that no texture was set, while "(none)"
        // means that an empty handle was.
        gFake.textures.assign(gFake.materials.size(), "");
        return resource;
    };
    s.destroy = [](void*) { gFake.instances--; };
    s.materialCount = [](void*) { return U32(gFake.materials.size()); };
    s.materialName = [](void*, U32 i) { return gFake.materials[i].c_str(); };
    s.setMaterialTexture = [](void*, U32 i, const TextureHandle& t) {
        gFake.textures[i] = t ? t.getName() : "(none)";
    };
    return s;
}

} // namespace

class ObjectViewTest : public GameControlTest {
protected:
    // The fake is filled and installed before the script creates the view. The clock starts at
    // 5000, so a test's first frame(5000) adds no turning time.
    void SetUp() override {
        GameControlTest::SetUp();
        gFake = FakeShapes();
        gFake.radii = {{"shapes/pawn.dts", 2.0f}, {"shapes/huge.dts", 80.0f}};
        GuiObjectView::setShapes(fakeShapes());
        guitest::fake().virtualMs = 5000;
        run(R"(new GuiControl(Root) { extent = "640 480";
                   new GuiObjectView(View) { position = "0 0"; extent = "200 200"; };
               };
               Canvas.setContent(Root);)");
        view = find<GuiObjectView>("View");
        ASSERT_NE(view, nullptr);
    }
    // The view has to go first, since deleting it is what returns the instance and the lock
    // counted here. The callbacks are taken out only after that.
    void TearDown() override {
        run("View.delete();");
        EXPECT_EQ(gFake.instances, 0);
        EXPECT_EQ(gFake.locks, 0);
        GuiObjectView::setShapes({});
        GameControlTest::TearDown();
    }
    // Runs the camera step the way a drawn frame does, at virtual time ms.
    void frame(U32 ms) {
        guitest::fake().virtualMs = ms;
        CameraQuery q;
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_TRUE(view->processCameraQuery(&q));
        view->renderWorld(RectI(0, 0, 200, 200));
    }
    // Measured between the two points, so it checks where the camera really went and not just the
    // distance the view reports.
    F32 cameraDistance() const { return (view->getCameraPos() - view->getOrbitPos()).len(); }
    GuiObjectView* view = nullptr;
};

TEST_F(ObjectViewTest, OrbitFollowsTheShapeWithinItsLimits) {
    run(R"(View.setModel("shapes/pawn.dts", "dark");)");
    ASSERT_TRUE(view->hasModel());
    EXPECT_FLOAT_EQ(view->getOrbitDistance(), 3.7f);
    frame(5000);
    EXPECT_NEAR(cameraDistance(), 3.7f, 1e-4f);
    EXPECT_EQ(view->getOrbitPos(), Point3F(0.0f, 0.0f, 1.0f));
    struct Case {
        const char* ask;
        F32 distance;
    };
    // Low requests end at 2, the pawn's radius, and high ones at 50; 10 lies between and is kept
    // as asked.
    const Case cases[] = {{"1", 2.0f}, {"-5", 2.0f}, {"10", 10.0f}, {"100", 50.0f}, {"50", 50.0f}};
    for (const Case& c : cases) {
        run(std::string("View.setOrbitDistance(") + c.ask + ");");
        frame(5000);
        EXPECT_FLOAT_EQ(view->getOrbitDistance(), c.distance) << c.ask;
        EXPECT_NEAR(cameraDistance(), c.distance, 1e-3f) << c.ask;
    }
    // A shape whose radius is above 50 is seen from 50 whatever is asked.
    run(R"(View.setModel("shapes/huge.dts", ""); View.setOrbitDistance(90);)");
    frame(5000);
    EXPECT_FLOAT_EQ(view->getOrbitDistance(), 50.0f);
}

TEST_F(ObjectViewTest, TurnsHalfARadianPerSecondUntilStopped) {
    run(R"(View.setModel("shapes/pawn.dts", "");)");
    frame(5000);
    EXPECT_FLOAT_EQ(view->getAngle(), 0.0f);
    frame(5100);
    // 100 ms at 0.5 rad/s is 0.05 rad, and the angle runs negative; 300 ms after the start it is
    // -0.15.
    EXPECT_NEAR(view->getAngle(), -0.05f, 1e-6f);
    frame(5300);
    EXPECT_NEAR(view->getAngle(), -0.15f, 1e-6f);
    run("View.resetAndStopRotate();");
    frame(9000);
    EXPECT_FLOAT_EQ(view->getAngle(), 0.0f);
    // Time spent stopped is not caught up: the next frame turns by the 100 ms since frame 9000.
    // Counted from the last turning frame at 5300 it would be 3.8 s, or -1.9 rad.
    run("View.autoRotate(); View.resetAngle();");
    frame(9100);
    EXPECT_NEAR(view->getAngle(), -0.05f, 1e-6f);
}

TEST_F(ObjectViewTest, MouseChangesNothing) {
    // With the rotation stopped and the clock held at 5000, only the mouse could move the camera,
    // so the positions can be compared exactly.
    run(R"(View.setModel("shapes/pawn.dts", ""); View.resetAndStopRotate();)");
    frame(5000);
    const Point3F before = view->getCameraPos();
    moveTo(100, 100);
    click(100, 100);
    GuiEvent event;
    event.mousePoint.set(150, 120);
    view->onMouseDragged(event);
    view->onRightMouseDown(event);
    view->onRightMouseDragged(event);
    view->onRightMouseUp(event);
    frame(5000);
    EXPECT_EQ(view->getCameraPos(), before);
    EXPECT_FLOAT_EQ(view->getOrbitDistance(), 3.7f);
}

TEST_F(ObjectViewTest, SkinReplacesBaseTexturesAndFallsBack) {
    TextureHandle heldDark(TextureManager::registerTexture("dark.wood", gametest::framedBitmap(4, 4, ColorI(1, 2, 3), ColorI()),
                                                           HeldTexture, false));
    TextureHandle heldBase(TextureManager::registerTexture("base.stone", gametest::framedBitmap(4, 4, ColorI(1, 2, 3), ColorI()),
                                                           HeldTexture, false));
    // Set before setModel, because the instance callback sizes textures from this list.
    gFake.materials = {"base.wood", "base.stone", "felt"};
    run(R"(View.setModel("shapes/pawn.dts", "dark");)");
    ASSERT_EQ(gFake.textures.size(), 3u);
    EXPECT_EQ(gFake.textures[0], "dark.wood");
    EXPECT_EQ(gFake.textures[1], "base.stone"); // no dark.stone: the shape's own
    EXPECT_EQ(gFake.textures[2], "");           // no "base.": untouched

    struct Case {
        const char* material;
        const char* skin;
        const char* name; // null: not reskinned
    };
    // The skin replaces "base" wherever "base." occurs, even inside a word, and keeps the text on
    // both sides. A name that ends right after "base." is refused, like one without it.
    const Case cases[] = {{"base.wood.png", "dark", "dark.wood.png"},
                          {"pieces/base.wood", "red", "pieces/red.wood"},
                          {"base.", "x", nullptr},
                          {"wood", "x", nullptr},
                          {"mybase.wood", "x", "myx.wood"}};
    for (const Case& c : cases) {
        char out[64] = {};
        const bool ok = GuiObjectView::skinTextureName(c.material, c.skin, out, sizeof(out));
        EXPECT_EQ(ok, c.name != nullptr) << c.material;
        if (c.name) {
            EXPECT_STREQ(out, c.name);
        }
    }
}

TEST_F(ObjectViewTest, SleepDropsTheModelAndAMissingModelShowsNothing) {
    run(R"(View.setModel("shapes/missing.dts", "");)");
    EXPECT_FALSE(view->hasModel());
    run(R"(View.setModel("shapes/pawn.dts", ""); Root.remove(View);)");
    EXPECT_FALSE(view->hasModel());
    run("Root.add(View);");
    // Back under Root the view has no pawn distance of 3.7 left; it reports 15.
    EXPECT_FLOAT_EQ(view->getOrbitDistance(), 15.0f);
}
