// The placed brush map (tests/data/interior_map/brushes.map, hand-written): drawn through the
// scene graph, ray casts against a test of every brush face, convexes and poly lists, the shared
// resource scaled and divided once, replication, the editing queries and bad files.
#include "renderFixture.h"

#include "../interior/interiorTestSupport.h"
#include "../scene/sceneStartUp.h"
#include "GoldenImage.h"
#include "glTestSupport.h"

#include "collision/abstractPolyList.h"
#include "collision/convexBrush.h"
#include "core/bitStream.h"
#include "interior/interiorMap.h"
#include "math/mRandom.h"
#include "net/netObject.h"
#include "scene/container.h"
#include "scene/objectTypes.h"
#include "scene/sceneGraph.h"

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>

using namespace rendertest;

namespace {

std::string mapText() {
    std::ifstream in(std::string(BRASK_TEST_DATA) + "/interior_map/brushes.map", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class TestMap : public InteriorMap {
public:
    explicit TestMap(bool ghost) {
        if (ghost)
            mNetFlags |= NetObject::IsGhost;
    }
    U32 dirty() const { return mDirtyMask; }
};

class InteriorMapTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        InteriorMap::registerClasses();
        writeFile("maps/brushes.map", mapText());
        // Checker: two greens; brick: red courses with light joints. "missing" has no file.
        writeFile("maps/checker.png", pngBytes(32, 32, false, [](U32 x, U32 y, U8* p) {
                      const bool dark = ((x / 8) + (y / 8)) % 2;
                      p[0] = dark ? 40 : 120, p[1] = dark ? 110 : 200, p[2] = dark ? 40 : 110;
                  }));
        writeFile("maps/brick.png", pngBytes(64, 32, false, [](U32 x, U32 y, U8* p) {
                      const U32 shift = (y / 8) % 2 ? 8 : 0;
                      const bool joint = (x + shift) % 16 == 0 || y % 8 == 0;
                      p[0] = joint ? 220 : 170, p[1] = joint ? 210 : 60, p[2] = joint ? 200 : 40;
                  }));
    }
    void TearDown() override {
        for (TestMap* map : mMaps)
            if (map->isProperlyAdded())
                map->deleteObject();
            else
                delete map;
        mMaps.clear();
        RenderTest::TearDown();
    }

    // A registered map of the file at the placement; null when the add failed.
    TestMap* place(const char* file, bool ghost, const MatrixF& at = MatrixF(true),
                   const Point3F& scale = Point3F(1, 1, 1)) {
        auto* map = new TestMap(ghost);
        map->setFile(file);
        map->setTransform(at);
        map->setScale(scale);
        if (!map->registerObject()) {
            delete map;
            return nullptr;
        }
        mMaps.push_back(map);
        return map;
    }

    std::vector<TestMap*> mMaps;
};

// The nearest face of any brush that the segment (map object space) enters from the front: the
// crossing point must lie inside the face's polygon by its edges. `margin` is the crossing's
// distance from the nearest polygon edge.
struct BruteHit {
    bool hit = false;
    F32 t = 1.0f;
    Point3F normal;
    F32 margin = 0;
};

BruteHit bruteForce(const InteriorMapResource& map, const Point3F& a, const Point3F& b) {
    BruteHit best;
    for (const ConvexBrush* brush : map.mBrushes) {
        if (brush->status == ConvexBrush::Deleted)
            continue;
        const OptimizedPolyList& faces = brush->faces;
        for (const OptimizedPolyList::Poly& poly : faces.polyList) {
            const PlaneF& plane = faces.planeList[poly.plane];
            const F32 da = plane.distToPlane(a), db = plane.distToPlane(b);
            if (!(da > 0 && db < 0))
                continue;
            const F32 t = da / (da - db);
            if (t >= best.t)
                continue;
            const Point3F p = a + (b - a) * t;
            F32 margin = 1e30f;
            S32 sign = 0;
            bool inside = true;
            for (U32 k = 0; k < poly.vertexCount && inside; k++) {
                const Point3F& p0 = faces.points[faces.indexList[poly.vertexStart + k]];
                const Point3F& p1 = faces.points[faces.indexList[poly.vertexStart + (k + 1) % poly.vertexCount]];
                Point3F edge = p1 - p0, c;
                mCross(edge, p - p0, &c);
                const F32 side = mDot(c, plane.getNormal());
                const S32 s = side > 0 ? 1 : -1;
                inside = sign == 0 || s == sign;
                sign = s;
                margin = std::min(margin, std::fabs(side) / edge.len());
            }
            if (inside)
                best = {true, t, plane.getNormal(), margin};
        }
    }
    return best;
}

bool startsInsideABrush(const InteriorMapResource& map, const Point3F& p) {
    for (const ConvexBrush* brush : map.mBrushes) {
        bool inside = true;
        for (const PlaneF& plane : brush->faces.planeList)
            inside &= plane.distToPlane(p) < 0.01f;
        if (inside)
            return true;
    }
    return false;
}

MatrixF placement() {
    MatrixF at(Point3F(0, 0, 0.6f));
    at.setPosition(Point3F(3, -2, 1));
    return at;
}

} // namespace

