// Shape objects on screen: the render images a shape offers a frame (own shape and mounted
// images, opaque and translucent), the screen error around the controlled object, and pictures
// of a generated shape plain, faded, cloaked, with its shadow and with a shape mounted on it,
// drawn through a scene graph by the software graphics processor.
#include "shapeTestSupport.h"

#include "../ts/chessScene.h"
#include "../ts/shapeRenderStartUp.h"
#include "GoldenImage.h"
#include "glTestSupport.h"

#include "game/connection/gameConnection.h"
#include "gfx/dgl.h"
#include "gfx/gTexManagerGL.h"
#include "gfx/zuvEd.h"
#include "scene/container.h"
#include "scene/sceneGraph.h"
#include "scene/sceneRoot.h"
#include "scene/sceneState.h"
#include "sim/sim.h"
#include "ts/detailManager.h"
#include "ts/tsMaterialList.h"
#include "ts/tsMesh.h"
#include "ts/tsShapeInstance.h"

#include <memory>
#include <string>
#include <vector>

using namespace shapetest;

namespace {

constexpr U32 kWidth = 320, kHeight = 240;

U32 shapeTexture(const char* name, U32, bool);

// A client-side shape made by hand (as a ghost would be), which records the images it is asked to
// draw and may carry image shapes in its slots.
class RenderShape : public ShapeBase {
    typedef ShapeBase Parent;

public:
    struct Drawn {
        bool translucent;
        S32 sortType;
        bool mountedImage;
    };

    static RenderShape* make(ShapeBaseData* data, const Point3F& at) {
        auto* s = new RenderShape;
        s->mNetFlags |= IsGhost;
        s->setDataBlock(data);
        MatrixF m(true);
        m.setPosition(at);
        s->setTransform(m);
        if (!s->registerObject()) {
            delete s;
            return nullptr;
        }
        s->onNewDataBlock(data);
        // The shared shape may keep texture names of an earlier test's graphics: the instance's
        // own list gets this test's.
        if (TSMaterialList* list = s->getShapeInstance() ? s->getShapeInstance()->getMaterialList() : nullptr)
            for (U32 i = 0; i < list->getMaterialCount(); ++i)
                list->setTexture(i, shapeTexture(list->getMaterialName(i), 0, false));
        s->setTransform(m);
        s->setRenderTransform(m);
        return s;
    }

    void renderObject(SceneState* state, SceneRenderImage* image) override {
        drawn.push_back(
            {image->isTranslucent, image->sortType, dynamic_cast<ShapeImageRenderImage*>(image) != nullptr});
        Parent::renderObject(state, image);
    }
    bool getImageRenderInfo(U32 slot, ImageRenderInfo* info) override {
        screenErrorSeen.push_back(TSShapeInstance::smScreenError);
        if (slot != 0 || !image)
            return false;
        info->instance = image;
        info->cloakable = true;
        getRenderMountTransform(1, &info->imageTransform);
        info->mountTransform = info->muzzleTransform = info->imageTransform;
        return true;
    }

    void setFade(F32 f) { mFadeVal = f; }
    void setCloak(F32 level, const TextureHandle& texture) {
        mCloakLevel = level;
        mCloakTexture = texture;
    }
    void setState(DamageState s) { mDamageState = s; }

