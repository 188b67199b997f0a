// Scene states (fog, translucent order, visibility), the scene-tree build and the fog texture.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "gfx/dgl.h"
#include "gfx/gBitmap.h"
#include "gfx/zuvEd.h"
#include "scene/objectTypes.h"
#include "scene/sceneEnvironment.h"
#include "scene/sceneRoot.h"
#include "sceneTestSupport.h"

using scenetest::SceneTest;

namespace {

// A camera at cam looking along +y (camera space equals world space moved to the eye).
std::unique_ptr<SceneState> makeState(const Point3F& cam, U32 zones, F32 fogDist, F32 visDist, U32 nFog = 0,
                                      const SceneGraph::FogVolume* fog = nullptr, F32 visFactor = 1) {
    // Moving the world by the negated eye position puts the eye at the origin; there is no
    // rotation, so height differences in camera space equal those in the world.
    MatrixF mv = at(-cam);
    return std::make_unique<SceneState>(nullptr, zones, -1, 1, -1, 1, 1, visDist, RectI(0, 0, 640, 480), cam, mv,
                                        fogDist, visDist, ColorF(0.5f, 0.5f, 0.5f, 1), nFog, fog, TextureHandle(),
                                        visFactor);
}

// Two height bands with clear air between 20 and 50. The first reaches half strength over 100
// units, the second full strength over 50, so a ray's share of fog differs by band and the colours
// tell which band gave it.
std::vector<SceneGraph::FogVolume> twoVolumes() {
    SceneGraph::FogVolume v0, v1;
    v0.visibleDistance = 100, v0.minHeight = 0, v0.maxHeight = 20, v0.percentage = 0.5f;
    v0.color = ColorF(1, 0, 0, 1);
    v1.visibleDistance = 50, v1.minHeight = 50, v1.maxHeight = 60, v1.percentage = 1;
    v1.color = ColorF(0, 0, 1, 1);
    return {v0, v1};
}

// Records the order in which its images are drawn.
class DrawLog : public TestBoxObject {
public:
    static std::string log;
    // The tag given to image() becomes a letter, 0 giving A and 9 giving J, so the whole draw
    // order can be compared as one string.
    void renderObject(SceneState*, SceneRenderImage* image) override { log += char('A' + image->textureSortKey); }
};
std::string DrawLog::log;

SceneRenderImage* image(SceneObject* obj, S32 sort, S32 tag, const Point3F& p) {
    auto* im = new SceneRenderImage;
    im->object = obj;
    im->isTranslucent = sort >= SceneRenderImage::SortPoint;
    im->sortType = sort;
    im->textureSortKey = tag;
    // All corners share one point, so the image has no extent and its place in the order depends
    // on p alone.
    for (Point3F& c : im->poly)
        c = p;
    return im;
}

// The plane is x = const with its normal along +x. The skew tilts the corners but not the stored
// plane: x 0.1 with skew 0.5 puts the lower edge at -0.4 and the upper at 0.6, so the quad crosses
// x = 0 while its plane does not.
SceneRenderImage* planeImage(SceneObject* obj, S32 tag, F32 x, F32 area, F32 skew = 0) {
    SceneRenderImage* im = image(obj, SceneRenderImage::SortPlane, tag, Point3F(x, 0, 0));
    im->plane = PlaneF(1, 0, 0, -x);
    im->poly[0].set(x - skew, -1, -1);
    im->poly[1].set(x - skew, 1, -1);
    im->poly[2].set(x + skew, 1, 1);
    im->poly[3].set(x + skew, -1, 1);
    im->polyArea = area;
    return im;
}

} // namespace

