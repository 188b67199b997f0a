// A wheeled vehicle's dynamic shadows drawn through the scene with the lighting kit: each shadow's
// centre leans towards its light and the ones drawn before it, a plain shape's stays put, and the
// masks hold the tyres where the vehicle draws them. A picture of the car's shadows on the field
// under a sun and a lamp is the golden.
#include "wheeledVehicleTestSupport.h"

#include "../lighting_kit/flatReceiver.h"
#include "../ts/chessScene.h"
#include "../ts/shapeRenderStartUp.h"
#include "GoldenImage.h"
#include "glTestSupport.h"

#include "collision/abstractPolyList.h"
#include "core/res/resManager.h"
#include "gfx/dgl.h"
#include "gfx/gBitmap.h"
#include "gfx/zuvEd.h"
#include "light/lightManager.h"
#include "lighting/objectShadows.h"
#include "lighting/shadow.h"
#include "scene/container.h"
#include "scene/objectTypes.h"
#include "scene/sceneGraph.h"
#include "scene/sceneRoot.h"
#include "sdk/dvd/dvd.h"
#include "sim/simSet.h"
#include "ts/tsMaterialList.h"
#include "ts/tsShape.h"
#include "ts/tsShapeInstance.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

using namespace rigidtest;

namespace {

// Wide enough that the car, whose only detail is 64 pixels, casts its own shadow from a few units.
constexpr U32 kWidth = 640, kHeight = 480;

U32 gRealNow = 0, gVirtualNow = 0;
U32 fakeReal() {
    return gRealNow;
}
U32 fakeVirtual() {
    return gVirtualNow;
}

// Ground in the client's scene, where the car's ghost probes and collides.
class ClientGround : public Ground {
public:
    ClientGround() : Ground(0.0f) { mNetFlags |= IsGhost; }
};

// The floor the shadows fall on: one upward-facing polygon at z = 0, not drawn.
class Floor : public FlatReceiver {
public:
    Floor() : FlatReceiver(50.0f) {}
};

// Registers its lights every frame; a directional one is also the sun.
class Lamps : public SimObject {
public:
    std::vector<LightInfo> lights;
    void registerLights(void* manager, bool) override {
        auto* lm = static_cast<LightManager*>(manager);
        for (LightInfo& light : lights) {
            lm->lkRegisterGlobalLight(&light);
            if (light.mType == LightInfo::Vector)
                lm->lkSetSpecialLight(LightManager::slSunLightType, &light);
        }
    }
};

LightInfo sunFrom(Point3F direction) {
    LightInfo light;
    light.mType = LightInfo::Vector;
    direction.normalize();
    light.mDirection = direction;
    light.mColor = ColorF(0.85f, 0.85f, 0.8f, 1);
    light.mAmbient = ColorF(0.35f, 0.35f, 0.4f, 1);
    return light;
}

LightInfo lampAt(const Point3F& at, F32 colour = 1.0f, bool casts = true, F32 radius = 20) {
    LightInfo light;
    light.mType = LightInfo::Point;
    light.mPosition = at;
    light.mRadius = radius;
    light.mColor = ColorF(colour, colour, colour, 1);
    light.mCastsShadows = casts;
    return light;
}

Shadow* shadowFor(ShapeBase* shape, const LightInfo* light) {
    auto* set = dynamic_cast<lkObjectShadows*>(shape->getShadowRecord());
    for (auto* e = set ? set->lkGetFirstShadowEntry() : nullptr; e; e = e->mPrev)
        if (e->mKey == reinterpret_cast<uintptr_t>(light))
            return e->mValue;
    return nullptr;
}

U32 drawnBy(ShapeBase* shape) {
    auto* set = dynamic_cast<lkObjectShadows*>(shape->getShadowRecord());
    return set ? set->getDrawnCount() : 0;
}

Point3F lightOf(const Shadow* shadow) {
    Point3F y;
    shadow->getLightToWorld().getColumn(1, &y);
    return y;
}

// Where the shape's shadow centre starts: its shape's centre, scaled, in world space.
Point3F centreOf(ShapeBase* shape) {
    const Point3F& c = shape->getShapeInstance()->getShape()->center;
    const Point3F& s = shape->getScale();
    Point3F p(c.x * s.x, c.y * s.y, c.z * s.z);
    shape->getRenderTransform().mulP(p);
    return p;
}

MatrixF placedAt(const Point3F& at, F32 yaw) {
    MatrixF m(true);
    const F32 c = std::cos(yaw), s = std::sin(yaw);
    m(0, 0) = c, m(0, 1) = -s, m(1, 0) = s, m(1, 1) = c;
    m.setPosition(at);
    return m;
}

// The tyre's object-to-world transform built the way the vehicle draws it, on the GL matrix
// stack: hub lowered by the spring's reach, steered, spun, turned outwards by its side.
MatrixF drawnTyre(WheeledVehicle* car, S32 i) {
    const WheeledVehicle::Wheel& w = car->getWheel(i);
    const Point3F& p = w.data->pos;
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPushMatrix();
    zuvedLoadIdentity();
    dglMultMatrix(&car->getRenderTransform());
    zuvedTranslatef(p.x, p.y, p.z - w.spring->length * w.extension);
    zuvedRotatef(car->getSteering().x * w.steering * 180.0f / F32(M_PI), 0, 0, 1);
    zuvedRotatef(w.apos * 360.0f, 1, 0, 0);
    zuvedRotatef(p.x > 0 ? 90.0f : -90.0f, 0, 0, 1);
    MatrixF m;
    dglGetModelview(&m);
    zuvedPopMatrix();
    return m;
}

// The mask texel a world point falls on, as the mask is rasterised: light-space x and z around
// the shadow's centre, size / (2 radius) texels a unit. False outside the mask (with a margin).
bool maskTexel(const Shadow* shadow, const Point3F& world, S32& col, S32& row) {
    const S32 n = S32(shadow->getBitmapSize());
    const F32 f = F32(n) / (2.0f * shadow->getRadius());
    Point3F q, origin;
    shadow->getWorldToLight().mulP(world, &q);
    shadow->getWorldToLight().mulP(shadow->getLightToWorld().getPosition(), &origin);
    const F32 x = (q.x - origin.x) * f + F32(n / 2), z = (q.z - origin.z) * f + F32(n / 2);
    col = S32(std::floor(x)), row = S32(std::floor(z));
    return col >= 3 && row >= 3 && col < n - 3 && row < n - 3;
}

// Texels covered by a tyre (the generated one: a 12-sided disc about its y axis, radius 0.35,
// 0.3 wide) under the transform, sampled out to `radius` and `halfWidth`.
std::vector<bool> tyreTexels(const Shadow* shadow, const MatrixF& tyre, F32 radius, F32 halfWidth, S32 grow) {
    const S32 n = S32(shadow->getBitmapSize());
    std::vector<bool> out(size_t(n) * size_t(n), false);
    for (F32 y = -halfWidth; y <= halfWidth + 1e-4f; y += halfWidth / 4)
        for (F32 r = 0; r <= radius + 1e-4f; r += radius / 12)
            for (S32 a = 0; a < 96; ++a) {
                const F32 t = F32(a) * 2.0f * F32(M_PI) / 96.0f;
                Point3F p(r * std::cos(t), y, r * std::sin(t));
                tyre.mulP(p);
                S32 col = 0, row = 0;
                if (!maskTexel(shadow, p, col, row))
                    continue;
                for (S32 j = row - grow; j <= row + grow; ++j)
                    for (S32 i = col - grow; i <= col + grow; ++i)
                        if (i >= 0 && j >= 0 && i < n && j < n)
                            out[size_t(j) * size_t(n) + size_t(i)] = true;
            }
    return out;
}

// Shapes are loaded afresh after each case: a shape kept for the next one would keep the
// textures of a texture manager that has been stopped.
void remountTestShapes() {
    if (ResourceManager)
        ResManager::destroy();
    ASSERT_TRUE(DVDHostMount(BRASK_TEST_DATA "/game"));
    ResManager::create();
    ResourceManager->registerExtension(".dts", constructTSShape);
}

class VehicleShadowTest : public WheeledTest {
protected:
    void SetUp() override {
        WheeledTest::SetUp();
        rendering.start();
        TSMaterialList::smTextureHooks.load = byName;
        savedFactory = SceneGraph::smCreateLightManager;
        installLightManagerFactory();
        graph = std::make_unique<SceneGraph>(true);
        graph->setVisibleDistance(200.0f);
        graph->setFogDistance(150.0f);
        graph->addObjectToScene(&root);
        lkObjectShadows::lkInstall();
        saved.real = lkObjectShadows::lkRealTime;
        saved.virt = Shadow::smVirtualTime;
        saved.maxBest = LightManager::lkMaxBestLights;
        saved.multiple = LightManager::lkMultipleDynamicShadows;
        lkObjectShadows::lkRealTime = fakeReal;
        Shadow::smVirtualTime = fakeVirtual;
        LightManager::lkMaxBestLights = 8;
        LightManager::lkUseDynamicShadows = true;
        LightManager::lkDynamicShadowQuality = 0;
        Shadow::setGlobalShadowDetailLevel(1.0f);
        gRealNow = gVirtualNow = 1000;
        gClientContainer.addObject(&floor);
        lamps = new Lamps;
        ASSERT_TRUE(lamps->registerObject());
        Sim::gLightSet->addObject(lamps);
    }
    void TearDown() override {
        for (SceneObject* o : drawn) {
            graph->removeObjectFromScene(o);
            o->deleteObject();
        }
        gClientContainer.removeObject(&floor);
        graph->removeObjectFromScene(&root);
        graph.reset();
        SceneGraph::smCreateLightManager = savedFactory;
        ShapeBaseServices::smShadowRenderer = nullptr;
        ShapeBaseServices::smShadowDetailChanged = nullptr;
        lkObjectShadowMonitor::lkAllObjectShadows.clear();
        lkObjectShadows::lkRealTime = saved.real;
        Shadow::smVirtualTime = saved.virt;
        LightManager::lkMaxBestLights = saved.maxBest;
        LightManager::lkMultipleDynamicShadows = saved.multiple;
        WheeledTest::TearDown();
        remountTestShapes();
        rendering.stop();
    }
    static U32 byName(const char*, U32, bool) { return check(200, 60, 50); }
    static U32 check(U8 r, U8 g, U8 b) {
        const U8 light[3] = {r, g, b}, dark[3] = {U8(r * 3 / 4), U8(g * 3 / 4), U8(b * 3 / 4)};
        return chessScene::checkerTexture(light, dark);
    }
    static void paint(TSShapeInstance* si, U8 r, U8 g, U8 b) {
        TSMaterialList* list = si ? si->getMaterialList() : nullptr;
        for (U32 i = 0; list && i < list->getMaterialCount(); ++i)
            list->setTexture(i, check(r, g, b));
    }
    void show(SceneObject* o) {
        graph->addObjectToScene(o);
        drawn.push_back(o);
    }
    void place(SceneObject* o, const MatrixF& m) {
        o->setTransform(m);
        o->setRenderTransform(m);
    }
    // The generated car as a plain shape that draws a moving shadow, as a vehicle's would.
    ShapeBaseData* plainCarData() {
        ShapeBaseData* data = makeData("PlainCar", "shapeFile = \"wcar.dts\"; shadowEnable = true;"
                                                   "shadowCanMove = true; shadowCanAnimate = true;");
        if (data) {
            data->simpleShadowLevel = 0.7f;
            data->shadowCutoffLevel = 0.2f;
        }
        return data;
    }
    GhostShape* plainCar(ShapeBaseData* data) {
        auto* shape = new GhostShape;
        shape->setDataBlock(data);
        if (!shape->registerObject()) {
            delete shape;
            return nullptr;
        }
        shape->addToScene();
        show(shape);
        return shape;
    }
    // One frame, 100 ms of both clocks after the last, seen from `eye`.
    void frame(const Point3F& eye, const Point3F& at) {
        gRealNow += 100;
        gVirtualNow += 100;
        dglSetViewport(RectI(0, 0, S32(kWidth), S32(kHeight)));
        zuvedMatrixMode(GL_PROJECTION);
        zuvedLoadIdentity();
        dglSetFrustum(-0.05, 0.05, -0.0375, 0.0375, 0.1, 200.0, false);
        zuvedMatrixMode(GL_MODELVIEW);
        zuvedClearColor(0.25f, 0.3f, 0.4f, 1.0f);
        zuvedSwapBuffers();
        zuvedEnable(GL_DEPTH_TEST);
        zuvedDepthFunc(GL_LEQUAL);
        const MatrixF view = chessScene::lookFrom(eye, at);
        dglLoadMatrix(&view);
        graph->renderScene(0xFFFFFFFF);
        TSShapeInstance::resetRenderState();
    }

