// Shadows of buildings and static shapes on the baked terrain: sunlight over a generated hill with
// the generated building standing beside it, against a ray march from points of every lexel
// towards the sun through the hill and the building's outside surfaces.
#include <gtest/gtest.h>

#include <cmath>

#include "bakeFixture.h"
#include "collision/abstractPolyList.h"
#include "collision/collision.h"
#include "light/lightManager.h"
#include "lighting/interiorProxy.h"
#include "lighting/sceneLighting.h"
#include "lighting/terrainProxy.h"
#include "scene/sceneObject.h"
#include "scene/shadowVolumeBSP.h"

#include <algorithm>

using namespace baketest;

namespace {

class TerrainCasterTest : public BakeTest {
protected:
    void SetUp() override {
        BakeTest::SetUp();
        mShadows = LightManager::lkLightingProfileAllowShadows;
        LightManager::lkLightingProfileAllowShadows = true;
    }
    void TearDown() override {
        LightManager::lkLightingProfileAllowShadows = mShadows;
        BakeTest::TearDown();
    }
    bool mShadows = true;
};

// Whether the segment from a to b crosses the convex polygon.
bool crosses(const Point3F& a, const Point3F& b, const std::vector<Point3F>& poly) {
    const Point3F n = mCross(poly[1] - poly[0], poly[2] - poly[0]);
    const F32 da = mDot(n, a - poly[0]), db = mDot(n, b - poly[0]);
    if ((da > 0) == (db > 0) || da == db)
        return false;
    const Point3F p = a + (b - a) * (da / (da - db));
    F32 sign = 0;
    for (size_t i = 0; i < poly.size(); ++i) {
        const F32 side = mDot(n, mCross(poly[(i + 1) % poly.size()] - poly[i], p - poly[i]));
        if (side * sign < 0)
            return false;
        if (side != 0)
            sign = side;
    }
    return true;
}

// A sun along `along` (normalised here): colour 0.6, ambient 0.2, casting shadows.
LightInfo sunAlong(Point3F along) {
    LightInfo sun;
    sun.mType = LightInfo::Vector;
    along.normalize();
    sun.mDirection = along;
    sun.mColor = ColorF(0.6f, 0.6f, 0.6f, 0);
    sun.mAmbient = ColorF(0.2f, 0.2f, 0.2f, 0);
    sun.mCastsShadows = true;
    return sun;
}

// A building standing in the open whose surfaces cast nothing (none seen from outside) still
// marks every square; the terrain must come out as if the building were not there. Before, every
// marked lexel lost the sun, so a mission with such a building had a terrain lit by ambient alone.
TEST_F(TerrainCasterTest, ABuildingThatCastsNothingLeavesTheSunOnTheTerrain) {
    std::unique_ptr<TerrainFile> f = terraintest::flatFile(320);
    f->buildGridMap();
    putOnDisc("terrains/flat.ter", *f);
    TerrainBlock* block = addBlock("terrains/flat.ter");
    ASSERT_TRUE(block);
    MatrixF at(true);
    at.setPosition(block->getTransform().getPosition() + Point3F(80 * 8, 128 * 8, 10.5f));
    BakedInstance* building = place(at, Point3F(4, 4, 4));
    ASSERT_TRUE(building);
    ASSERT_EQ(building->getCurrZone(0), 0u);

    LightInfo sun = sunAlong(Point3F(1.0f, 0.3f, -0.6f));
    const Point3F dir = sun.mDirection;

    SceneLighting job;
    InteriorProxy interior(building);
    job.mPassObjects.push_back(&interior);
    SceneLighting::TerrainProxy proxy(block), alone(block);
    proxy.mJob = &job;
    for (SceneLighting::TerrainProxy* p : {&proxy, &alone}) {
        p->init();
        ASSERT_TRUE(p->preLight(&sun));
        p->light(&sun);
    }
    EXPECT_EQ(std::count(proxy.mShadowMask.begin(), proxy.mShadowMask.end(), true), 65536);
    U32 same = 0;
    for (U32 i = 0; i < SceneLighting::TerrainProxy::Lexels; ++i)
        same += std::fabs(proxy.mLightmap[i].red - alone.mLightmap[i].red) < 1e-6f;
    EXPECT_EQ(same, U32(SceneLighting::TerrainProxy::Lexels));
    EXPECT_NEAR(proxy.mLightmap[100 + 512 * 100].red, 0.2f + 0.6f * -dir.z, 1e-4f);
}

TEST_F(TerrainCasterTest, ABuildingsShadowOnTheTerrainMatchesARayMarch) {
    // Flat ground at height 10 with a round hill; the building stands in the open west of it.
    std::unique_ptr<TerrainFile> f = terraintest::flatFile(320);
    for (S32 y = 0; y < 256; ++y)
        for (S32 x = 0; x < 256; ++x) {
            const F32 dx = F32(x - 110), dy = F32(y - 150);
            f->heightMap[terrainIndex(U32(x), U32(y))] =
                U16(320 + 1600.0f * std::exp(-(dx * dx + dy * dy) / (2 * 5.0f * 5.0f)));
        }
    f->buildGridMap();
    putOnDisc("terrains/hill.ter", *f);
    TerrainBlock* block = addBlock("terrains/hill.ter");
    ASSERT_TRUE(block);
    const Point3F origin = block->getTransform().getPosition();
    MatrixF at(true);
    at.setPosition(origin + Point3F(80 * 8, 128 * 8, 10.5f));
    BakedInstance* building = place(at, Point3F(4, 4, 4));
    ASSERT_TRUE(building);
    // The generated rooms are a closed shell; marked seen from outside, they all may cast.
    Interior* level = building->getDetailLevel(building->getNumDetailLevels() - 1);
    for (U32 s = 0; s < level->getSurfaceCount(); ++s)
        level->mSurfaces[s].surfaceFlags |= 0x10;
    ASSERT_EQ(building->getCurrZone(0), 0u);

    LightInfo sun = sunAlong(Point3F(1.0f, 0.3f, -0.6f));
    const Point3F dir = sun.mDirection;

    SceneLighting job;
    InteriorProxy interior(building);
    job.mPassObjects.push_back(&interior);
    SceneLighting::TerrainProxy proxy(block);
    proxy.mJob = &job;
    proxy.init();
    ASSERT_TRUE(proxy.preLight(&sun));
    proxy.light(&sun);

    // Every surface of the building in the world: a ray crossing any is blocked.
    std::vector<std::vector<Point3F>> shell;
    for (U32 s = 0; s < level->getSurfaceCount(); ++s) {
        const Interior::Surface& surface = level->getSurface(s);
        std::vector<Point3F> poly;
        for (U32 k = 0; k < surface.windingCount; ++k)
            poly.push_back(building->placePoint(level->getPoint(level->getWinding(surface.windingStart + k))));
        // Windings run as strips: put them in fan order for the inside test.
        std::vector<Point3F> fan{poly[0]};
        for (size_t k = 1; k < poly.size(); k += 2)
            fan.push_back(poly[k]);
        for (size_t k = (poly.size() - 1) & ~size_t(1); k >= 2; k -= 2)
            fan.push_back(poly[k]);
        shell.push_back(fan);
    }
    ASSERT_FALSE(shell.empty());

    // The same sun without the building, for the lexels its shadow does not reach.
    SceneLighting::TerrainProxy alone(block);
    alone.init();
    ASSERT_TRUE(alone.preLight(&sun));
    alone.light(&sun);

    const F32 s = F32(block->squareSize), lexel = s / 2, size = 256 * s;
    auto heightAt = [&](F32 x, F32 y) {
        x = std::fmod(std::fmod(x, size) + size, size);
        y = std::fmod(std::fmod(y, size) + size, size);
        F32 h = 0;
        block->getHeight(Point2F(x, y), &h);
        return h;
    };
    const F32 full = 0.6f * -dir.z;
    std::vector<U32> openShare(64 * 90, 16);
    U32 buildingDark = 0, hillDark = 0, disagree = 0, total = 0;
    for (U32 ly = 236; ly < 300; ++ly) {
        for (U32 lx = 150; lx < 240; ++lx) {
            // The hill: one march from the lexel's centre.
            const F32 cx = (lx + 0.5f) * lexel, cy = (ly + 0.5f) * lexel;
            bool hill = false;
            for (F32 t = 1.0f; t < 600.0f && !hill; t += 1.0f) {
                const Point3F q = Point3F(cx, cy, heightAt(cx, cy)) - dir * t;
                hill = heightAt(q.x, q.y) > q.z + 0.05f;
            }
            // The building: the share of 4 x 4 points of the lexel whose way to the sun is open.
            U32 open = 0;
            for (U32 j = 0; j < 4; ++j)
                for (U32 i = 0; i < 4; ++i) {
                    const F32 px = (lx + (i + 0.5f) / 4) * lexel, py = (ly + (j + 0.5f) / 4) * lexel;
                    const Point3F p = origin + Point3F(px, py, heightAt(px, py));
                    bool blocked = false;
                    for (const auto& poly : shell)
                        blocked = blocked || crosses(p, p - dir * 500.0f, poly);
                    open += !blocked;
                }
            const F32 got = proxy.mLightmap[lx + 512 * ly].red - 0.2f;
            openShare[(ly - 236) * 90 + (lx - 150)] = open;
            // Off the flat ground the sun's cosine differs: only the hill's shadow is checked there.
            Point3F up(0, 0, 1);
            block->getNormal(Point2F(cx, cy), &up, true);
            if (!hill && up.z < 0.9999f)
                continue;
            if (hill) {
                ++hillDark;
                EXPECT_NEAR(got, 0.0f, 1e-4f) << lx << "," << ly;
                continue;
            }
            ++total;
            buildingDark += open == 0;
            // A lexel wholly in the building's shadow or wholly out of it matches; one across
            // the edge lies within a quarter of the open share.
            const F32 expected = full * F32(open) / 16;
            const F32 slack = (open == 0 || open == 16) ? 0.02f : 0.3f * full;
            disagree += std::fabs(got - expected) > slack;
        }
    }
    // Where the building's shadow does not fall near a lexel, on the flat and on the hill's
    // slopes alike, the building changes nothing.
    U32 away = 0, unchanged = 0;
    for (U32 y = 1; y + 1 < 64; ++y)
        for (U32 x = 1; x + 1 < 90; ++x) {
            bool near = false;
            for (U32 k = 0; k < 9; ++k)
                near = near || openShare[(y + k / 3 - 1) * 90 + x + k % 3 - 1] != 16;
            if (near)
                continue;
            const U32 i = (x + 150) + 512 * (y + 236);
            ++away;
            unchanged += std::fabs(proxy.mLightmap[i].red - alone.mLightmap[i].red) < 1e-5f;
        }
    EXPECT_GT(away, 5000u);
    EXPECT_EQ(unchanged, away);
    EXPECT_GT(hillDark, 30u);
    EXPECT_GT(buildingDark, 100u);
    EXPECT_LE(disagree, total / 100) << disagree << " of " << total;
}

} // namespace

