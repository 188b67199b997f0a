// Shape shadows: the detail tables, the global level, the generic blob and the light frame; the
// object shadows' strengths, levels and monitor with injected clocks; and pictures of the chess
// set under a sun through the software graphics processor (silhouettes, blobs, none, and a piece
// moved one square with its shadow).
#include "../game_shape/shapeTestSupport.h"
#include "../ts/chessScene.h"
#include "../ts/shapeRenderStartUp.h"
#include "GoldenImage.h"
#include "glTestSupport.h"

#include "collision/abstractPolyList.h"
#include "core/res/resManager.h"
#include "flatReceiver.h"
#include "game/shapes/staticShape.h"
#include "gfx/dgl.h"
#include "gfx/gBitmap.h"
#include "gfx/gTexManagerGL.h"
#include "gfx/zuvEd.h"
#include "light/lightManager.h"
#include "lighting/objectShadows.h"
#include "lighting/shadow.h"
#include "scene/container.h"
#include "scene/objectTypes.h"
#include "scene/sceneGraph.h"
#include "scene/sceneRoot.h"
#include "sim/sim.h"
#include "scene/sceneState.h"
#include "sdk/dvd/dvd.h"
#include "sim/sim.h"
#include "sim/simSet.h"
#include "ts/detailManager.h"
#include "ts/tsMaterialList.h"
#include "ts/tsMesh.h"
#include "ts/tsShape.h"
#include "ts/tsShapeInstance.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace shapetest;

namespace {

constexpr U32 kWidth = 640, kHeight = 480;

U32 gRealNow = 0, gVirtualNow = 0;
U32 fakeReal() {
    return gRealNow;
}
U32 fakeVirtual() {
    return gVirtualNow;
}

// Settings every case starts from, put back afterwards.
struct KitSettings {
    KitSettings() { reset(); }
    ~KitSettings() {
        reset();
        lkObjectShadows::lkRealTime = saved.real;
        Shadow::smVirtualTime = saved.virt;
        LightManager::lkMaxBestLights = saved.maxBest;
    }
    void reset() {
        LightManager::lkDynamicShadowQuality = 0;
        LightManager::lkUseDynamicShadows = true;
        LightManager::lkMultipleDynamicShadows = false;
        Shadow::setGlobalShadowDetailLevel(1.0f);
        Shadow::smAlwaysUseGenericBmp = false;
        lkObjectShadows::lkCurrentFade = 1.0f;
        lkObjectShadows::lkRealTime = fakeReal;
        Shadow::smVirtualTime = fakeVirtual;
        lkObjectShadowMonitor::lkLastCleanup = 0;
        gRealNow = gVirtualNow = 0;
    }
    struct {
        U32 (*real)() = lkObjectShadows::lkRealTime;
        U32 (*virt)() = Shadow::smVirtualTime;
        S32 maxBest = LightManager::lkMaxBestLights;
    } saved;
};

} // namespace

// ---- tables ----

// The quality preference is clamped to the seven tables and written back.
TEST(ShadowTables, QualityClampsToTheTablesAndIsStoredBack) {
    KitSettings settings;
    const struct { S32 preference, used; } cases[] = {{9, 6}, {-1, 0}, {0, 0}, {3, 3}, {6, 6}};
    for (const auto& c : cases) {
        LightManager::lkDynamicShadowQuality = c.preference;
        Shadow shadow;
        EXPECT_EQ(shadow.getDetailQuality(), c.used) << c.preference;
        EXPECT_EQ(LightManager::lkDynamicShadowQuality, c.used) << c.preference;
    }
}

TEST(ShadowTables, GlobalLevelSetsScaleMinimumDetailSmallestSizeAndSkews) {
    KitSettings settings;
    const struct {
        F32 level, scale;
        S32 minDetail;
        F32 smallest, dirSkew, lenSkew;
    } cases[] = {
        {1.0f, 1.0f, 2, 6, 0, 0},
        {0.3f, 0.65f, 3, 9, 0.595f, 0.35f},
        {0.5f, 0.75f, 2, 7, 0.425f, 0.25f},
        {0.71f, 0.855f, 2, 6, 0.2465f, 0.145f},
        {0.35f, 0.675f, 3, 8, 0.5525f, 0.325f},
        {0.1f, 0.55f, 3, 10, 0.765f, 0.45f},
    };
    for (const auto& c : cases) {
        Shadow::setGlobalShadowDetailLevel(c.level);
        EXPECT_FLOAT_EQ(Shadow::getGlobalShadowDetailLevel(), c.level);
        EXPECT_NEAR(Shadow::smShapeDetailScale, c.scale, 1e-6f) << c.level;
        EXPECT_EQ(Shadow::smShapeDetailMin, c.minDetail) << c.level;
        EXPECT_FLOAT_EQ(Shadow::smSmallestVisibleSize, c.smallest) << c.level;
        EXPECT_NEAR(Shadow::smLightDirSkew, c.dirSkew, 1e-6f) << c.level;
        EXPECT_NEAR(Shadow::smLightLenSkew, c.lenSkew, 1e-6f) << c.level;
    }
}