    chessScene::ShapeRendering rendering;
    SceneLightManager* (*savedFactory)() = nullptr;
    std::unique_ptr<SceneGraph> graph;
    SceneRoot root;
    Floor floor;
    Lamps* lamps = nullptr;
    std::vector<SceneObject*> drawn;
    struct {
        U32 (*real)() = nullptr;
        U32 (*virt)() = nullptr;
        S32 maxBest = 0;
        bool multiple = false;
    } saved;
};

// ---- the shadow centre ----

// Lights in the order the manager ranks them for the car; the order the shadows are drawn in is
// that list with its first directional light swapped with its last entry. A wheeled vehicle's
// shadow centre moves by -d towards each light it casts from, and keeps the moves of the lights
// before: the k-th drawn shadow sits at C - d1 - ... - dk. A light skipped as too weak or not
// casting moves nothing. A plain shape's shadows all sit at its centre.
TEST_F(VehicleShadowTest, CentreLeansTowardsEachLightInTurn) {
    const Point3F sunDir(0.3f, 0.45f, -0.85f);
    // `silent`: lamps ranked for the shape but skipped before their shadow is prepared.
    const struct {
        const char* name;
        bool multiple;
        std::vector<LightInfo> lights;
        std::vector<U32> silent;
    } cases[] = {
        {"one sun", false, {sunFrom(sunDir)}, {}},
        {"single shadow mode passes over a lamp", false, {sunFrom(sunDir), lampAt(Point3F(-3, 2, 6))}, {}},
        {"sun and a lamp", true, {sunFrom(sunDir), lampAt(Point3F(-3, 2, 6))}, {}},
        {"sun and two lamps", true, {sunFrom(sunDir), lampAt(Point3F(-2, 1, 4)), lampAt(Point3F(4, -5, 7))}, {}},
        {"a weak lamp and one that casts no shadow move nothing",
         true,
         {sunFrom(sunDir), lampAt(Point3F(-2, 1, 4)), lampAt(Point3F(0, 4, 5), 0.05f, true, 5),
          lampAt(Point3F(0, -3, 4), 1.0f, false)},
         {2}},
    };
    WheeledVehicleData* carData = makeCarData("LeaningCar");
    ShapeBaseData* plainData = plainCarData();
    ASSERT_TRUE(carData && plainData);
    const MatrixF carAt = placedAt(Point3F(2, -0.5f, 0.2f), 0.5f);
    const MatrixF plainAt = placedAt(Point3F(-2, 0.5f, 0.2f), 0.5f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LightManager::lkMultipleDynamicShadows = c.multiple;
        lamps->lights = c.lights;
        RenderCar* car = makeCar<RenderCar>(carData, Point3F(0, 0, 0));
        ASSERT_NE(car, nullptr);
        place(car, carAt);
        show(car);
        GhostShape* plain = plainCar(plainData);
        ASSERT_NE(plain, nullptr);
        place(plain, plainAt);
        frame(Point3F(0, -6, 5), Point3F(0, 0, 0.5f));

        for (ShapeBase* shape : {static_cast<ShapeBase*>(car), static_cast<ShapeBase*>(plain)}) {
            const bool wheeled = shape == car;
            SCOPED_TRACE(wheeled ? "wheeled" : "plain");
            // Every lamp is ranked for the shape, beside the manager's own ambient light (a copy of
            // the sun for a shape that receives sun light). The shadows are drawn in that order
            // with the first directional light swapped with the last entry; with one shadow only,
            // just the first directional light draws.
            std::vector<const LightInfo*> order(shape->cachedBestLights.begin(), shape->cachedBestLights.end());
            ASSERT_EQ(order.size(), c.lights.size() + 1);
            for (U32 i = 0; i < order.size(); ++i)
                if (order[i]->mType == LightInfo::Vector) {
                    std::swap(order[i], order.back());
                    break;
                }
            std::erase_if(order, [&](const LightInfo* l) {
                const bool lamp = l >= lamps->lights.data() && l < lamps->lights.data() + lamps->lights.size();
                const U32 index = lamp ? U32(l - lamps->lights.data()) : ~0u;
                return !l->mCastsShadows || std::find(c.silent.begin(), c.silent.end(), index) != c.silent.end() ||
                       (!c.multiple && l->mType != LightInfo::Vector);
            });
            if (!c.multiple)
                order.resize(1);
            EXPECT_EQ(drawnBy(shape), U32(order.size()));
            if (c.multiple) {
                EXPECT_EQ(order.size(), c.lights.size() + 1 - c.silent.size() -
                                            std::count_if(c.lights.begin(), c.lights.end(),
                                                          [](const LightInfo& l) { return !l.mCastsShadows; }));
            }

            const Point3F start = centreOf(shape);
            Point3F expected = start;
            for (U32 k = 0; k < order.size(); ++k) {
                const LightInfo& light = *order[k];
                Shadow* shadow = shadowFor(shape, &light);
                ASSERT_NE(shadow, nullptr) << k;
                ASSERT_EQ(shadow->getPartitionBuilds(), 1u) << k;
                const Point3F d = lightOf(shadow);
                if (light.mType == LightInfo::Point) {
                    // A lamp's direction runs from the lamp to the object's position.
                    Point3F want = shape->getRenderTransform().getPosition() - light.mPosition;
                    want.normalize();
                    EXPECT_LT((d - want).len(), 1e-4f) << k;
                }
                if (wheeled)
                    expected -= d;
                const Point3F at = shadow->getLightToWorld().getPosition();
                EXPECT_LT((at - expected).len(), 1e-4f)
                    << k << ": at " << at.x << " " << at.y << " " << at.z << ", expected " << expected.x << " "
                    << expected.y << " " << expected.z;
            }
            for (U32 i : c.silent) {
                const Shadow* shadow = shadowFor(shape, &lamps->lights[i]);
                EXPECT_TRUE(!shadow || shadow->getPartitionBuilds() == 0) << i;
            }
            for (U32 i = 0; i < c.lights.size(); ++i)
                if (!c.lights[i].mCastsShadows) {
                    EXPECT_EQ(shadowFor(shape, &lamps->lights[i]), nullptr) << i;
                }
        }
        for (SceneObject* o : drawn) {
            graph->removeObjectFromScene(o);
            o->deleteObject();
        }
        drawn.clear();
    }
}

// ---- the tyres in the mask ----

// A car settled on its springs, rolled forward and steered hard left, beside a twin without
// tyres in the same place: under a sun and a lamp, each of the car's masks is the twin's plus
// texels that lie on the tyres, placed as the vehicle draws them (hub lowered by the spring's
// length times its extension, steered, spun, turned outwards); and wherever a tyre shows past
// the body, the mask covers it.
TEST_F(VehicleShadowTest, MasksHoldTheTyresWhereTheVehicleDrawsThem) {
    LightManager::lkMultipleDynamicShadows = true;
    lamps->lights = {sunFrom(Point3F(0.55f, 0.35f, -0.75f)), lampAt(Point3F(-4, -2, 5))};
    auto* ground = new ClientGround;
    ASSERT_TRUE(ground->registerObject());
    Sim::getRootGroup()->addObject(ground);
    ground->addToScene();
    WheeledVehicleData* data = makeCarData("TyredCar");
    RenderCar* car = makeCar<RenderCar>(data, Point3F(0, 0, 0.2f));
    ASSERT_NE(car, nullptr);
    ASSERT_EQ(car->getWheelCount(), 4);
    Move still = NullMove;
    still.x = 0.0001f;
    for (int i = 0; i < 300; i++)
        car->processTick(&still);
    Move ahead = still;
    ahead.y = 1.0f;
    for (int i = 0; i < 90; i++)
        car->processTick(&ahead);
    Move left = still;
    left.yaw = -0.2f;
    for (int i = 0; i < 5; i++)
        car->processTick(&left);
    // The client's half of the frame turns the tyres by their spin.
    car->interpolateTick(0);
    car->advanceTime(0.1f);
    ASSERT_EQ(car->getSteering().x, -data->maxSteeringAngle);
    RenderCar* twin = makeCar<RenderCar>(data, Point3F(0, 0, 0.2f), false);
    ASSERT_NE(twin, nullptr);
    place(twin, car->getRenderTransform());
    show(car);
    show(twin);
    const Point3F at = car->getRenderTransform().getPosition();
    frame(at + Point3F(0, -5, 5), at);

    bool spun = false, lowered = false;
    for (S32 i = 0; i < 4; ++i) {
        const WheeledVehicle::Wheel& w = car->getWheel(i);
        spun |= std::fabs(w.apos) > 0.02f;
        lowered |= w.extension > 0.0f && w.extension < 0.99f;
    }
    EXPECT_TRUE(spun);
    EXPECT_TRUE(lowered);
    // The transform the mask takes for each tyre is the one the vehicle draws it with.
    for (S32 i = 0; i < 4; ++i) {
        const MatrixF drawnWith = drawnTyre(car, i);
        const MatrixF masked = lkObjectShadows::tyreTransform(car, i, car->getRenderTransform());
        for (S32 r = 0; r < 3; ++r)
            for (S32 k = 0; k < 4; ++k)
                EXPECT_NEAR(masked(r, k), drawnWith(r, k), 1e-4f) << "tyre " << i << " (" << r << "," << k << ")";
    }
    // The sun, the manager's ambient copy of it and the lamp.
    ASSERT_EQ(drawnBy(car), 3u);
    ASSERT_EQ(drawnBy(twin), 3u);
    auto* set = dynamic_cast<lkObjectShadows*>(car->getShadowRecord());
    ASSERT_NE(set, nullptr);
    U32 masks = 0;
    for (auto* e = set->lkGetFirstShadowEntry(); e; e = e->mPrev) {
        if (!e->mValue)
            continue;
        ++masks;
        SCOPED_TRACE(masks);
        Shadow* with = e->mValue;
        Shadow* without = shadowFor(twin, reinterpret_cast<const LightInfo*>(e->mKey));
        ASSERT_TRUE(with && without);
        ASSERT_TRUE(with->getBitmap() && without->getBitmap());
        const S32 n = S32(with->getBitmapSize());
        ASSERT_EQ(without->getBitmapSize(), U32(n));
        ASSERT_GE(n, 64);
        // Both masks made from the same place and direction.
        EXPECT_LT((with->getLightToWorld().getPosition() - without->getLightToWorld().getPosition()).len(), 1e-5f);

        std::vector<bool> anyTyre(size_t(n) * size_t(n), false);
        std::vector<std::vector<bool>> cores;
        for (S32 i = 0; i < 4; ++i) {
            const MatrixF tyre = drawnTyre(car, i);
            const std::vector<bool> outline = tyreTexels(with, tyre, 0.36f, 0.16f, 2);
            for (size_t t = 0; t < outline.size(); ++t)
                anyTyre[t] = anyTyre[t] || outline[t];
            cores.push_back(tyreTexels(with, tyre, 0.3f, 0.11f, 0));
        }
        U32 extra = 0, stray = 0;
        for (S32 row = 0; row < n; ++row)
            for (S32 col = 0; col < n; ++col) {
                const U8 a = *with->getBitmap()->getAddress(col, row);
                const U8 b = *without->getBitmap()->getAddress(col, row);
                ASSERT_GE(a, b) << col << "," << row;
                if (a && !b) {
                    ++extra;
                    stray += !anyTyre[size_t(row) * size_t(n) + size_t(col)];
                }
            }
        EXPECT_GT(extra, U32(n));
        EXPECT_EQ(stray, 0u) << "of " << extra << " texels only the tyres add";
        // Each tyre's core texels that the body leaves clear are covered.
        U32 showing = 0;
        for (S32 i = 0; i < 4; ++i) {
            U32 clear = 0, covered = 0;
            for (S32 row = 0; row < n; ++row)
                for (S32 col = 0; col < n; ++col) {
                    const size_t t = size_t(row) * size_t(n) + size_t(col);
                    if (!cores[size_t(i)][t] || *without->getBitmap()->getAddress(col, row))
                        continue;
                    ++clear;
                    covered += *with->getBitmap()->getAddress(col, row) != 0;
                }
            EXPECT_EQ(covered, clear) << "tyre " << i;
            showing += clear > 10;
        }
        EXPECT_GE(showing, 2u);
    }
    EXPECT_EQ(masks, 3u);
}

// The car after a drive and a hard left turn on the green field, its shadows from a sun and a
// lamp, seen from above its left rear: the golden.
TEST_F(VehicleShadowTest, GoldenCarShadowsUnderSunAndLamp) {
    LightManager::lkMultipleDynamicShadows = true;
    lamps->lights = {sunFrom(Point3F(0.6f, -0.5f, -0.6f)), lampAt(Point3F(3, 2, 4))};
    auto* ground = new ClientGround;
    ASSERT_TRUE(ground->registerObject());
    Sim::getRootGroup()->addObject(ground);
    ground->addToScene();
    ShapeBaseData* fieldData = makeData("Field", "shapeFile = \"rground.dts\";");
    ASSERT_NE(fieldData, nullptr);
    auto* field = new GhostShape;
    field->setDataBlock(fieldData);
    ASSERT_TRUE(field->registerObject());
    paint(field->getShapeInstance(), 80, 150, 70);
    field->addToScene();
    show(field);

    WheeledVehicleData* data = makeCarData("ShadowedCar");
    RenderCar* car = makeCar<RenderCar>(data, Point3F(0, 0, 0.2f));
    ASSERT_NE(car, nullptr);
    paint(car->getWheel(0).shapeInstance, 60, 60, 70);
    Move still = NullMove;
    still.x = 0.0001f;
    for (int i = 0; i < 300; i++)
        car->processTick(&still);
    Move left = still;
    left.yaw = -0.2f;
    for (int i = 0; i < 5; i++)
        car->processTick(&left);
    car->interpolateTick(0);
    show(car);
    const Point3F at = car->getRenderTransform().getPosition();
    // A second and more of frames: each shadow's direction eases towards the sun's.
    for (int i = 0; i < 15; i++)
        frame(at + Point3F(-3.5f, -5, 4.5f), at);
    EXPECT_EQ(drawnBy(car), 3u);
    EXPECT_TRUE(matchesGolden("game/vehicleShadows", gltest::shown(kWidth, kHeight), kWidth, kHeight, 2));
}

} // namespace