namespace {

// A box standing in for a static shape: its object box and its six faces as polygons.
class BoxShape : public SceneObject {
public:
    BoxShape(const Box3F& box, const MatrixF& at, const Point3F& scale) {
        mObjBox = box;
        setScale(scale);
        setTransform(at);
    }
    bool buildPolyList(AbstractPolyList* list, const Box3F&, const SphereF&) override {
        list->addBox(mObjBox);
        return true;
    }
};

// Static shapes mark only the squares their shadow can reach: the same light map as testing every
// square, from a small share of the squares. Boxes turned, scaled and on the hill's slope.
TEST_F(TerrainCasterTest, AStaticShapeMarksOnlyTheSquaresItsShadowCanReach) {
    std::unique_ptr<TerrainFile> f = terraintest::flatFile(320);
    for (S32 y = 0; y < 256; ++y)
        for (S32 x = 0; x < 256; ++x) {
            const F32 dx = F32(x - 110), dy = F32(y - 150);
            f->heightMap[terrainIndex(U32(x), U32(y))] =
                U16(320 + 1600.0f * std::exp(-(dx * dx + dy * dy) / (2 * 5.0f * 5.0f)));
        }
    f->buildGridMap();
    putOnDisc("terrains/hill.ter", *f);
    TerrainBlock* block = addBlock("terrains/hill.ter");
    ASSERT_TRUE(block);
    const Point3F origin = block->getTransform().getPosition();
    F32 ground = 0;
    block->getHeight(Point2F(104 * 8, 150 * 8), &ground);
    MatrixF turned(Point3F(0.2f, 0, 0.7f));
    turned.setPosition(origin + Point3F(104 * 8, 150 * 8, ground - 2));
    MatrixF upright(true);
    upright.setPosition(origin + Point3F(60 * 8, 60 * 8, 10));
    const struct {
        MatrixF at;
        Point3F scale;
        Point3F dir;
    } cases[] = {{upright, Point3F(1, 1, 1), Point3F(1.0f, 0.3f, -0.6f)},
                 {upright, Point3F(2, 0.5f, 3), Point3F(-0.4f, -1.0f, -0.5f)},
                 {turned, Point3F(1.5f, 1.5f, 1.5f), Point3F(0.7f, -0.7f, -0.4f)}};
    U32 anyShadow = 0;
    for (const auto& c : cases) {
        BoxShape box(Box3F(Point3F(-6, -4, 0), Point3F(6, 4, 20)), c.at, c.scale);
        LightInfo sun = sunAlong(c.dir);

        auto run = [&](SceneLighting::TerrainProxy& proxy, bool everySquare, bool cast) {
            proxy.init();
            ASSERT_TRUE(proxy.preLight(&sun));
            proxy.mShadowVolume = new ShadowVolumeBSP;
            if (cast) {
                if (everySquare)
                    proxy.markInteriorShadow(nullptr);
                else
                    ASSERT_TRUE(proxy.lkMarkStaticShadow(&box, &sun));
                proxy.addStatic(&box, &sun);
            }
            proxy.lightVector(&sun);
            delete proxy.mShadowVolume;
            proxy.mShadowVolume = nullptr;
        };
        SceneLighting::TerrainProxy footprint(block), every(block), none(block);
        run(footprint, false, true);
        run(every, true, true);
        run(none, false, false);
        const U32 marked = U32(std::count(footprint.mShadowMask.begin(), footprint.mShadowMask.end(), true));
        EXPECT_GT(marked, 0u);
        EXPECT_LT(marked, 65536u / 100) << marked;
        // Alike to a hair: a lexel tested against an empty stretch of the tree may come out a few
        // millionths darker.
        U32 same = 0, shadowed = 0;
        for (U32 i = 0; i < SceneLighting::TerrainProxy::Lexels; ++i) {
            same += std::fabs(footprint.mLightmap[i].red - every.mLightmap[i].red) < 1e-4f;
            shadowed += every.mLightmap[i].red < none.mLightmap[i].red - 1e-4f;
        }
        EXPECT_EQ(same, U32(SceneLighting::TerrainProxy::Lexels));
        anyShadow += shadowed;
    }
    EXPECT_GT(anyShadow, 0u);
}

} // namespace