TEST(ShadowTables, DistanceRowsInterpolateBetweenTheirNeighbours) {
    KitSettings settings;
    Shadow shadow;
    const struct {
        F32 distance, dirSkew, lenSkew;
    } cases[] = {{0, 0, 0},         {50, 0, 0},        {100, 0, 0},        {300, 0.5f, 0.25f},
                 {500, 1.0f, 0.5f}, {750, 1.0f, 0.6f}, {1000, 1.0f, 0.7f}, {5000, 1.0f, 0.7f}};
    for (const auto& c : cases) {
        Shadow::DistanceDetail row{-1, -1, -1};
        shadow.findDistanceDetail(c.distance, row);
        EXPECT_NEAR(row.directionSkew, c.dirSkew, 1e-6f) << c.distance;
        EXPECT_NEAR(row.lengthSkew, c.lenSkew, 1e-6f) << c.distance;
    }
}

TEST(ShadowTables, PixelRowsFollowTheQuality) {
    KitSettings settings;
    const struct {
        S32 quality;
        F32 pixels;
        U32 size, delay, blur;
        bool generic;
    } cases[] = {
        {0, 20, 64, 20, 1, false},  {0, 4.9f, 0, 0, 0, true}, {0, 200, 256, 5, 1, false},
        {0, 25, 128, 10, 1, false}, {1, 7, 64, 50, 0, false}, {5, 12, 0, 0, 0, true},
        {5, 30, 32, 75, 1, false},  {6, 500, 0, 0, 0, true},  {3, 8, 32, 100, 1, false},
    };
    for (const auto& c : cases) {
        LightManager::lkDynamicShadowQuality = c.quality;
        Shadow shadow;
        Shadow::PixelSizeDetail row{};
        shadow.findPixelSizeDetail(c.pixels, row);
        EXPECT_EQ(row.bitmapSize, c.size) << c.quality << " " << c.pixels;
        EXPECT_EQ(row.updateDelay, c.delay) << c.quality << " " << c.pixels;
        EXPECT_EQ(row.blurMode, c.blur) << c.quality << " " << c.pixels;
        EXPECT_EQ(row.useGeneric, c.generic) << c.quality << " " << c.pixels;
    }
}

// The blob against its formula, texel by texel: 180 at the centre, 0 outside d > 0.99.
TEST(ShadowTables, GenericBlobMatchesItsFormula) {
    for (S32 size : {32, 16, 7}) {
        std::unique_ptr<GBitmap> blob(Shadow::generateGenericShadowBitmap(size));
        ASSERT_NE(blob, nullptr);
        ASSERT_EQ(blob->format, GBitmap::Luminance);
        const S32 g = size / 2;
        for (S32 j = 0; j < size; ++j)
            for (S32 i = 0; i < size; ++i) {
                const double d = double((i - g) * (i - g) + (j - g) * (j - g)) / double(g * g);
                const int want = d > 0.99 ? 0 : int(180.0 * (1.0 - d));
                ASSERT_NEAR(*blob->getAddress(i, j), want, 1) << size << " " << i << "," << j;
            }
        EXPECT_EQ(*blob->getAddress(g, g), 180);
        EXPECT_EQ(*blob->getAddress(0, 0), 0);
    }
}