// The map from above and to the side, through the scene graph: textured slab, block, ramp and
// detail pillar; the block with the missing texture is white; the portal and trigger are not
// drawn. Random-colour modes give the same frame twice and leave the scripts' generator alone.
TEST_F(InteriorMapTest, TheBrushMapThroughTheSceneGolden) {
    TestMap* map = place("maps/brushes.map", true);
    ASSERT_NE(map, nullptr);
    view(Point3F(13, -17, 11), Point3F(0, 0, 1));
    gClientSceneGraph->renderScene(0xFFFFFFFF);
    const std::vector<U8> picture = gltest::shown(Width, Height);
    EXPECT_TRUE(matchesGolden("interiorMapBrushes", picture, Width, Height, 2));

    // Every brush in its own colour, every face in its own: the same frame twice.
    for (U32 mode : {5u, 6u}) {
        map->setRenderMode(mode);
        gRandGen.setSeed(77);
        const F32 before = MRandomLCG(77).randF();
        view(Point3F(13, -17, 11), Point3F(0, 0, 1));
        gClientSceneGraph->renderScene(0xFFFFFFFF);
        const std::vector<U8> first = gltest::shown(Width, Height);
        view(Point3F(13, -17, 11), Point3F(0, 0, 1));
        gClientSceneGraph->renderScene(0xFFFFFFFF);
        EXPECT_EQ(gltest::shown(Width, Height), first) << mode;
        EXPECT_NE(first, picture) << mode;
        EXPECT_EQ(gRandGen.randF(), before) << "mode " << mode << " drew from the scripts' generator";
    }
    // Modes 4, 7 and 8 draw nothing of the map: the frame is the one without it.
    std::vector<std::vector<U8>> frames;
    for (U32 mode : {4u, 7u, 8u}) {
        map->setRenderMode(mode);
        view(Point3F(13, -17, 11), Point3F(0, 0, 1));
        gClientSceneGraph->renderScene(0xFFFFFFFF);
        frames.push_back(gltest::shown(Width, Height));
    }
    map->deleteObject();
    mMaps.clear();
    view(Point3F(13, -17, 11), Point3F(0, 0, 1));
    gClientSceneGraph->renderScene(0xFFFFFFFF);
    const std::vector<U8> without = gltest::shown(Width, Height);
    for (const std::vector<U8>& frame : frames)
        EXPECT_EQ(frame, without);
}

// A face marked never to be drawn (texture index -2) leaves a hole where it was.
TEST_F(InteriorMapTest, AFaceWithoutTextureIndexIsNeverDrawn) {
    TestMap* map = place("maps/brushes.map", true);
    ASSERT_NE(map, nullptr);
    view(Point3F(13, -17, 11), Point3F(0, 0, 1));
    gClientSceneGraph->renderScene(0xFFFFFFFF);
    const std::vector<U8> whole = gltest::shown(Width, Height);
    // The slab's top face.
    ConvexBrush* slab = map->getResource()->mBrushes[0];
    for (OptimizedPolyList::Poly& poly : slab->faces.polyList)
        if (slab->faces.planeList[poly.plane].z > 0.9f)
            poly.material = U32(-2);
    view(Point3F(13, -17, 11), Point3F(0, 0, 1));
    gClientSceneGraph->renderScene(0xFFFFFFFF);
    EXPECT_NE(gltest::shown(Width, Height), whole);
}