TEST(SceneStateFog, BandsHazeAndFog) {
    const auto vols = twoVolumes();
    auto s = makeState(Point3F(0, 0, 10), 1, 100, 300, 2, vols.data());
    ASSERT_EQ(s->getPosFogBands().size(), 3u); // fog 10, clear 30, fog 10
    // Below the eye there is just the rest of the first volume, from height 10 down to 0.
    ASSERT_EQ(s->getNegFogBands().size(), 1u);
    EXPECT_TRUE(s->getPosFogBands()[0].isFog);
    EXPECT_FALSE(s->getPosFogBands()[1].isFog);
    EXPECT_FLOAT_EQ(s->getPosFogBands()[1].cap, 30);
    struct Case {
        F32 dist, dz, want;
    };
    // The last case climbs 45 units over a distance of 100. The first volume covers 10 of the 45,
    // which is 22.2 units of the ray, and 22.2 / 100 * 0.5 is 1/9. The second covers 5 of the 45,
    // or 11.1 units, and 11.1 / 50 is 2/9. The level and shallow rays stay in the first volume:
    // 100 / 100 * 0.5.
    const Case fog[] = {
        {100, 5, 0.5f}, {100, 0, 0.5f}, {100, -5, 0.5f}, {100, 45, 1.0f / 9 + 2.0f / 9},
    };
    for (const Case& c : fog)
        EXPECT_NEAR(s->getFog(c.dist, c.dz), c.want, 1e-5f) << c.dist << " " << c.dz;
    // Haze starts at 100 and is full at 300, rising along 1 - (x - 1)^2, where x is the share of
    // that span covered. At 200, x is 0.5 and the haze 0.75.
    const Case haze[] = {{50, 0, 0}, {100, 0, 0}, {200, 0, 0.75f}, {301, 0, 1}};
    for (const Case& c : haze)
        EXPECT_NEAR(s->getHaze(c.dist), c.want, 1e-6f) << c.dist;
    EXPECT_EQ(s->getHazeAndFog(400, 5), 1.0f);
    // At 120 the haze is 1 - 0.9^2 = 0.19 and the fog 120 / 100 * 0.5 = 0.6. At 200 the two would
    // add up to 1.75, so the next check expects the sum held at 1.
    EXPECT_NEAR(s->getHazeAndFog(120, 5), 0.19f + 0.6f, 1e-5f);
    EXPECT_EQ(s->getHazeAndFog(200, 5), 1.0f);
    ColorF colours[2];
    U32 count;
    // The same ray as the last fog case, but reported volume by volume: 1/9 of the red one, then
    // 2/9 of the blue one, instead of their sum.
    s->getFogs(100, 45, colours, count);
    ASSERT_EQ(count, 2u);
    EXPECT_NEAR(colours[0].alpha, 1.0f / 9, 1e-5f);
    EXPECT_EQ(colours[0].red, 1.0f);
    EXPECT_NEAR(colours[1].alpha, 2.0f / 9, 1e-5f);
    EXPECT_EQ(colours[1].blue, 1.0f);
    // Equal fog and visible distances leave a span of zero to divide by, so a fixed scale is
    // expected instead.
    EXPECT_EQ(makeState(Point3F(0, 0, 0), 1, 200, 200)->getFogScale(), 1000.0f);
    // Boxes: one in clear air near by, one behind thick fog far below.
    EXPECT_TRUE(s->isBoxFogVisible(50, 40, 30));
    EXPECT_FALSE(s->isBoxFogVisible(250, 5, 0));
}

TEST(SceneStateImages, TranslucentOrderFollowsTheBSP) {
    DrawLog obj;
    DrawLog::log.clear();
    // The eye at x 20 is on the positive side of both planes, so whatever lies behind a plane must
    // be drawn before it: D at -5 before A at 0, and F at 0 before B at 0.1.
    auto s = makeState(Point3F(20, 0, 0), 1, 1000, 2000);
    // A: the plane x = 0. B: straddles A's plane but mostly in front. Point images: C at x 5,
    // D at x -5, E at x 10, F on the plane itself.
    s->insertRenderImage(planeImage(&obj, 0, 0, 4));
    s->insertRenderImage(planeImage(&obj, 1, 0.1f, 2, 0.5f));
    s->insertRenderImage(image(&obj, SceneRenderImage::SortPoint, 2, Point3F(5, 0, 0)));
    s->insertRenderImage(image(&obj, SceneRenderImage::SortPoint, 3, Point3F(-5, 0, 0)));
    s->insertRenderImage(image(&obj, SceneRenderImage::SortPoint, 4, Point3F(10, 0, 0)));
    s->insertRenderImage(image(&obj, SceneRenderImage::SortPoint, 5, Point3F(0, 3, 0)));
    s->insertRenderImage(image(&obj, SceneRenderImage::SortNormal, 6, Point3F(0, 0, 0)));
    s->insertRenderImage(image(&obj, SceneRenderImage::SortLast, 7, Point3F(0, 0, 0)));
    s->insertRenderImage(image(&obj, SceneRenderImage::SortFirst, 8, Point3F(0, 0, 0)));
    SceneRenderImage* twice = image(&obj, SceneRenderImage::SortNormal, 9, Point3F(0, 0, 0));
    EXPECT_TRUE(s->insertRenderImage(twice));
    // The second insertion of the same image must be refused, which is why J appears once in the
    // log.
    EXPECT_FALSE(s->insertRenderImage(twice));
    s->renderCurrentImages();
    // Opaque (G, J), first (I), back of A (D), A, then A's front side, split by B: F behind B,
    // B, then C and E far to near; last (H).
    EXPECT_EQ(DrawLog::log, "GJIDAFBCEH");
}