namespace {

// A static shape's shadow on the baked terrain against a ray march: boxes upright, scaled and
// turned over flat ground, each lexel's share of 4 x 4 points whose way to the sun is open.
TEST_F(TerrainCasterTest, AStaticShapesShadowOnTheTerrainMatchesARayMarch) {
    std::unique_ptr<TerrainFile> f = terraintest::flatFile(320);
    f->buildGridMap();
    putOnDisc("terrains/flat.ter", *f);
    TerrainBlock* block = addBlock("terrains/flat.ter");
    ASSERT_TRUE(block);
    const Point3F origin = block->getTransform().getPosition();
    F32 ground = 0;
    block->getHeight(Point2F(100 * 8, 100 * 8), &ground);
    MatrixF upright(true);
    upright.setPosition(origin + Point3F(100 * 8, 100 * 8, ground));
    MatrixF turned(Point3F(0.3f, -0.2f, 0.9f));
    turned.setPosition(origin + Point3F(100 * 8, 100 * 8, ground + 4));
    const struct {
        MatrixF at;
        Point3F scale;
        Point3F dir;
    } cases[] = {{upright, Point3F(1, 1, 1), Point3F(1.0f, 0.3f, -0.6f)},
                 {upright, Point3F(2, 0.5f, 1.5f), Point3F(-0.4f, -1.0f, -0.5f)},
                 {turned, Point3F(1.5f, 1.5f, 1.5f), Point3F(0.7f, -0.7f, -0.4f)}};
    for (const auto& c : cases) {
        const Box3F objBox(Point3F(-6, -4, 0), Point3F(6, 4, 20));
        BoxShape box(objBox, c.at, c.scale);
        LightInfo sun = sunAlong(c.dir);
        const Point3F dir = sun.mDirection;

        SceneLighting::TerrainProxy proxy(block);
        proxy.init();
        ASSERT_TRUE(proxy.preLight(&sun));
        proxy.mShadowVolume = new ShadowVolumeBSP;
        ASSERT_TRUE(proxy.lkMarkStaticShadow(&box, &sun));
        proxy.addStatic(&box, &sun);
        proxy.lightVector(&sun);
        delete proxy.mShadowVolume;
        proxy.mShadowVolume = nullptr;

        // The box's six faces in the world.
        Point3F corners[8];
        for (U32 i = 0; i < 8; ++i) {
            Point3F p((i & 4) ? objBox.max.x : objBox.min.x, (i & 2) ? objBox.max.y : objBox.min.y,
                      (i & 1) ? objBox.max.z : objBox.min.z);
            p.convolve(c.scale);
            c.at.mulP(p);
            corners[i] = p;
        }
        const U32 faces[6][4] = {{7, 6, 4, 5}, {0, 2, 3, 1}, {7, 3, 2, 6}, {0, 1, 5, 4}, {7, 5, 1, 3}, {0, 4, 6, 2}};
        std::vector<std::vector<Point3F>> shell;
        for (const auto& face : faces)
            shell.push_back({corners[face[0]], corners[face[1]], corners[face[2]], corners[face[3]]});

        const F32 lexel = F32(block->squareSize) / 2;
        const F32 full = 0.6f * -dir.z;
        U32 dark = 0, disagree = 0, shaded = 0;
        for (U32 ly = 150; ly < 250; ++ly)
            for (U32 lx = 150; lx < 250; ++lx) {
                U32 open = 0;
                for (U32 j = 0; j < 4; ++j)
                    for (U32 i = 0; i < 4; ++i) {
                        const F32 px = (lx + (i + 0.5f) / 4) * lexel, py = (ly + (j + 0.5f) / 4) * lexel;
                        const Point3F p = origin + Point3F(px, py, ground);
                        bool blocked = false;
                        for (const auto& poly : shell)
                            blocked = blocked || crosses(p, p - dir * 500.0f, poly);
                        open += !blocked;
                    }
                const F32 got = proxy.mLightmap[lx + 512 * ly].red - 0.2f;
                const F32 expected = full * F32(open) / 16;
                const F32 slack = (open == 0 || open == 16) ? 0.02f : 0.3f * full;
                shaded += open < 16;
                dark += open == 0;
                disagree += std::fabs(got - expected) > slack;
            }
        // Before the cap faced away from the light, no lexel was darkened at all.
        EXPECT_GT(dark, 15u);
        EXPECT_LE(disagree, shaded / 20) << disagree << " of " << shaded << " lexels in or beside the shadow";
    }
}

} // namespace