// Random segments against the placed map (turned, moved and scaled), through the container as a
// player's shot meets it, and in object space: hit or miss, where, and the face's normal, as a
// test of every face of every brush (portal and trigger brushes included) finds them.
TEST_F(InteriorMapTest, RayCastsMatchBruteForce) {
    const Point3F scale(1.5f, 1.0f, 0.75f);
    TestMap* map = place("maps/brushes.map", false, placement(), scale);
    ASSERT_NE(map, nullptr);
    const InteriorMapResource& res = *map->getResource();
    std::mt19937 rng(57);
    std::uniform_real_distribution<F32> ux(-20, 20), uy(-20, 20), uz(-4, 14);
    U32 hits = 0, misses = 0;
    for (U32 i = 0; i < 4000; i++) {
        const Point3F a(ux(rng), uy(rng), uz(rng)), b(ux(rng), uy(rng), uz(rng));
        if (startsInsideABrush(res, a))
            continue;
        const BruteHit want = bruteForce(res, a, b);
        if (want.hit && want.margin < 1e-3f)
            continue;
        RayInfo info;
        const bool got = map->castRay(a, b, &info);
        ASSERT_EQ(got, want.hit) << i;
        if (!got) {
            misses++;
            continue;
        }
        hits++;
        EXPECT_NEAR(info.t, want.t, 1e-4f) << i;
        EXPECT_NEAR(mDot(info.normal, want.normal), 1.0f, 1e-4f) << i;
        EXPECT_EQ(info.object, map);
        EXPECT_EQ(info.face, -1);

        // The same segment in the world, through the container.
        Point3F wa(a.x * scale.x, a.y * scale.y, a.z * scale.z), wb(b.x * scale.x, b.y * scale.y, b.z * scale.z);
        placement().mulP(wa);
        placement().mulP(wb);
        RayInfo world;
        ASSERT_TRUE(gServerContainer.castRay(wa, wb, InteriorMapObjectType, &world)) << i;
        EXPECT_EQ(world.object, map);
        EXPECT_NEAR(world.t, want.t, 1e-3f) << i;
    }
    EXPECT_GT(hits, 1000u);
    EXPECT_GT(misses, 300u);

    // A hit exactly at the end, or past it, is no hit.
    RayInfo info;
    EXPECT_FALSE(map->castRay(Point3F(0, 0, 10), Point3F(0, 0, 5), &info));
    EXPECT_TRUE(map->castRay(Point3F(0, 0, 10), Point3F(0, 0, -1), &info));
    EXPECT_NEAR(info.point.z, 0.0f, 1e-4f);
    // A deleted brush is passed through: the slab's top goes, the ray meets nothing else there.
    map->getResource()->mBrushes[0]->status = ConvexBrush::Deleted;
    EXPECT_FALSE(map->castRay(Point3F(0, 0, 10), Point3F(0, 0, -1), &info));
}

// Convexes: one per drawn brush the box touches, none twice for the same caller, none for portal
// or trigger brushes or deleted ones; their poly lists are the brush's faces in the world.
TEST_F(InteriorMapTest, ConvexesCoverTheDrawnBrushesOnce) {
    TestMap* map = place("maps/brushes.map", false, placement());
    ASSERT_NE(map, nullptr);
    auto count = [](Convex& c) {
        U32 n = 0;
        CollisionWorkingList& wl = c.getWorkingList();
        for (CollisionWorkingList* itr = wl.wLink.next; itr != &wl; itr = itr->wLink.next)
            n++;
        return n;
    };
    Convex caller;
    map->buildConvex(map->getWorldBox(), &caller);
    EXPECT_EQ(count(caller), 5u); // slab, block, ramp, white block, pillar
    map->buildConvex(map->getWorldBox(), &caller);
    EXPECT_EQ(count(caller), 5u);

    // Inside the portal and the trigger nothing is met; at the portal's foot, only the slab.
    Convex near;
    auto around = [&](const Point3F& at) {
        Point3F world;
        placement().mulP(at, &world);
        map->buildConvex(Box3F(world - Point3F(0.5f, 0.5f, 0.5f), world + Point3F(0.5f, 0.5f, 0.5f)), &near);
    };
    around(Point3F(0, -12, 3));
    around(Point3F(12, -12, 1.2f));
    EXPECT_EQ(count(near), 0u);
    around(Point3F(0, -12, 0));
    ASSERT_EQ(count(near), 1u);
    auto* piece = static_cast<InteriorMapConvex*>(near.getWorkingList().wLink.next->convex);
    EXPECT_EQ(piece->brushIndex, 0u);
    EXPECT_EQ(piece->getObject(), map);
    EXPECT_EQ(piece->support(Point3F(1, 2, 3)), Point3F(0, 0, 0));
    ConcretePolyList list;
    piece->getPolyList(&list);
    ASSERT_EQ(list.polyList.size(), 6u);
    Point3F corner;
    placement().mulP(Point3F(16, 16, 0), &corner);
    bool found = false;
    for (const Point3F& p : list.pointList)
        found |= (p - corner).len() < 1e-4f;
    EXPECT_TRUE(found) << "the slab's corner placed in the world";
    EXPECT_EQ(list.polyList[0].object, map);

    map->getResource()->mBrushes[1]->status = ConvexBrush::Deleted;
    Convex after;
    map->buildConvex(map->getWorldBox(), &after);
    EXPECT_EQ(count(after), 4u);

    // A piece whose brush an editing tool removed since names no brush: it gives no polygons.
    InteriorMapConvex* last = nullptr;
    CollisionWorkingList& wl = after.getWorkingList();
    for (CollisionWorkingList* itr = wl.wLink.next; itr != &wl; itr = itr->wLink.next)
        last = static_cast<InteriorMapConvex*>(itr->convex);
    ASSERT_NE(last, nullptr);
    while (map->getResource()->mBrushes.size() > last->brushIndex)
        map->removeBrush(S32(map->getResource()->mBrushes.size()) - 1);
    ConcretePolyList stale;
    last->getPolyList(&stale);
    EXPECT_TRUE(stale.polyList.empty());
}