// Light straight down takes the first construction, a nearly horizontal light the second; both
// give a right-handed orthonormal frame whose y is the light and whose inverse undoes it.
TEST(ShadowTables, LightFrameForDownwardAndNearlyHorizontalLight) {
    KitSettings settings;
    Shadow shadow;
    const Point3F p(1, 2, 3);
    const struct {
        Point3F y, x, z;
    } cases[] = {
        {Point3F(0, 0, -1), Point3F(-1, 0, 0), Point3F(0, -1, 0)},
        {Point3F(0, 1, 0.0005f), Point3F(0.0005f, 0, -1), Point3F(0, 0, 0)},
    };
    for (const auto& c : cases) {
        Point3F y = c.y;
        y.normalize();
        shadow.setLightMatrices(y, p);
        Point3F x, yy, z;
        shadow.getLightToWorld().getColumn(0, &x);
        shadow.getLightToWorld().getColumn(1, &yy);
        shadow.getLightToWorld().getColumn(2, &z);
        EXPECT_NEAR(mDot(x, yy), 0, 1e-5f);
        EXPECT_NEAR(mDot(x, z), 0, 1e-5f);
        EXPECT_NEAR(mDot(yy, z), 0, 1e-5f);
        EXPECT_NEAR(x.len(), 1, 1e-5f);
        EXPECT_NEAR(z.len(), 1, 1e-5f);
        EXPECT_NEAR((yy - y).len(), 0, 1e-6f);
        if (std::fabs(y.z) > 0.001f) {
            EXPECT_NEAR((x - c.x).len(), 0, 1e-5f);
            EXPECT_NEAR((z - c.z).len(), 0, 1e-5f);
        } else {
            // x = normalise(y x up), z = x x y.
            Point3F wantX = mCross(y, Point3F(0, 0, 1));
            wantX.normalize();
            EXPECT_NEAR((x - wantX).len(), 0, 1e-5f);
            EXPECT_NEAR((z - mCross(wantX, y)).len(), 0, 1e-5f);
        }
        Point3F q(4, -5, 6), back;
        shadow.getWorldToLight().mulP(q, &back);
        shadow.getLightToWorld().mulP(back);
        EXPECT_NEAR((back - q).len(), 0, 1e-4f);
    }
}

// ---- the monitor, with an injected clock ----

TEST(ShadowMonitor, TimeElapsedResetsOnABackwardsClock) {
    const struct {
        U32 now, last, interval;
        bool result;
        U32 lastAfter;
    } cases[] = {{100, 200, 50, false, 0},
                 {2000, 0, 2000, true, 2000},
                 {1999, 0, 2000, false, 0},
                 {8000, 1000, 6000, true, 8000},
                 {6999, 1000, 6000, false, 1000}};
    for (const auto& c : cases) {
        U32 last = c.last;
        EXPECT_EQ(lkObjectShadowMonitor::lkTimeElapsed(c.now, last, c.interval), c.result) << c.now;
        EXPECT_EQ(last, c.lastAfter) << c.now;
    }
}

namespace {

// A set with cached shadows for the given lights, each last drawn at the given time.
struct SetWithShadows {
    lkObjectShadows set;
    std::vector<LightInfo> lights;
    SetWithShadows(U32 rendered, const std::vector<U32>& used) : lights(used.size()) {
        set.lkMarkRendered(rendered);
        for (U32 i = 0; i < used.size(); ++i)
            set.lkFindShadow(nullptr, &lights[i], nullptr)->mLastUsedTime = used[i];
    }
};

bool listed(const lkObjectShadows* set) {
    for (lkObjectShadows* s : lkObjectShadowMonitor::lkAllObjectShadows)
        if (s == set)
            return true;
    return false;
}

} // namespace

// A set not drawn for 6.5 s loses all its shadows and leaves the monitor; one drawn 3 s ago keeps
// the shadows drawn within 6 s and loses the older one; sweeps run at most every 2 s; the set
// moved into a freed slot waits for the next sweep.
TEST(ShadowMonitor, UnusedShadowsAreFreedAfterSixSeconds) {
    KitSettings settings;
    SetWithShadows fresh(4500, {4500, 2000, 1400});
    SetWithShadows stale(1000, {1000});
    SetWithShadows last(1000, {1000});
    ASSERT_EQ(stale.set.getShadowCount(), 1u);
    ASSERT_EQ(fresh.set.getShadowCount(), 3u);
    ASSERT_TRUE(listed(&stale.set) && listed(&fresh.set) && listed(&last.set));

    gRealNow = 1999; // no sweep before two seconds
    lkObjectShadowMonitor::lkCleanupUnused();
    EXPECT_EQ(stale.set.getShadowCount(), 1u);

    gRealNow = 7500;
    lkObjectShadowMonitor::lkCleanupUnused();
    EXPECT_EQ(stale.set.getShadowCount(), 0u);
    EXPECT_FALSE(listed(&stale.set));
    EXPECT_FALSE(stale.set.isRegistered());
    // 7500 - 4500 = 3 s: the set stays; of its shadows drawn 3, 5.5 and 6.1 s ago the last goes.
    EXPECT_TRUE(listed(&fresh.set));
    EXPECT_EQ(fresh.set.getShadowCount(), 2u);
    // The last set took the freed slot and was not looked at in this sweep.
    EXPECT_EQ(last.set.getShadowCount(), 1u);
    gRealNow = 9000; // within two seconds of the last sweep
    lkObjectShadowMonitor::lkCleanupUnused();
    EXPECT_EQ(last.set.getShadowCount(), 1u);
    gRealNow = 9500;
    lkObjectShadowMonitor::lkCleanupUnused();
    EXPECT_EQ(last.set.getShadowCount(), 0u);
    // A freed set drawn again rejoins.
    stale.set.lkMarkRendered(9600);
    EXPECT_TRUE(listed(&stale.set));
}