    std::vector<Drawn> drawn;
    std::vector<F32> screenErrorSeen;
    TSShapeInstance* image = nullptr;
};

// The lighting kit's stand-in for object shadows: records each call and lays a dark patch on the
// ground under the shape, offset away from the light.
struct ShadowDouble : ShapeBaseServices {
    struct Call {
        F32 dist, fog, simple, cutoff;
        S32 node;
        bool canMove, canAnimate;
    };
    std::vector<Call> calls;
    void renderShadow(ShapeBase* shape, TSShapeInstance*, F32 dist, F32 fog, F32 simple, F32 cutoff, S32 node,
                      bool canMove, bool canAnimate) override {
        calls.push_back({dist, fog, simple, cutoff, node, canMove, canAnimate});
        const Box3F& box = shape->getRenderWorldBox();
        zuvedDisable(GL_TEXTURE_2D);
        zuvedDisable(GL_LIGHTING);
        zuvedEnable(GL_BLEND);
        zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        zuvedColor4f(0, 0, 0, 0.5f);
        zuvedBegin(GL_QUADS);
        zuvedVertex3f(box.min.x - 0.2f, box.min.y + 0.3f, 0.01f);
        zuvedVertex3f(box.max.x - 0.2f, box.min.y + 0.3f, 0.01f);
        zuvedVertex3f(box.max.x - 0.2f, box.max.y + 0.9f, 0.01f);
        zuvedVertex3f(box.min.x - 0.2f, box.max.y + 0.9f, 0.01f);
        zuvedEnd();
        zuvedDisable(GL_BLEND);
    }
};

// Flat textures by material name: the body in an orange check, the cap in blue, anything else grey.
U32 shapeTexture(const char* name, U32, bool) {
    std::string n(name);
    U8 a[3] = {160, 160, 160}, b[3] = {130, 130, 130};
    if (n.find("body") != std::string::npos)
        a[0] = 230, a[1] = 140, a[2] = 40, b[0] = 200, b[1] = 110, b[2] = 30;
    else if (n.find("cap") != std::string::npos)
        a[0] = 60, a[1] = 110, a[2] = 230, b[0] = 40, b[1] = 80, b[2] = 190;
    return chessScene::checkerTexture(a, b);
}

class ShapeRenderTest : public ShapeTest {
protected:
    void SetUp() override {
        ShapeTest::SetUp();
        rendering.start();
        TSMaterialList::smTextureHooks.load = shapeTexture;
        graph = std::make_unique<SceneGraph>(true);
        graph->setVisibleDistance(100.0f);
        graph->setFogDistance(50.0f);
        graph->addObjectToScene(&root);
        ShapeBaseServices::set(&shadows);
        body = makeData("RBody", "shapeFile = \"sbody.dts\";", false);
        cap = makeData("RCap", "shapeFile = \"scap.dts\";", false);
        ASSERT_NE(body, nullptr) << preloadError;
        ASSERT_NE(cap, nullptr) << preloadError;
    }
    void TearDown() override {
        for (RenderShape* s : shapes) {
            graph->removeObjectFromScene(s);
            gClientContainer.removeObject(s);
        }
        graph->removeObjectFromScene(&root);
        graph.reset();
        imageInstance.reset();
        ShapeTest::TearDown();
        rendering.stop();
    }

    RenderShape* add(ShapeBaseData* data, const Point3F& at) {
        RenderShape* s = RenderShape::make(data, at);
        EXPECT_NE(s, nullptr);
        if (!s)
            return nullptr;
        Sim::getRootGroup()->addObject(s);
        gClientContainer.addObject(s);
        graph->addObjectToScene(s);
        shapes.push_back(s);
        return s;
    }
    // The cap on the body's mount node 0, placed where the node is.
    void mount(RenderShape* on, RenderShape* rider) {
        on->mountObject(rider, 0);
        MatrixF m;
        on->getRenderMountTransform(0, &m);
        rider->setTransform(m);
        rider->setRenderTransform(m);
    }
    // One frame from a camera looking at the body from the front, a little above.
    void frame(const Point3F& eye = Point3F(2.0f, -4.5f, 2.6f), const Point3F& target = Point3F(0, 0, 0.9f)) {
        const MatrixF view = chessScene::camera(eye, target, kWidth, kHeight);
        dglLoadMatrix(&view);
        for (RenderShape* s : shapes) {
            s->drawn.clear();
            s->screenErrorSeen.clear();
        }
        graph->renderScene(0xFFFFFFFF);
        TSShapeInstance::resetRenderState();
    }
    std::vector<U8> picture() { return gltest::shown(kWidth, kHeight); }

    static U32 count(const RenderShape* s, bool translucent, bool image) {
        U32 n = 0;
        for (const RenderShape::Drawn& d : s->drawn)
            if (d.translucent == translucent && d.mountedImage == image) {
                EXPECT_EQ(d.sortType, translucent ? SceneRenderImage::SortPoint : SceneRenderImage::SortNormal);
                ++n;
            }
        return n;
    }