TEST(SceneStateImages, EqualDistancesDrawTheTieBreakerFirst) {
    DrawLog obj;
    DrawLog::log.clear();
    auto s = makeState(Point3F(0, 0, 0), 1, 1000, 2000);
    s->insertRenderImage(image(&obj, SceneRenderImage::SortPoint, 0, Point3F(5, 0, 0)));
    // Both points are 5 units from the eye, so distance cannot order them. The flagged image goes
    // in second and must still be drawn first.
    SceneRenderImage* tie = image(&obj, SceneRenderImage::SortPoint, 1, Point3F(-5, 0, 0));
    tie->tieBreaker = true;
    s->insertRenderImage(tie);
    s->renderCurrentImages();
    EXPECT_EQ(DrawLog::log, "BA");
    DrawLog::log.clear();
    auto empty = makeState(Point3F(0, 0, 0), 1, 1000, 2000);
    empty->renderCurrentImages();
    EXPECT_EQ(DrawLog::log, "");
}

namespace {

// A flat-ish terrain whose heights run from 0 to 100 units.
class FlatTerrain : public SceneTerrain {
public:
    FlatTerrain() {
        mTypeMask = TerrainObjectType;
        mObjBox = Box3F(-1e5f, -1e5f, 0, 1e5f, 1e5f, 0);
        resetWorldBox();
    }
    F32 getSquareSize() const override { return 8; }
    const GBitmap* getLightMap() const override { return nullptr; }
    U16 getMinHeight() const override { return 0; }
    // Heights are counted in 32 steps to a unit, so 3200 stands for 100 units; the fog texture
    // test relies on this range. The surface itself stays at z = 0.
    U16 getMaxHeight() const override { return 100 * 32; }
    bool getHeight(const Point2F&, F32* h) override {
        *h = 0;
        return true;
    }
    bool castRay(const Point3F& s, const Point3F& e, RayInfo* info) override {
        // Both ends on the same side means no hit. Past this test the two heights differ, so the
        // division below cannot be by zero. From z 30 to z -10 the fraction is 30 / 40 = 0.75.
        if ((s.z > 0) == (e.z > 0))
            return false;
        info->t = s.z / (s.z - e.z);
        return true;
    }
};

// A mirror: every time it is prepared it reports a portal back into the outside zone.
class Mirror : public TestBoxObject {
public:
    Mirror() : TestBoxObject(Box3F(-1, -1, -1, 1, 1, 1), 1) {}
    bool prepRenderImage(SceneState* state, U32 key, U32, bool) override {
        setLastState(state, key);
        // The portal leaves camera, model-view and frustum unchanged, so each nested view meets
        // the mirror again and the nesting goes on until the graph's depth limit stops it.
        state->insertTransformPortal(this, 0, 0, state->getCameraPosition(), true);
        return false;
    }
    void transformPosition(U32, Point3F&) override {}
    void transformModelview(U32, const MatrixF& in, MatrixF* out) override { *out = in; }
    bool computeNewFrustum(U32, const F64* f, F64, F64, const RectI& vp, F64* nf, RectI& nvp, bool) override {
        for (int i = 0; i < 4; i++)
            nf[i] = f[i];
        nvp = vp;
        return true;
    }
};

class SceneTraversal : public SceneTest {
protected:
    void SetUp() override {
        // The base set-up comes first because the graph and its objects need the script system and
        // the simulation running.
        SceneTest::SetUp();
        graph = std::make_unique<SceneGraph>(true);
        root = std::make_unique<SceneRoot>();
        graph->addObjectToScene(root.get());
        // The log is static and shared by all tests, so entries from an earlier test would
        // otherwise be counted here.
        TestBoxObject::prepared.clear();
    }
    void TearDown() override {
        // Objects leave the graph and the global container while they and the graph still exist: a
        // zone manager calls back into the graph on removal, and the container outlives the test
        // and would keep dangling pointers. The simulation is shut down last.
        for (auto& o : placed) {
            graph->removeObjectFromScene(o.get());
            gClientContainer.removeObject(o.get());
        }
        placed.clear();
        graph->removeObjectFromScene(root.get());
        root.reset();
        graph.reset();
        SceneTest::TearDown();
    }
    template <class T> T* place(std::unique_ptr<T> obj, const Point3F& pos) {
        // The transform is set before the object joins the container and the graph, so both meet
        // it at its final place. The fixture keeps ownership; the returned pointer is good until
        // TearDown.
        obj->setTransform(at(pos));
        gClientContainer.addObject(obj.get());
        graph->addObjectToScene(obj.get());
        T* raw = obj.get();
        placed.push_back(std::move(obj));
        return raw;
    }
    std::unique_ptr<SceneState> frame(const Point3F& cam) {
        // The zone count is read here, so zone managers must be placed before the frame is made,
        // or the state would have no room for their zones.
        auto s = makeState(cam, graph->getZoneIdEnd(), 1000, 2000);
        // The caller of a frame has loaded the camera into the GL model-view.
        zuvedMatrixMode(GL_MODELVIEW);
        dglLoadMatrix(&s->getModelview());
        SceneObject* owner;
        U32 zone;
        // The traversal starts from the zone that holds the camera, with a mask that has all type
        // bits set.
        graph->findZone(cam, owner, zone);
        graph->buildSceneTree(s.get(), owner, zone, 1, 0xFFFFFFFF);
        return s;
    }