TEST(ShadowMonitor, ABackwardsClockResetsTheTimesInsteadOfFreeing) {
    KitSettings settings;
    SetWithShadows set(90000, {90000, 80000});
    gRealNow = 5000; // behind both the set and its shadows
    lkObjectShadowMonitor::lkCleanupUnused();
    EXPECT_EQ(set.set.getLastRenderTime(), 0u);
    EXPECT_EQ(set.set.getShadowCount(), 2u);
    EXPECT_TRUE(listed(&set.set));
    // The one-set form: the shadows' own times go back to 0 rather than being freed.
    set.set.setLastRenderTime(4000);
    set.set.lkCleanupUnused(5000);
    EXPECT_EQ(set.set.getShadowCount(), 2u);
    set.set.lkCleanupUnused(5000 + 6000);
    EXPECT_EQ(set.set.getShadowCount(), 0u);
}

// ---- shadows of shapes in a scene ----

namespace {

// The table under the board: the board's playing surface as one polygon.
class Table : public FlatReceiver {
public:
    Table() : FlatReceiver(4.4f) {}
};

// A client-side shape made by hand, as a ghost would be: a static shape, or a plain one.
template <class Base> class Ghost : public Base {
public:
    static Ghost* make(ShapeBaseData* data, const Point3F& at) {
        auto* s = new Ghost;
        s->mNetFlags |= NetObject::IsGhost;
        s->setDataBlock(data);
        s->place(at);
        if (!s->registerObject()) {
            delete s;
            return nullptr;
        }
        s->onNewDataBlock(data);
        if (TSMaterialList* list = s->getShapeInstance() ? s->getShapeInstance()->getMaterialList() : nullptr)
            for (U32 i = 0; i < list->getMaterialCount(); ++i)
                list->setTexture(i, chessScene::makeTexture(list->getMaterialName(i), 0, false));
        s->place(at);
        return s;
    }
    void place(const Point3F& at) {
        MatrixF m(true);
        m.setPosition(at);
        this->setTransform(m);
        this->setRenderTransform(m);
    }
    lkObjectShadows* shadows() const { return dynamic_cast<lkObjectShadows*>(this->getShadowRecord()); }
};
using GhostStatic = Ghost<StaticShape>;
using GhostPlain = Ghost<ShapeBase>;

// Registers the sun each frame.
class SunEmitter : public SimObject {
public:
    LightInfo sun;
    void registerLights(void* manager, bool) override {
        auto* lm = static_cast<LightManager*>(manager);
        lm->lkRegisterGlobalLight(&sun);
        lm->lkSetSpecialLight(LightManager::slSunLightType, &sun);
    }
};

void remount(const char* folder) {
    if (ResourceManager)
        ResManager::destroy();
    ASSERT_TRUE(DVDHostMount(folder));
    ResManager::create();
    ResourceManager->registerExtension(".dts", constructTSShape);
}

class ShadowScene : public ShapeTest {
protected:
    void SetUp() override {
        ShapeTest::SetUp();
        remount(BRASK_SOURCE_DIR "/disc/shapes");
        rendering.start();
        savedFactory = SceneGraph::smCreateLightManager;
        installLightManagerFactory();
        graph = std::make_unique<SceneGraph>(true);
        graph->setVisibleDistance(100.0f);
        graph->setFogDistance(90.0f);
        graph->addObjectToScene(&root);
        lkObjectShadows::lkInstall();
        sun = new SunEmitter;
        sun->sun.mType = LightInfo::Vector;
        sun->sun.mDirection = Point3F(0.45f, 0.55f, -0.7f);
        sun->sun.mDirection.normalize();
        sun->sun.mColor = ColorF(0.85f, 0.85f, 0.8f, 1);
        sun->sun.mAmbient = ColorF(0.35f, 0.35f, 0.4f, 1);
        ASSERT_TRUE(sun->registerObject());
        Sim::gLightSet->addObject(sun);
        gClientContainer.addObject(&table);

        eval("datablock StaticShapeData(ShadowBoard) { shapeFile = \"board.dts\"; };"
             "datablock StaticShapeData(ShadowPawn) { shapeFile = \"pawn.dts\"; };"
             "datablock StaticShapeData(ShadowKing) { shapeFile = \"king-black.dts\"; };"
             "datablock StaticShapeData(ShadowKnight) { shapeFile = \"knight.dts\"; };"
             "datablock ShapeBaseData(PlainRook) { shapeFile = \"rook.dts\"; shadowEnable = true; };");
        for (const char* name : {"ShadowBoard", "ShadowPawn", "ShadowKing", "ShadowKnight", "PlainRook"}) {
            auto* data = dynamic_cast<ShapeBaseData*>(Sim::findObject(name));
            ASSERT_NE(data, nullptr) << name;
            ASSERT_TRUE(data->preload(false, preloadError)) << name << ": " << preloadError;
        }
        boardData = dynamic_cast<ShapeBaseData*>(Sim::findObject("ShadowBoard"));
        pawnData = dynamic_cast<ShapeBaseData*>(Sim::findObject("ShadowPawn"));
        kingData = dynamic_cast<ShapeBaseData*>(Sim::findObject("ShadowKing"));
        knightData = dynamic_cast<ShapeBaseData*>(Sim::findObject("ShadowKnight"));
        rookData = dynamic_cast<ShapeBaseData*>(Sim::findObject("PlainRook"));
        // The board casts nothing of its own in these pictures: it is the receiver's picture.
        boardData->shadowEnable = false;
        gRealNow = gVirtualNow = 1000;
    }
    void TearDown() override {
        for (ShapeBase* s : shapes) {
            graph->removeObjectFromScene(s);
            if (s->getContainer())
                s->getContainer()->removeObject(s);
            s->deleteObject();
        }
        shapes.clear();
        gClientContainer.removeObject(&table);
        graph->removeObjectFromScene(&root);
        graph.reset();
        SceneGraph::smCreateLightManager = savedFactory;
        ShapeBaseServices::smShadowRenderer = nullptr;
        ShapeBaseServices::smShadowDetailChanged = nullptr;
        lkObjectShadowMonitor::lkAllObjectShadows.clear();
        ShapeTest::TearDown();
        remount(BRASK_TEST_DATA "/game");
        rendering.stop();
    }