// The server object and its ghost share the resource: the brushes are scaled by the geometry
// scale once and the texture generators divided by the texture sizes once; the object box is the
// scaled brushes' bounds.
TEST_F(InteriorMapTest, TheSharedMapIsScaledAndDividedOnce) {
    TestMap* server = place("maps/brushes.map", false);
    ASSERT_NE(server, nullptr);
    const InteriorMapResource& res = *server->getResource();
    EXPECT_EQ(res.mBrushScale, 2.0f);
    EXPECT_TRUE(res.mTexGensCalced);
    EXPECT_EQ(server->getObjBox(), Box3F(-16, -16, -2, 16, 16, 10));
    // The slab's top: x / 0.25 texels over a 32-texel checker, times the geometry scale.
    const ConvexBrush& slab = *res.mBrushes[0];
    const ConvexBrush::TexInfo& top = slab.texInfos[4];
    EXPECT_FLOAT_EQ(top.texGens[0].x, 4.0f / 32.0f * 2.0f);
    EXPECT_FLOAT_EQ(top.texDiv[0], 32.0f);
    // The missing texture divides by 16.
    const ConvexBrush& white = *res.mBrushes[3];
    EXPECT_FLOAT_EQ(white.texInfos[0].texDiv[0], 16.0f);
    EXPECT_FLOAT_EQ(white.texInfos[0].texGens[0].y, 4.0f / 16.0f * 2.0f);

    TestMap* ghost = place("maps/brushes.map", true);
    ASSERT_NE(ghost, nullptr);
    EXPECT_EQ(ghost->getResource()->mBrushes[0], &slab);
    EXPECT_FLOAT_EQ(top.texGens[0].x, 4.0f / 32.0f * 2.0f);
    EXPECT_EQ(ghost->getObjBox(), server->getObjBox());
    EXPECT_EQ(slab.bounds, Box3F(-16, -16, -2, 16, 16, 0));

    // Editing queries.
    EXPECT_EQ(server->getTextureCount(), 3);
    EXPECT_STREQ(server->getTextureName(1), "brick");
    EXPECT_STREQ(server->getTextureName(3), "");
    EXPECT_STREQ(server->getTextureName(-1), "");
    EXPECT_EQ(server->getTextureSize(1), Point2I(64, 32));
    EXPECT_EQ(server->getTextureSize(2), Point2I(0, 0));
    EXPECT_EQ(server->getTextureSize(9), Point2I(0, 0));
    EXPECT_STREQ(server->getTexturePathway(), "maps/");
    const S32 last = S32(res.mBrushes.size()) - 1;
    EXPECT_EQ(server->getBrushIndex(U32(res.mBrushes[U32(last)]->id)), last);
    EXPECT_EQ(server->getBrushIndex(9999), -1);
    const U32 brushes = res.mBrushes.size();
    server->removeBrush(S32(brushes));
    server->removeBrush(-1);
    EXPECT_EQ(res.mBrushes.size(), brushes);
    server->removeBrush(last);
    EXPECT_EQ(res.mBrushes.size(), brushes - 1);
}