    std::unique_ptr<SceneGraph> graph;
    std::unique_ptr<SceneRoot> root;
    std::vector<std::unique_ptr<SceneObject>> placed;
};

} // namespace

TEST_F(SceneTraversal, ZoneManagersArePreparedBeforeTheirContents) {
    const Box3F unit(-1, -1, -1, 1, 1, 1);
    // This box spans x 9 to 11, across the border at x 10 between the interior's two zones, so it
    // belongs to both. The count of three below also shows that it is prepared once.
    auto* inside = place(std::make_unique<TestBoxObject>(unit, 1), Point3F(10, 50, 0));
    auto* front = place(std::make_unique<TestBoxObject>(unit, 1), Point3F(-10, 30, 0));
    place(std::make_unique<TestBoxObject>(unit, 1), Point3F(0, -30, 0)); // behind the camera
    auto* interior = place(std::make_unique<BoxZoneManager>(Box3F(0, 40, -5, 20, 60, 5), 2), Point3F(0, 0, 0));
    auto s = frame(Point3F(0, 0, 0));
    ASSERT_EQ(TestBoxObject::prepared.size(), 3u);
    const auto& p = TestBoxObject::prepared;
    const auto pos = [&](SceneObject* o) { return std::find(p.begin(), p.end(), o) - p.begin(); };
    EXPECT_LT(pos(interior), pos(inside));
    // An object missing from the list would give the distance to its end, which is 3, so this
    // checks that the front object was prepared at all.
    EXPECT_NE(pos(front), 3);
    EXPECT_TRUE(s->getZoneState(0).render);
}

TEST_F(SceneTraversal, FarObjectsAndObjectsInNoZoneAreNotPrepared) {
    const Box3F unit(-1, -1, -1, 1, 1, 1);
    graph->setVisibleDistance(100);
    // The box's near face is at 97, inside the limit of 100. The graph's distance decides here,
    // since the state built by frame() carries 2000.
    auto* nearObj = place(std::make_unique<TestBoxObject>(unit, 1), Point3F(0, 98, 0));
    place(std::make_unique<TestBoxObject>(unit, 1), Point3F(0, 101, 0)); // nearest point exactly at 100
    // Joins the container but not the graph, so it gets no zone. It is not in the fixture's list
    // either, so the test removes and deletes it itself.
    auto* noZone = std::make_unique<TestBoxObject>(unit, 1).release();
    noZone->setTransform(at(Point3F(0, 20, 0)));
    gClientContainer.addObject(noZone);
    frame(Point3F(0, 0, 0));
    EXPECT_EQ(TestBoxObject::prepared, std::vector<SceneObject*>{nearObj});
    gClientContainer.removeObject(noZone);
    delete noZone;
}