    chessScene::ShapeRendering rendering;
    std::unique_ptr<SceneGraph> graph;
    SceneRoot root;
    ShadowDouble shadows;
    ShapeBaseData* body = nullptr;
    ShapeBaseData* cap = nullptr;
    std::vector<RenderShape*> shapes;
    std::unique_ptr<TSShapeInstance> imageInstance;
};

} // namespace

// Which render images a shape offers, by its state: own shape and one image slot, opaque and
// translucent. An unmounted shape always offers a translucent image (its shadow's pass).
TEST_F(ShapeRenderTest, RenderImageCounts) {
    struct Case {
        const char* name;
        bool mounted, withImage;
        F32 fade, cloak;
        ShapeBase::DamageState state;
        bool renderWhenDestroyed;
        U32 opaque, translucent, imageOpaque, imageTranslucent;
    };
    const Case cases[] = {
        {"unmounted opaque", false, false, 1, 0, ShapeBase::Enabled, true, 1, 1, 0, 0},
        {"mounted opaque", true, false, 1, 0, ShapeBase::Enabled, true, 1, 0, 0, 0},
        {"faded 0.5", false, false, 0.5f, 0, ShapeBase::Enabled, true, 0, 1, 0, 0},
        {"cloaked", false, false, 1, 0.5f, ShapeBase::Enabled, true, 0, 1, 0, 0},
        {"mounted and faded", true, false, 0.5f, 0, ShapeBase::Enabled, true, 0, 1, 0, 0},
        {"unmounted with an image", false, true, 1, 0, ShapeBase::Enabled, true, 1, 1, 1, 1},
        {"mounted with an image", true, true, 1, 0, ShapeBase::Enabled, true, 1, 0, 1, 0},
        {"cloaked with an image", false, true, 1, 1, ShapeBase::Enabled, true, 0, 1, 0, 1},
        {"destroyed, drawn when destroyed", false, false, 1, 0, ShapeBase::Destroyed, true, 1, 1, 0, 0},
        {"destroyed, not drawn when destroyed", false, true, 1, 0, ShapeBase::Destroyed, false, 0, 0, 0, 0},
        {"disabled, not drawn when destroyed", false, false, 1, 0, ShapeBase::Disabled, false, 1, 1, 0, 0},
    };
    imageInstance = std::make_unique<TSShapeInstance>(cap->shape, true);
    RenderShape* carrier = add(body, Point3F(0, 0, 0));
    ASSERT_NE(carrier, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        body->renderWhenDestroyed = c.renderWhenDestroyed;
        RenderShape* s = add(body, Point3F(0, 0, 0));
        ASSERT_NE(s, nullptr);
        if (c.mounted)
            mount(carrier, s);
        s->setFade(c.fade);
        s->setCloak(c.cloak, TextureHandle());
        s->setState(c.state);
        s->image = c.withImage ? imageInstance.get() : nullptr;
        frame();
        EXPECT_EQ(count(s, false, false), c.opaque);
        EXPECT_EQ(count(s, true, false), c.translucent);
        EXPECT_EQ(count(s, false, true), c.imageOpaque);
        EXPECT_EQ(count(s, true, true), c.imageTranslucent);
        // Each frame stamps the frame counter on what it prepared.
        EXPECT_EQ(s->getLastRenderFrame(), ShapeBase::sLastRenderFrame);
        graph->removeObjectFromScene(s);
        gClientContainer.removeObject(s);
        shapes.pop_back();
        s->deleteObject();
    }
    body->renderWhenDestroyed = true;
}

// Deep in fog nothing is offered, except for the object the client controls.
// On a carrier scaled by 2 the render mount transform carries the scale in its axes, so what
// rides there is drawn at the carrier's size; the mount transform itself keeps unit axes.
TEST_F(ShapeRenderTest, TheRenderMountTransformOfAScaledCarrierIsScaled) {
    RenderShape* carrier = add(body, Point3F(0, 0, 0));
    ASSERT_NE(carrier, nullptr);
    carrier->setScale(Point3F(2, 3, 4));
    MatrixF drawn, placed;
    carrier->getRenderMountTransform(0, &drawn);
    carrier->getMountTransform(0, &placed);
    const F32 want[3] = {2, 3, 4};
    for (U32 c = 0; c < 3; ++c) {
        Point3F axis;
        drawn.getColumn(S32(c), &axis);
        EXPECT_NEAR(axis.len(), want[c], 1e-4f) << c;
        placed.getColumn(S32(c), &axis);
        EXPECT_NEAR(axis.len(), 1.0f, 1e-4f) << c;
    }
    EXPECT_NEAR((drawn.getPosition() - placed.getPosition()).len(), 0.0f, 1e-4f);
}

