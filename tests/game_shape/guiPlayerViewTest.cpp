// The player view: re-skinning ("base.body" -> "red.body" where that texture exists), the weapon
// chosen by the model name and held at the model's mount node, the camera's orbit limits under
// pointer drags, and the sequence choice.
#include "shapeTestSupport.h"

#include "glTestSupport.h"
#include "textureStartUp.h"

#include "game/view/guiPlayerView.h"
#include "gfx/gBitmap.h"
#include "gfx/gTexManagerGL.h"
#include "ts/tsMaterialList.h"
#include "ts/tsShapeInstance.h"

#include <string>

using namespace shapetest;

namespace {

class PlayerViewTest : public ShapeTest {
protected:
    void SetUp() override {
        ShapeTest::SetUp();
        gltest::startTextures(true);
        GBitmap::registerResourceTypes();
        view = new GuiPlayerView;
    }
    void TearDown() override {
        delete view;
        ShapeTest::TearDown();
        gltest::stopTextures();
    }
    static U32 glNameOf(const char* texture) {
        return TextureHandle(TextureManager::loadTexture(texture, HeldTexture, false)).getGLName();
    }
    U32 modelTexture(U32 material) const { return view->getModel()->getMaterialList()->getTexture(material); }
    static GuiEvent at(S32 x, S32 y) {
        GuiEvent e;
        e.mousePoint.set(x, y);
        return e;
    }
    GuiPlayerView* view = nullptr;
};

} // namespace

TEST_F(PlayerViewTest, SkinReplacesBaseWhereTheTextureExists) {
    ASSERT_NE(glNameOf("red.body"), 0u);
    ASSERT_NE(glNameOf("base.body"), 0u);
    const struct {
        const char* skin;
        const char* texture;
    } cases[] = {
        {"red", "red.body"},   // red.body exists
        {"blue", "base.body"}, // blue.body does not: the material's own texture
        {"", "base.body"},     // ".body" does not either
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skin);
        view->setPlayerModel("sbody.dts", c.skin);
        ASSERT_NE(view->getModel(), nullptr);
        EXPECT_EQ(modelTexture(0), glNameOf(c.texture));
        // The shape's own list is never changed: the instance has a list of its own.
        EXPECT_TRUE(view->getModel()->ownMaterialList());
    }
}

// Material names of 200 characters or more are reported and skipped; a re-skinned name that
// would not fit its buffer is not tried and the material keeps its own texture.
TEST_F(PlayerViewTest, DecidedDeviationOverlongMaterialAndSkinNamesAreSkipped) {
    view->setPlayerModel("longnames.dts", std::string(60, 's').c_str());
    ASSERT_NE(view->getModel(), nullptr);
    EXPECT_TRUE(logHas("GuiPlayerView::setPlayerModel - Skin name exceeds maximum length!"));
    EXPECT_EQ(modelTexture(0), 0u);
    // 150 + 60 + 1 + 4 characters would not fit; the name as it stands has no texture either.
    EXPECT_EQ(modelTexture(1), 0u);
}