    template <class G = GhostStatic> G* add(ShapeBaseData* data, const Point3F& at) {
        G* s = G::make(data, at);
        EXPECT_NE(s, nullptr);
        if (!s)
            return nullptr;
        // A static shape puts itself in the client container as it is added; a plain one does not.
        if (!s->getContainer())
            gClientContainer.addObject(s);
        graph->addObjectToScene(s);
        shapes.push_back(s);
        return s;
    }
    // The board with a few pieces on it.
    void setUpBoard() {
        add(boardData, Point3F(0, 0, 0));
        pawn = add(pawnData, Point3F(-1.5f, -1.5f, 0));    // c-3
        king = add(kingData, Point3F(-0.5f, 0.5f, 0));     // d-5
        knight = add(knightData, Point3F(-3.5f, 1.5f, 0)); // a-6
    }
    // A still caster keeps the light direction of its first partition, eased a fifth of the way
    // from straight down towards the sun; a move rebuilds it with the direction reached by then.
    // The pieces stand a while and are then set one square to the right.
    void settle() {
        for (int i = 0; i < 30; ++i)
            frame();
        for (GhostStatic* piece : {pawn, king, knight})
            piece->place(piece->getRenderTransform().getPosition() + Point3F(1, 0, 0));
    }
    // One frame, 100 ms of both clocks after the last.
    void frame() {
        gRealNow += 100;
        gVirtualNow += 100;
        // The emulation's polygon offset is a fixed depth step: a near plane at 2 keeps it to a
        // few hundredths of a unit at this distance, so the pieces' bases hide what lies below.
        dglSetViewport(RectI(0, 0, S32(kWidth), S32(kHeight)));
        zuvedMatrixMode(GL_PROJECTION);
        zuvedLoadIdentity();
        const F64 hw = 0.3 * 2.0, hh = hw * kHeight / kWidth;
        dglSetFrustum(-hw, hw, -hh, hh, 2.0, 100.0, false);
        zuvedMatrixMode(GL_MODELVIEW);
        zuvedClearColor(0.25f, 0.3f, 0.4f, 1.0f);
        zuvedSwapBuffers();
        zuvedEnable(GL_DEPTH_TEST);
        zuvedDepthFunc(GL_LEQUAL);
        const MatrixF view = chessScene::lookFrom(Point3F(-1.0f, -8.0f, 7.0f), Point3F(-0.5f, 0, 0));
        dglLoadMatrix(&view);
        graph->renderScene(0xFFFFFFFF);
        TSShapeInstance::resetRenderState();
    }
    std::vector<U8> picture() { return gltest::shown(kWidth, kHeight); }

