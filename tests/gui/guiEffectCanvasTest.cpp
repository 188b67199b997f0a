// The effect canvas (window-size tracking, the warp pass started by a capture, its tick limit)
// and the vector-field control's spiral.
#include "guiTestSupport.h"

#include "gui/guiEffectCanvas.h"
#include "math/mConstants.h"

#include <cmath>

class GuiEffectCanvasTest : public GuiRenderTest {
protected:
    void SetUp() override {
        GuiRenderTest::SetUp();
        run("new GuiControlProfile(GuiDefaultProfile) { modal = true; };");
    }
    static GuiEffectCanvas* effect() { return dynamic_cast<GuiEffectCanvas*>(Canvas); }
};

TEST_F(GuiEffectCanvasTest, CreatedOnceASecondIsRefusedWithAnError) {
    EXPECT_EQ(run("echo(createEffectCanvas(\"Warp\"));"), "1\n");
    ASSERT_NE(effect(), nullptr);
    EXPECT_EQ(run("echo(createEffectCanvas(\"Again\"));"),
              "createEffectCanvas: canvas has already been instantiated\n0\n");
    EXPECT_EQ(run("echo(createCanvas(\"Plain\"));"), "CreateCanvas: canvas has already been instantiated\n0\n");
}

TEST_F(GuiEffectCanvasTest, WindowSizeChangesRetargetTheTextureOnce) {
    run("createEffectCanvas(\"Warp\"); Canvas.setContent(new GuiControl());");
    GuiEffectCanvas* c = effect();
    ASSERT_NE(c, nullptr);
    c->renderFrame(false, false);
    EXPECT_EQ(c->resizeCount(), 0u); // 640 x 480 both: nothing to do
    EXPECT_EQ(c->texture().getUpdateRect(), RectI());
    guitest::fake().window.set(800, 600);
    c->renderFrame(false, false);
    c->renderFrame(false, false);
    EXPECT_EQ(c->resizeCount(), 1u);
    // Kept in window coordinates, counted from the bottom of the 480-line screen: the part of the
    // 800 x 600 window that the 640 x 480 frame holds, as a copy cannot come from beyond it.
    EXPECT_EQ(c->texture().getUpdateRect(), RectI(0, 0, 640, 480));
    guitest::fake().window.set(640, 480);
}

TEST_F(GuiEffectCanvasTest, CapturedWarpRunsFor101Ticks) {
    run("createEffectCanvas(\"Warp\"); Canvas.setContent(new GuiControl());");
    GuiEffectCanvas* c = effect();
    ASSERT_NE(c, nullptr);
    c->processTick();
    EXPECT_EQ(c->tickCount(), 0u); // inactive: no ticks counted
    c->requestCapture();
    c->renderFrame(false, false);
    EXPECT_TRUE(c->isEffectActive());
    for (int i = 0; i < 101; i++)
        c->processTick();
    c->renderFrame(false, false); // the warp pass with a recapture
    EXPECT_TRUE(c->isEffectActive());
    c->processTick();
    EXPECT_FALSE(c->isEffectActive());
    run("Canvas.setContent(new GuiControl());");
    EXPECT_EQ(c->tickCount(), 0u);
}

TEST_F(GuiEffectCanvasTest, SpiralTurnsGrowWithTheDistanceFromTheCentre) {
    const Point2I res(16, 21);
    EXPECT_NEAR(GuiVectorFieldCtrl::spiralAngle(8, 10, res), M_PI_F / 128.0f, 1e-6);
    EXPECT_NEAR(GuiVectorFieldCtrl::spiralAngle(0, 0, res), 0.648f, 0.001f);
    Point2F tc(1.0f, 0.5f);
    GuiVectorFieldCtrl::spiral(8, 10, res, 1.0f, 1.0f, &tc);
    EXPECT_NEAR(tc.x, 0.5f + 0.5f * std::cos(M_PI_F / 128.0f), 1e-6);
    EXPECT_NEAR(tc.y, 0.5f + 0.5f * std::sin(M_PI_F / 128.0f), 1e-6);
    run("new GuiVectorFieldCtrl(Field) { Extent = \"100 80\"; };"
        "Field.resize(10, 20, 120, 90); Field.setProcessTicks(1);");
    GuiVectorFieldCtrl* f = find<GuiVectorFieldCtrl>("Field");
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->field(), nullptr);
    EXPECT_EQ(f->field()->getResolution(), res);
    EXPECT_EQ(f->texture().getUpdateRect(), RectI(10, 480 - 20 - 90, 120, 90));
    run("Field.delete();");
}
