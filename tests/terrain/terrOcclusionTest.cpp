// The terrain occlusion check of the scene traversal, over a real terrain block: a point behind a
// ridge is hidden, one standing above the ridge, one in front of it and any seen from a camera
// under the ground are not.
#include "scene/sceneEnvironment.h"
#include "terrainTestSupport.h"

bool terrCheck(SceneTerrain* terrain, SceneObject* obj, const Point3F& cameraPosition);

using namespace terraintest;

namespace {

class Marker : public SceneObject {
public:
    explicit Marker(const Box3F& box) {
        mObjBox = box;
        resetWorldBox();
    }
};

using TerrainOcclusionTest = TerrainTest;

// Flat ground at 10 with a ridge 60 high between x = 96 and x = 160, along the whole block.
TEST_F(TerrainOcclusionTest, APointBehindARidgeIsHiddenAndOneAboveItIsNot) {
    std::unique_ptr<TerrainFile> f = flatFile(320);
    for (U32 y = 0; y < TerrainBlockSize; ++y)
        for (U32 x = 12; x <= 20; ++x)
            f->heightMap[terrainIndex(x, y)] = 60 * 32;
    f->buildGridMap();
    putOnDisc("terrains/ridge.ter", *f);
    TerrainBlock* block = addBlock("terrains/ridge.ter");
    ASSERT_TRUE(block);
    // Places are given in terrain space and handed to the check in world space, as the scene has them.
    auto world = [&](const Point3F& p) {
        Point3F w;
        block->getTransform().mulP(p, &w);
        return w;
    };
    auto worldBox = [&](const Box3F& b) { return Box3F(world(b.min), world(b.max)); };
    const Point3F camera(16, 128, 15);
    struct Case {
        const char* what;
        Box3F box;
        Point3F from;
        bool hidden;
    } cases[] = {
        {"a low post behind the ridge", Box3F(250, 126, 10, 254, 130, 14), camera, true},
        {"a mast behind the ridge, rising far above it", Box3F(250, 126, 10, 254, 130, 200), camera, false},
        {"a low post in front of the ridge", Box3F(60, 126, 10, 64, 130, 14), camera, false},
        {"the low post seen from high above", Box3F(250, 126, 10, 254, 130, 14), Point3F(16, 128, 400), false},
        {"a post behind the ridge, seen from under the ground", Box3F(250, 126, 10, 254, 130, 40), Point3F(16, 128, 5),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Marker marker(worldBox(c.box));
        EXPECT_EQ(terrCheck(block, &marker, world(c.from)), c.hidden);
    }
}

} // namespace