    chessScene::ShapeRendering rendering;
    SceneLightManager* (*savedFactory)() = nullptr;
    KitSettings settings;
    std::unique_ptr<SceneGraph> graph;
    SceneRoot root;
    Table table;
    SunEmitter* sun = nullptr;
    ShapeBaseData *boardData = nullptr, *pawnData = nullptr, *kingData = nullptr, *knightData = nullptr,
                  *rookData = nullptr;
    GhostStatic *pawn = nullptr, *king = nullptr, *knight = nullptr;
    std::vector<ShapeBase*> shapes;
};

Shadow* onlyShadow(GhostStatic* s) {
    lkObjectShadows* set = s->shadows();
    if (!set)
        return nullptr;
    for (auto* e = set->lkGetFirstShadowEntry(); e; e = e->mPrev)
        if (e->mValue)
            return e->mValue;
    return nullptr;
}

} // namespace

// Level 1.0: each piece casts its own silhouette (a mask texture); 0.5: the generic blob with
// the centre halved; 0.1: nothing. The pictures are the goldens.
TEST_F(ShadowScene, SilhouettesBlobsAndNoneByGlobalLevel) {
    setUpBoard();
    settle();
    const struct {
        F32 level;
        const char* golden;
        bool drawn, generic;
    } cases[] = {{1.0f, "shadow_board_silhouettes", true, false},
                 {0.5f, "shadow_board_blobs", true, true},
                 {0.1f, "shadow_board_none", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        Shadow::setGlobalShadowDetailLevel(c.level);
        frame();
        for (GhostStatic* piece : {pawn, king, knight}) {
            lkObjectShadows* set = piece->shadows();
            ASSERT_NE(set, nullptr);
            EXPECT_EQ(set->getDrawnCount(), c.drawn ? 1u : 0u);
            Shadow* shadow = onlyShadow(piece);
            ASSERT_NE(shadow, nullptr);
            if (!c.drawn)
                continue;
            EXPECT_EQ(shadow->isGeneric(), c.generic);
            EXPECT_EQ(shadow->getBitmap() != nullptr, !c.generic);
            EXPECT_FALSE(shadow->getPartition().empty());
        }
        EXPECT_TRUE(matchesGolden(c.golden, picture(), kWidth, kHeight, 3));
    }
}

// The silhouette mask holds the piece: texels set around the middle, clear at the borders.
TEST_F(ShadowScene, MaskHoldsThePiecesSilhouette) {
    setUpBoard();
    frame();
    Shadow* shadow = onlyShadow(king);
    ASSERT_NE(shadow, nullptr);
    GBitmap* mask = shadow->getBitmap();
    ASSERT_NE(mask, nullptr);
    const U32 n = shadow->getBitmapSize();
    ASSERT_GE(n, 32u);
    U32 set = 0, border = 0;
    for (U32 j = 0; j < n; ++j)
        for (U32 i = 0; i < n; ++i) {
            const U8 v = *mask->getAddress(S32(i), S32(j));
            set += v != 0;
            if (i == 0 || j == 0 || i == n - 1 || j == n - 1)
                border += v != 0;
        }
    EXPECT_GT(set, n * n / 20);
    EXPECT_LT(set, n * n / 2);
    EXPECT_EQ(border, 0u);
    // Centred on the caster: the set texels balance around the middle of the mask.
    double cx = 0, cy = 0;
    for (U32 j = 0; j < n; ++j)
        for (U32 i = 0; i < n; ++i)
            if (*mask->getAddress(S32(i), S32(j)))
                cx += i, cy += j;
    EXPECT_NEAR(cx / set, n / 2.0, n / 16.0);
    EXPECT_NEAR(cy / set, n / 2.0, n / 16.0);
}

// Decided deviation: a still caster rebuilds its partition when its transform changes, so a
// piece moved one square takes its shadow along (the picture is the golden); a piece that stays
// keeps its first partition frame after frame.
TEST_F(ShadowScene, PieceMovedOneSquareTakesItsShadow_Deviation) {
    setUpBoard();
    for (int i = 0; i < 30; ++i)
        frame();
    Shadow* shadow = onlyShadow(pawn);
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->getPartitionBuilds(), 1u);
    settle();
    frame();
    frame();
    const U32 builds = shadow->getPartitionBuilds();
    EXPECT_EQ(builds, 2u);
    const Point3F before = shadow->getLightToWorld().getPosition();
    const U32 kingBuilds = onlyShadow(king)->getPartitionBuilds();

    pawn->place(Point3F(-0.5f, -0.5f, 0)); // d-3 to d-4
    frame();
    EXPECT_EQ(shadow->getPartitionBuilds(), builds + 1);
    EXPECT_EQ(onlyShadow(king)->getPartitionBuilds(), kingBuilds);
    const Point3F after = shadow->getLightToWorld().getPosition();
    EXPECT_NEAR(after.x - before.x, 0.0f, 1e-4f);
    EXPECT_NEAR(after.y - before.y, 1.0f, 1e-4f);
    EXPECT_TRUE(matchesGolden("shadow_board_moved", picture(), kWidth, kHeight, 3));
    frame();
    EXPECT_EQ(shadow->getPartitionBuilds(), builds + 1);
}