// The file and texture directories: up to the last slash, else the last backslash, else the
// working directory as it stands; the texture directory keeps the first one.
TEST_F(InteriorMapTest, PathsFollowTheLastSeparator) {
    const struct {
        const char* file;
        const char* dir;
    } cases[] = {
        {"maps/sub/a.map", "maps/sub/"},
        {"maps\\b.map", "maps\\"},
        {"x/y\\c.map", "x/"},
        {"plain.map", "/"},
    };
    for (const auto& c : cases) {
        InteriorMap map;
        EXPECT_TRUE(map.setPath(c.file));
        EXPECT_STREQ(map.getFilePath(), c.dir) << c.file;
        EXPECT_STREQ(map.getTexturePathway(), c.dir) << c.file;
        map.setPath("other/d.map");
        EXPECT_STREQ(map.getFilePath(), "other/");
        EXPECT_STREQ(map.getTexturePathway(), c.dir) << c.file;
    }
}

// Files that are no brush map: missing, an interior file, broken text; and a map without any
// processed brush keeps its box inverted and joins the scene.
TEST_F(InteriorMapTest, BadFilesFailTheAddWithTheirMessage) {
    writeFile("maps/building.dif", interiortest::fixture("building.dif"));
    writeFile("maps/broken.map", std::string("{\n\"classname\" \"worldspawn\n\"\n}\n"));
    for (const char* file : {"maps/nothere.map", "maps/building.dif", "maps/broken.map", ""}) {
        scenetest::lines().clear();
        EXPECT_EQ(place(file, false), nullptr) << file;
        EXPECT_TRUE(interiortest::logged(std::string("Unable to load interior: ") + file)) << file;
    }
    writeFile("maps/flat.map",
              std::string("{\n\"classname\" \"worldspawn\"\n{\n( 0 0 0 ) ( 1 0 0 ) ( 2 0 0 ) checker [ 1 0 0 0 ] "
                          "[ 0 1 0 0 ] 0 1 1\n}\n}\n"));
    TestMap* flat = place("maps/flat.map", false);
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(flat->getObjBox(), Box3F(1e10f, 1e10f, 1e10f, -1e10f, -1e10f, -1e10f));
    RayInfo info;
    EXPECT_FALSE(flat->castRay(Point3F(0, 0, 5), Point3F(0, 0, -5), &info));
}

// A map without brushes has no texture format: its generators are not divided.
TEST_F(InteriorMapTest, AMapWithoutBrushesIsNotDivided) {
    writeFile("maps/empty.map", std::string("{\n\"classname\" \"worldspawn\"\n}\n"));
    TestMap* empty = place("maps/empty.map", false);
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(empty->getResource()->mTexGensCalced);
    EXPECT_EQ(empty->getTextureCount(), 0);
}

// Placement and render mode travel to the ghost: the placement flag carries the transform, the
// scale and the file; an empty mask carries two clear flags.
TEST_F(InteriorMapTest, PlacementAndRenderModeReplicate) {
    TestMap* server = place("maps/brushes.map", false, placement(), Point3F(2, 2, 2));
    ASSERT_NE(server, nullptr);
    server->setRenderMode(6);
    server->inspectPostApply();
    EXPECT_TRUE(server->dirty() & InteriorMap::PlacementMask);

    U8 buffer[1024];
    BitStream out(buffer, sizeof(buffer));
    server->packUpdate(nullptr, InteriorMap::PlacementMask | InteriorMap::RenderModeMask, &out);
    TestMap ghost(true);
    BitStream in(buffer, sizeof(buffer));
    ghost.unpackUpdate(nullptr, &in);
    EXPECT_EQ(in.getCurPos(), out.getCurPos());
    EXPECT_STREQ(ghost.getFile(), "maps/brushes.map");
    EXPECT_EQ(ghost.getScale(), Point3F(2, 2, 2));
    EXPECT_EQ(ghost.getRenderMode(), 6u);
    const MatrixF& got = ghost.getTransform();
    for (U32 i = 0; i < 16; i++)
        EXPECT_NEAR(got[i], placement()[i], 1e-4f) << i;

    BitStream none(buffer, sizeof(buffer));
    const U32 start = none.getCurPos();
    server->packUpdate(nullptr, 0, &none);
    BitStream back(buffer, sizeof(buffer));
    TestMap other(true);
    other.unpackUpdate(nullptr, &back);
    EXPECT_EQ(back.getCurPos(), none.getCurPos());
    EXPECT_EQ(other.getRenderMode(), 0u);
    EXPECT_LE(none.getCurPos() - start, 8u);
}