TEST_F(ShapeRenderTest, FogHidesAllButTheControlledObject) {
    RenderShape* s = add(body, Point3F(0, 70, 0));
    ASSERT_NE(s, nullptr);
    // 99.5 units away, where the haze is above 0.99 but the far plane still holds it.
    const Point3F eye(0, 70 - 99.5f, 1), target(0, 70, 1);
    graph->setFogDistance(10.0f);
    frame(eye, target);
    EXPECT_TRUE(s->drawn.empty());

    auto* con = new GameConnection;
    ASSERT_TRUE(con->registerObject());
    con->setIsConnectionToServer();
    NetConnection::setConnectionToServer(con);
    con->setControlObject(s);
    frame(eye, target);
    EXPECT_EQ(count(s, false, false), 1u);
    EXPECT_EQ(count(s, true, false), 1u);
    con->setControlObject(nullptr);
    NetConnection::setConnectionToServer(nullptr);
    con->deleteObject();
}

// The controlled object and the object it rides are prepared at the finest screen error; the
// previous value is back afterwards, also when the object turns out not to be drawn.
TEST_F(ShapeRenderTest, ScreenErrorIsRestoredAroundTheControlledObject) {
    RenderShape* carrier = add(body, Point3F(0, 0, 0));
    RenderShape* rider = add(cap, Point3F(0, 0, 0));
    RenderShape* other = add(body, Point3F(1.5f, 0, 0));
    ASSERT_TRUE(carrier && rider && other);
    mount(carrier, rider);
    auto* con = new GameConnection;
    ASSERT_TRUE(con->registerObject());
    con->setIsConnectionToServer();
    NetConnection::setConnectionToServer(con);
    con->setControlObject(rider);
    TSShapeInstance::smScreenError = 7.0f;

    frame();
    for (RenderShape* s : {carrier, rider, other}) {
        ASSERT_FALSE(s->screenErrorSeen.empty());
        for (F32 seen : s->screenErrorSeen)
            EXPECT_FLOAT_EQ(seen, s == other ? 7.0f : 0.001f);
    }
    EXPECT_FLOAT_EQ(TSShapeInstance::smScreenError, 7.0f);

    // Looking away: the controlled shapes are not in view and prepare nothing.
    frame(Point3F(0, -4, 1), Point3F(0, -10, 1));
    EXPECT_TRUE(carrier->drawn.empty());
    EXPECT_TRUE(rider->drawn.empty());
    EXPECT_FLOAT_EQ(TSShapeInstance::smScreenError, 7.0f);

    // Destroyed and not drawn when destroyed: left before preparing anything.
    body->renderWhenDestroyed = false;
    carrier->setState(ShapeBase::Destroyed);
    frame();
    EXPECT_TRUE(carrier->drawn.empty());
    EXPECT_FLOAT_EQ(TSShapeInstance::smScreenError, 7.0f);
    body->renderWhenDestroyed = true;

    TSShapeInstance::smScreenError = 5.0f;
    con->setControlObject(nullptr);
    NetConnection::setConnectionToServer(nullptr);
    con->deleteObject();
}