// A datablock keeping the plain shape levels (2.0) draws nothing at level 1.0; a static shape
// passes "cannot move" and, without sequences, "cannot animate".
TEST_F(ShadowScene, DatablockLevelsAndStaticShapeSwitches) {
    setUpBoard();
    GhostPlain* rook = add<GhostPlain>(rookData, Point3F(2.5f, -2.5f, 0));
    ASSERT_NE(rook, nullptr);
    frame();
    EXPECT_EQ(rook->shadows(), nullptr);
    ASSERT_NE(pawn->shadows(), nullptr);
    EXPECT_EQ(pawn->shadows()->getDrawnCount(), 1u);
    // Not animating and not moving: the mask is made once and then kept across refresh delays.
    Shadow* shadow = onlyShadow(pawn);
    frame();
    frame();
    EXPECT_FALSE(shadow->needBitmap());
    EXPECT_EQ(shadow->getPartitionBuilds(), 1u);
}

// A caster that may move rebuilds its partition every frame but keeps its mask between timed
// refreshes (and, not animating, never refreshes it by time): a move alone is no refresh.
TEST_F(ShadowScene, MovingCasterRefreshesItsMaskOnlyWhenDue) {
    setUpBoard();
    rookData->simpleShadowLevel = 0.7f;
    rookData->shadowCutoffLevel = 0.2f;
    rookData->shadowCanMove = true;
    rookData->shadowCanAnimate = false;
    GhostPlain* rook = add<GhostPlain>(rookData, Point3F(1.5f, -1.5f, 0));
    ASSERT_NE(rook, nullptr);
    frame();
    Shadow* shadow = nullptr;
    for (auto* e = rook->shadows()->lkGetFirstShadowEntry(); e; e = e->mPrev)
        shadow = e->mValue ? e->mValue : shadow;
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->getPartitionBuilds(), 1u);
    for (int i = 1; i <= 3; ++i) {
        rook->place(Point3F(1.5f, -1.5f + 0.1f * F32(i), 0));
        frame();
        EXPECT_EQ(shadow->getPartitionBuilds(), 1u + U32(i));
        EXPECT_FALSE(shadow->needBitmap()) << i;
    }
}

// Strength of the sun from its colour: 3 x 0.05 x 1.5 = 0.225 casts, 3 x 0.02 x 1.5 = 0.09 does
// not; the vertex colours carry the strength.
TEST_F(ShadowScene, SunStrengthFromItsColour) {
    setUpBoard();
    const struct {
        F32 colour, strength;
        bool casts;
    } cases[] = {{0.05f, 0.225f, true}, {0.02f, 0.09f, false}, {0.85f, 1.0f, true}};
    for (const auto& c : cases) {
        sun->sun.mColor = ColorF(c.colour, c.colour, c.colour, 1);
        lkObjectShadows::lkCurrentFade = -1;
        frame();
        EXPECT_EQ(pawn->shadows()->getDrawnCount(), c.casts ? 1u : 0u) << c.colour;
        if (c.casts) {
            EXPECT_NEAR(lkObjectShadows::lkCurrentFade, c.strength, 1e-5f) << c.colour;
            const Shadow* shadow = onlyShadow(pawn);
            ASSERT_FALSE(shadow->getPartitionColors().empty());
            const Point3F& v = shadow->getPartitionVerts()[0];
            EXPECT_NEAR(shadow->getPartitionColors()[0].x, (1 - 0.1f * v.y) * 0.5f * c.strength, 1e-4f);
        }
    }
}