namespace {

// Where a caster's shadow falls on a lexel, the lexel stands for the plane of the triangle under
// its first sample: from that sample's height, rising by the triangle's slope across the rows over
// one lexel (from the side the sweep reaches first) and by its slope along the row over the other.
// Flat ground at 10 with a vertex raised by 8 folds the squares around it, and the lexels chosen
// take their first sample on a triangle that rises by 4 over a lexel towards the raised vertex,
// while the ground at the lexel's own corners is at or near 10. A plate at height 12 shades what
// lies below it: on that plane half the lexel; with the plate ending at the lexel's middle, the
// share tells which way the plane rises. The share is checked against rays from points of the
// plane to the sun through the plate's faces. Before, the corners were the ground's own heights:
// a quarter of the lexel, or none, was lit under the whole plate.
TEST_F(TerrainCasterTest, ACastersShadowFallsOnThePlaneOfTheLexelsTriangle) {
    std::unique_ptr<TerrainFile> f = terraintest::flatFile(320);
    f->heightMap[terrainIndex(101, 101)] = 320 + 8 * 32;
    f->heightMap[terrainIndex(150, 100)] = 320 + 8 * 32;
    f->buildGridMap();
    putOnDisc("terrains/fold.ter", *f);
    TerrainBlock* block = addBlock("terrains/fold.ter");
    ASSERT_TRUE(block);
    ASSERT_EQ(block->squareSize, 8);
    const Point3F origin = block->getTransform().getPosition();

    // Rows swept towards +x or +y: lexel (200, 200), whose first sample is the corner (100, 100)
    // of the square whose far corner is raised. Rows swept towards -x: lexel (303, 200), whose
    // first sample is at vertex (151, 100), one square on from the raised (150, 100) behind it.
    const Box3F plate(Point3F(760, 760, 11.9f), Point3F(840, 840, 12));
    const Box3F farPlate(Point3F(1170, 760, 11.9f), Point3F(1250, 840, 12));
    const struct {
        const char* what;
        Point3F dir;
        U32 lx, ly;
        F32 riseU, riseV; // the plane's rise over the lexel along x and y, from 10 where it is lowest
        Box3F plate;
        F32 share; // of the plane above the plate or beside its shadow
    } cases[] = {
        {"rows along x", Point3F(1, 0, -10), 200, 200, 4, 0, plate, 0.5f},
        {"rows along y", Point3F(0, 1, -10), 200, 200, 0, 4, plate, 0.5f},
        {"rows along y, plate to the lexel's middle", Point3F(0, 1, -10), 200, 200, 0, 4,
         Box3F(Point3F(760, 760, 11.9f), Point3F(840, 802, 12)), 0.5f},
        {"rows along -x", Point3F(-1, 0, -10), 303, 200, -4, 0, farPlate, 0.5f},
        {"rows along -x, plate to the lexel's middle", Point3F(-1, 0, -10), 303, 200, -4, 0,
         Box3F(Point3F(1170, 760, 11.9f), Point3F(1214, 840, 12)), 1.0f},
    };
    MatrixF at(true);
    at.setPosition(origin);
    for (const auto& c : cases) {
        BoxShape box(c.plate, at, Point3F(1, 1, 1));
        LightInfo sun = sunAlong(c.dir);
        sun.mAmbient = ColorF(0, 0, 0, 0);
        const Point3F dir = sun.mDirection;
        auto run = [&](SceneLighting::TerrainProxy& proxy, bool cast) {
            proxy.init();
            ASSERT_TRUE(proxy.preLight(&sun));
            proxy.mShadowVolume = new ShadowVolumeBSP;
            if (cast) {
                proxy.markInteriorShadow(nullptr);
                proxy.addStatic(&box, &sun);
            }
            proxy.lightVector(&sun);
            delete proxy.mShadowVolume;
            proxy.mShadowVolume = nullptr;
        };
        SceneLighting::TerrainProxy shaded(block), open(block);
        run(shaded, true);
        run(open, false);

        Point3F corners[8];
        for (U32 i = 0; i < 8; ++i)
            corners[i] =
                origin + Point3F((i & 4) ? c.plate.max.x : c.plate.min.x, (i & 2) ? c.plate.max.y : c.plate.min.y,
                                 (i & 1) ? c.plate.max.z : c.plate.min.z);
        const U32 faces[6][4] = {{7, 6, 4, 5}, {0, 2, 3, 1}, {7, 3, 2, 6}, {0, 1, 5, 4}, {7, 5, 1, 3}, {0, 4, 6, 2}};
        const F32 x0 = c.lx * 4.0f, y0 = c.ly * 4.0f;
        U32 lit = 0;
        for (U32 j = 0; j < 16; ++j)
            for (U32 i = 0; i < 16; ++i) {
                const F32 u = (i + 0.5f) / 16, v = (j + 0.5f) / 16;
                const F32 z = 10 + (c.riseU < 0 ? -c.riseU * (1 - u) : c.riseU * u) + c.riseV * v;
                const Point3F p = origin + Point3F(x0 + 4 * u, y0 + 4 * v, z);
                bool blocked = false;
                for (const auto& face : faces)
                    blocked =
                        blocked || crosses(p, p - dir * 500.0f,
                                           {corners[face[0]], corners[face[1]], corners[face[2]], corners[face[3]]});
                lit += !blocked;
            }
        EXPECT_NEAR(F32(lit) / 256, c.share, 0.05f) << c.what;
        const U32 i = c.lx + 512 * c.ly;
        ASSERT_GT(open.mLightmap[i].red, 0.1f) << c.what;
        EXPECT_NEAR(shaded.mLightmap[i].red / open.mLightmap[i].red, F32(lit) / 256, 0.03f) << c.what;
    }
}

} // namespace