// The shadow is drawn by the translucent pass of an unmounted, uncloaked shape whose datablock
// enables it, with the datablock's levels, node and switches.
TEST_F(ShapeRenderTest, ShadowPassTakesTheDatablocksSettings) {
    body->shadowEnable = true;
    body->shadowCanMove = true;
    body->simpleShadowLevel = 0.75f;
    body->shadowCutoffLevel = 0.25f;
    RenderShape* s = add(body, Point3F(0, 0, 0));
    RenderShape* rider = add(body, Point3F(0, 0, 0));
    ASSERT_TRUE(s && rider);
    mount(s, rider);
    frame();
    ASSERT_EQ(shadows.calls.size(), 1u);
    const ShadowDouble::Call& c = shadows.calls[0];
    EXPECT_NEAR(c.dist, (Point3F(2.0f, -4.5f, 2.6f)).len(), 1e-4f);
    EXPECT_FLOAT_EQ(c.simple, 0.75f);
    EXPECT_FLOAT_EQ(c.cutoff, 0.25f);
    EXPECT_EQ(c.node, body->shadowNode);
    EXPECT_TRUE(c.canMove);
    EXPECT_FALSE(c.canAnimate);

    shadows.calls.clear();
    s->setCloak(0.5f, TextureHandle());
    frame();
    EXPECT_TRUE(shadows.calls.empty());
    s->setCloak(0, TextureHandle());
    body->shadowEnable = false;
    frame();
    EXPECT_TRUE(shadows.calls.empty());
}

// Pictures of the generated body through the scene graph: plain, faded to half, cloaked at half,
// with its shadow, and with the cap mounted on its mount node.
TEST_F(ShapeRenderTest, GoldenPictures) {
    GBitmap cloakBitmap;
    cloakBitmap.allocateBitmap(16, 16, false, GBitmap::RGBA);
    for (U32 y = 0; y < 16; ++y)
        for (U32 x = 0; x < 16; ++x) {
            U8* p = cloakBitmap.getAddress(S32(x), S32(y));
            const bool on = ((x + y) / 2) & 1;
            p[0] = on ? 40 : 200, p[1] = on ? 220 : 240, p[2] = on ? 200 : 255, p[3] = 255;
        }
    const TextureHandle cloakTexture("shapeRenderCloak", &cloakBitmap);

    RenderShape* s = add(body, Point3F(0, 0, 0));
    ASSERT_NE(s, nullptr);
    frame();
    EXPECT_TRUE(matchesGolden("shapebase_plain", picture(), kWidth, kHeight, 2));

    s->setFade(0.5f);
    frame();
    EXPECT_TRUE(matchesGolden("shapebase_faded", picture(), kWidth, kHeight, 2));
    s->setFade(1.0f);

    s->setCloak(0.5f, cloakTexture);
    // The cloak texture scrolls by one step each cloaked draw: this is the first.
    ShapeBase::sCloakScrollX = ShapeBase::sCloakScrollY = 0;
    frame();
    EXPECT_TRUE(matchesGolden("shapebase_cloaked", picture(), kWidth, kHeight, 2));
    s->setCloak(0, TextureHandle());

    body->shadowEnable = true;
    frame();
    EXPECT_TRUE(matchesGolden("shapebase_shadow", picture(), kWidth, kHeight, 2));
    body->shadowEnable = false;

    RenderShape* rider = add(cap, Point3F(0, 0, 0));
    ASSERT_NE(rider, nullptr);
    mount(s, rider);
    frame();
    EXPECT_EQ(rider->drawn.size(), 1u);
    EXPECT_TRUE(matchesGolden("shapebase_mounted", picture(), kWidth, kHeight, 2));
}

// With the bounding-box switch on, a shape shows its object box (magenta) and over it its world
// box (cyan, the same box here) over its picture.
TEST_F(ShapeRenderTest, DebugBoxes) {
    // Pixels near a box colour (the lines are blended at their edges).
    auto colourCount = [](const std::vector<U8>& px, bool red, bool green, bool blue) {
        U32 n = 0;
        auto on = [](U8 c, bool want) { return want ? c > 200 : c < 60; };
        for (size_t i = 0; i + 3 < px.size(); i += 4)
            n += on(px[i], red) && on(px[i + 1], green) && on(px[i + 2], blue);
        return n;
    };
    RenderShape* s = add(body, Point3F(0, 0, 0));
    ASSERT_NE(s, nullptr);
    frame();
    std::vector<U8> px = picture();
    EXPECT_EQ(colourCount(px, false, true, true), 0u);

    GameBase::gShowBoundingBox = true;
    frame();
    px = picture();
    GameBase::gShowBoundingBox = false;
    EXPECT_GT(colourCount(px, false, true, true), 200u);
}