TEST_F(SceneTraversal, MirrorsNestToDepthFour) {
    place(std::make_unique<Mirror>(), Point3F(0, 20, 0));
    auto s = frame(Point3F(0, 0, 0));
    U32 depth = 1;
    // Follows the single chain of nested views, counting the outermost as 1. Each step must flip
    // the culling side, because a reflection reverses the winding.
    for (SceneState* st = s.get(); !st->getSubStates().empty(); st = st->getSubStates()[0]) {
        ASSERT_EQ(st->getSubStates().size(), 1u);
        EXPECT_NE(st->getSubStates()[0]->isFlipCull(), st->isFlipCull());
        depth++;
    }
    EXPECT_EQ(depth, SceneGraph::csmMaxTraversalDepth);
}

// The fog bitmap is made when first asked for: a graph that never drew fog reads the bitmap it
// would have had from the start, 64 by 64 and every byte 255.
TEST(SceneGraphFog, AGraphThatNeverDrewFogHasTheFreshBitmap) {
    SceneGraph fresh(true);
    const GBitmap& bmp = fresh.getFogBitmap();
    ASSERT_EQ(bmp.getWidth(), SceneGraph::csmFogTextureSize);
    ASSERT_EQ(bmp.getHeight(), SceneGraph::csmFogTextureSize);
    const U8* bits = bmp.getBits();
    U32 notFull = 0;
    for (U32 i = 0; i < bmp.getLevelBytes(0); i++)
        notFull += bits[i] != 0xFF;
    EXPECT_EQ(notFull, 0u);
    // A second request must return the same bitmap, not make another one.
    EXPECT_EQ(&fresh.getFogBitmap(), &bmp);
}

TEST_F(SceneTraversal, TheFogTextureFollowsTheFormula) {
    auto s0 = makeState(Point3F(0, 0, 30), 1, 100, 300);
    graph->buildFogTexture(s0.get());
    const GBitmap& bmp = graph->getFogBitmap();
    EXPECT_EQ(bmp.getBits()[3], 0); // no terrain: transparent white
    EXPECT_EQ(bmp.getBits()[0], 255);

    FlatTerrain terrain;
    graph->addObjectToScene(&terrain);
    // The channels become 0.2 * 255 = 51 and 0.4 * 255 = 102, while 1.2 is held at 255.
    graph->setFogColor(ColorF(0.2f, 0.4f, 1.2f, 1)); // a channel above 1 stays 255
    graph->setVisibleDistance(300);
    graph->setFogDistance(100);
    const auto vols = twoVolumes();
    auto s = makeState(Point3F(0, 0, 30), 1, 100, 300, 2, vols.data());
    graph->buildFogTexture(s.get());
    const U8* t = graph->getFogBitmap().getBits();
    const F32 V = 300, w = 64, range = 100;
    int worst = 0;
    for (U32 r = 0; r < 64; r++) {
        // Rows run upwards through the terrain's height range and are sampled at texel centres:
        // row 0 is at 0.78 and row 63 at 99.22.
        const F32 height = (F32(r) + 0.5f) * range / 64;
        for (U32 c = 0; c < 64; c++) {
            // Columns run from far to near, also at texel centres: column 0 is at 297.66 and
            // column 63 at 2.34.
            const F32 d = V - V / (2 * w) - F32(c) * V / w;
            const F32 hz = d <= 100 ? 0 : (d > 300 ? 1 : 1 - ((d - 100) / 200 - 1) * ((d - 100) / 200 - 1));
            // The state measures heights from the camera, which is at z 30, while the rows hold
            // world heights.
            const F32 fog = s->getFog(d, height - 30);
            const int want = int(std::fmin(255.0f, 255 * (hz + fog)));
            const U8* px = t + (r * 64 + c) * 4;
            // The largest error is kept and checked after the loops; a difference of one step is
            // allowed for rounding.
            worst = std::max(worst, std::abs(int(px[3]) - want));
            ASSERT_EQ(px[0], 51);
            ASSERT_EQ(px[1], 102);
            ASSERT_EQ(px[2], 255);
        }
    }
    EXPECT_LE(worst, 1);
    F32 inv, off, invRange;
    graph->getFogCoordData(inv, off, invRange);
    EXPECT_FLOAT_EQ(inv, 1.0f / 300);
    EXPECT_FLOAT_EQ(invRange, 1.0f / 100);
    // The terrain is a local object outside the fixture's list, so it has to leave the graph
    // before the test body ends and destroys it.
    graph->removeObjectFromScene(&terrain);
}