TEST_F(PlayerViewTest, WeaponChoiceByTheModelArgument) {
    const struct {
        const char* shape;
        const char* weapon;
    } cases[] = {
        {"heavy_male", "shapes/weapon_mortar.dts"},
        {"vorthak_heavy", "shapes/weapon_mortar.dts"},
        {"heavy_female", "shapes/weapon_mortar.dts"},
        {"medium_male", "shapes/weapon_plasma.dts"},
        {"vorthak_medium", "shapes/weapon_plasma.dts"},
        {"medium_female", "shapes/weapon_plasma.dts"},
        // The same model given as a path with a folder and an extension.
        {"shapes/heavy_male.dts", "shapes/weapon_disc.dts"},
        {"Heavy_Male", "shapes/weapon_disc.dts"},
        {"", "shapes/weapon_disc.dts"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(GuiPlayerView::weaponFor(c.shape), c.weapon) << c.shape;
}

// The weapon hangs at the model's "mount0" by its own "mountPoint": mount0 is at (0.5, 0, 1) and
// the weapon's mount point at (0, -0.4, 0.1), so the weapon's origin lands at (0.5, 0.4, 0.9).
TEST_F(PlayerViewTest, WeaponIsHeldAtTheMountNode) {
    view->setPlayerModel("sbody.dts", "red");
    ASSERT_NE(view->getWeapon(), nullptr);
    view->getModel()->animate();
    view->getWeapon()->animate();
    MatrixF placement;
    ASSERT_TRUE(view->getWeaponTransform(&placement));
    const Point3F p = placement.getPosition();
    EXPECT_NEAR(p.x, 0.5f, 1e-5f);
    EXPECT_NEAR(p.y, 0.4f, 1e-5f);
    EXPECT_NEAR(p.z, 0.9f, 1e-5f);

    // A model without "mount0" shows without its weapon placed.
    view->setPlayerModel("scap.dts", "red");
    ASSERT_NE(view->getModel(), nullptr);
    EXPECT_FALSE(view->getWeaponTransform(&placement));
    view->renderWorld(RectI(0, 0, 64, 64));

    // A model that does not load leaves the view empty; drawing it draws nothing.
    view->setPlayerModel("missing.dts", "red");
    EXPECT_EQ(view->getModel(), nullptr);
    EXPECT_EQ(view->getWeapon(), nullptr);
    view->renderWorld(RectI(0, 0, 64, 64));
}

// A 100-pixel drag down with the secondary button adds 1 to the orbit distance; the next camera
// query caps it at 5. The primary button turns the view only on an awake control.
TEST_F(PlayerViewTest, DragsZoomAndTurn) {
    view->setPlayerModel("sbody.dts", "red");
    CameraQuery query;
    ASSERT_TRUE(view->processCameraQuery(&query));
    const F32 start = view->getOrbitDist(); // the model's radius, the nearest the camera may come
    EXPECT_GT(start, 0.0f);
    EXPECT_FLOAT_EQ(query.nearPlane, 0.1f);
    EXPECT_FLOAT_EQ(query.farPlane, 2100.0f);
    EXPECT_FLOAT_EQ(query.fov, 0.8975714f);

    view->onRightMouseDown(at(100, 100));
    EXPECT_EQ(view->getMouseState(), GuiPlayerView::Zooming);
    view->onRightMouseDragged(at(140, 200));
    EXPECT_FLOAT_EQ(view->getOrbitDist(), start + 1.0f);
    view->processCameraQuery(&query);
    EXPECT_FLOAT_EQ(view->getOrbitDist(), start + 1.0f);
    // The camera stands that far from the model's centre.
    TSShape* shape = view->getModel()->getShape();
    EXPECT_NEAR((query.cameraMatrix.getPosition() - shape->center).len(), start + 1.0f, 1e-4f);

    view->onRightMouseDragged(at(140, 600));
    view->processCameraQuery(&query);
    EXPECT_FLOAT_EQ(view->getOrbitDist(), 5.0f);
    view->onRightMouseUp(at(140, 600));
    EXPECT_EQ(view->getMouseState(), GuiPlayerView::Idle);
    // A drag after the release changes nothing.
    view->onRightMouseDragged(at(140, 100));
    EXPECT_FLOAT_EQ(view->getOrbitDist(), 5.0f);

    // Not awake: the primary button does not start turning.
    const Point3F rot = view->getCameraRot();
    view->onMouseDown(at(0, 0));
    EXPECT_EQ(view->getMouseState(), GuiPlayerView::Idle);
    view->onMouseDragged(at(50, 50));
    EXPECT_EQ(view->getCameraRot(), rot);
}

TEST_F(PlayerViewTest, SequenceChoiceAcceptsZeroToSix) {
    const struct { S32 set, expect; } cases[] = {{3, 3}, {7, 3}, {-1, 3}, {6, 6}, {0, 0}, {S32(0x80000000), 0}};
    for (const auto& c : cases) {
        view->setPlayerSeq(c.set);
        EXPECT_EQ(view->getAnimationSeq(), c.expect) << c.set;
    }
}