// With multiple shadows on, a point light casts from its position with its model's attenuation,
// and a directional light drawn after n others starts from 3 / (n + 1): the sun's strength read
// back from its vertex colours is 3 / (n + 1) x 0.2 x 1.5 for n = 1 or 2, never the undivided 0.9.
TEST_F(ShadowScene, MultipleShadowsDivideTheSunsStrength) {
    setUpBoard();
    LightManager::lkMultipleDynamicShadows = true;
    LightManager::lkMaxBestLights = 8;
    sun->sun.mColor = ColorF(0.2f, 0.2f, 0.2f, 1);
    auto* lamps = new SunEmitter;
    ASSERT_TRUE(lamps->registerObject());
    Sim::gLightSet->addObject(lamps);
    lamps->sun.mType = LightInfo::Point;
    lamps->sun.mPosition = Point3F(-1.5f, -3.5f, 3);
    lamps->sun.mRadius = 20;
    lamps->sun.mColor = ColorF(1, 1, 1, 1);
    frame();
    lkObjectShadows* set = pawn->shadows();
    ASSERT_NE(set, nullptr);
    EXPECT_GE(set->getDrawnCount(), 2u);
    Shadow* sunShadow = nullptr;
    Shadow* lampShadow = nullptr;
    for (auto* e = set->lkGetFirstShadowEntry(); e; e = e->mPrev) {
        if (e->mKey == reinterpret_cast<uintptr_t>(&sun->sun))
            sunShadow = e->mValue;
        if (e->mKey == reinterpret_cast<uintptr_t>(&lamps->sun))
            lampShadow = e->mValue;
    }
    ASSERT_TRUE(sunShadow && lampShadow);
    ASSERT_FALSE(sunShadow->getPartitionColors().empty());
    const Point3F& v = sunShadow->getPartitionVerts()[0];
    const F32 strength = sunShadow->getPartitionColors()[0].x / ((1 - 0.1f * v.y) * 0.5f);
    EXPECT_TRUE(std::fabs(strength - 0.45f) < 1e-4f || std::fabs(strength - 0.3f) < 1e-4f) << strength;
    // The lamp's shadow falls away from the lamp: its light frame's y points from lamp to pawn.
    Point3F y;
    lampShadow->getLightToWorld().getColumn(1, &y);
    EXPECT_GT(y.y, 0.3f);
    EXPECT_LT(y.z, -0.5f);
    lamps->deleteObject();
}

// The monitor frees a piece's shadows once it has not been drawn for more than six seconds; the
// piece casts again when drawn.
TEST_F(ShadowScene, MonitorFreesShadowsOfPiecesNoLongerDrawn) {
    setUpBoard();
    frame();
    ASSERT_EQ(pawn->shadows()->getShadowCount(), 1u);
    EXPECT_TRUE(pawn->shadows()->isRegistered());
    // A set freed in a sweep hands its slot to the last set, which waits for the next sweep:
    // two sweeps two seconds apart free all three pieces' shadows.
    gRealNow += 6500;
    lkObjectShadowMonitor::lkCleanupUnused();
    gRealNow += 2000;
    lkObjectShadowMonitor::lkCleanupUnused();
    EXPECT_TRUE(lkObjectShadowMonitor::lkAllObjectShadows.empty());
    EXPECT_EQ(pawn->shadows()->getShadowCount(), 0u);
    EXPECT_FALSE(pawn->shadows()->isRegistered());
    frame();
    EXPECT_EQ(pawn->shadows()->getShadowCount(), 1u);
    EXPECT_TRUE(pawn->shadows()->isRegistered());
    // Deleting the piece takes its set out of the monitor.
    graph->removeObjectFromScene(pawn);
    pawn->getContainer()->removeObject(pawn);
    shapes.erase(std::find(shapes.begin(), shapes.end(), pawn));
    lkObjectShadows* set = pawn->shadows();
    pawn->deleteObject();
    // The set goes with the piece's memory, at the end of the pass.
    Sim::releaseDeferred();
    for (lkObjectShadows* s : lkObjectShadowMonitor::lkAllObjectShadows)
        EXPECT_NE(s, set);
}

// The script function reaches the kit's tables.
TEST_F(ShadowScene, ScriptLevelReachesTheShadowTables) {
    eval("setShadowDetailLevel(0.3);");
    EXPECT_FLOAT_EQ(Shadow::getGlobalShadowDetailLevel(), 0.3f);
    EXPECT_EQ(Shadow::smShapeDetailMin, 3);
    eval("setShadowDetailLevel(2);");
    EXPECT_FLOAT_EQ(Shadow::getGlobalShadowDetailLevel(), 1.0f);
}
