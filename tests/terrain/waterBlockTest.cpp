// The water block: placing over the terrain grid, submersion and liquid kinds, rays against its
// top face, the depth alphas, the whole state round-tripping through an update (and truncated
// updates failing cleanly), and the class-wide submerge textures.
#include "terrain/waterBlock.h"

#include "audio/audioDataBlock.h"
#include "collision/collision.h"
#include "console/console.h"
#include "core/bitStream.h"
#include "gfx/gBitmap.h"
#include "scene/sceneGraph.h"
#include "sim/sim.h"
#include "terrainTestSupport.h"

#include <cstring>
#include <memory>
#include <vector>

using namespace terraintest;

namespace {

class WaterBlockTest : public TerrainTest {
protected:
    // The server scene, so that water blocks look for the terrain under them; it outlives the
    // objects the fixture removes.
    void SetUp() override {
        TerrainTest::SetUp();
        mGraph = std::make_unique<SceneGraph>(false);
        gServerSceneGraph = mGraph.get();
    }
    void TearDown() override {
        // Blocks made by addBlock belong to no group: they leave the container only when deleted.
        if (mTerrain)
            mTerrain->deleteObject();
        TerrainTest::TearDown();
        gServerSceneGraph = nullptr;
        mGraph.reset();
    }
    TerrainBlock* ground(const std::string& name, TerrainFile& file, S32 squareSize = 8) {
        putOnDisc(name, file);
        mTerrain = addBlock(name, squareSize);
        return mTerrain;
    }
    std::unique_ptr<SceneGraph> mGraph;
    TerrainBlock* mTerrain = nullptr;

    WaterBlock* addWater(const Point3F& position, const Point3F& scale, const char* extra = "") {
        char script[512];
        std::snprintf(script, sizeof script,
                      "return new WaterBlock() { position = \"%g %g %g\"; scale = \"%g %g %g\"; %s };", position.x,
                      position.y, position.z, scale.x, scale.y, scale.z, extra);
        const char* id = Con::evaluate(script);
        return dynamic_cast<WaterBlock*>(Sim::findObject(id));
    }
};

TEST_F(WaterBlockTest, AWaterBlockSnapsToTheTerrainGridAndDropsItsRotation) {
    // Dry ground at 40 units; the water's surface at 60 covers it all.
    std::unique_ptr<TerrainFile> flat = flatFile(U16(40 * 32));
    ASSERT_NE(ground("terrains/g.ter", *flat), nullptr);
    WaterBlock* water = addWater(Point3F(100, 200, 50), Point3F(500, 300, 10), "rotation = \"0 0 1 30\";");
    ASSERT_NE(water, nullptr);
    EXPECT_NE(water->getTerrain(), nullptr);
    EXPECT_EQ(water->getTerrainHalfWidth(), 1024u);
    EXPECT_FLOAT_EQ(water->getSurfaceHeight(), 60);
    const fluid& f = water->getFluid();
    EXPECT_EQ(f.m_OriginSquareX, 141);
    EXPECT_EQ(f.m_OriginSquareY, 153);
    EXPECT_EQ(f.m_WidthSquares, 64);
    EXPECT_EQ(f.m_HeightSquares, 40);
    const Point3F position = water->getPosition();
    EXPECT_EQ(position, Point3F(104, 200, 50));
    EXPECT_EQ(water->getScale(), Point3F(500, 300, 10));
    Point3F x;
    water->getTransform().getColumn(0, &x);
    EXPECT_EQ(x, Point3F(1, 0, 0)) << "no rotation";
    EXPECT_TRUE(water->isPointSubmerged(Point3F(110, 210, 59.99f)));
    EXPECT_FALSE(water->isPointSubmerged(Point3F(110, 210, 60.01f)));
    EXPECT_TRUE(water->isPointSubmerged(Point3F(110, 210, -500)));
    EXPECT_TRUE(water->isPointSubmergedSimple(Point3F(110, 210, 0)));
}

TEST_F(WaterBlockTest, TheTerrainUnderTheWaterDecidesWhereItLies) {
    // Squares of 4 units (half width 512); ground at 40 with a basin at 5 over squares 140-150.
    std::unique_ptr<TerrainFile> basin = flatFile(U16(40 * 32));
    for (S32 y = 140; y <= 150; y++)
        for (S32 x = 140; x <= 150; x++)
            basin->heightMap[terrainIndex(x, y)] = U16(5 * 32);
    basin->buildGridMap();
    ASSERT_NE(ground("terrains/basin.ter", *basin, 4), nullptr);
    // The rectangle covers squares 128 to 191 each way; the surface at 20.
    WaterBlock* water = addWater(Point3F(0, 0, 10), Point3F(256, 256, 10));
    ASSERT_NE(water, nullptr);
    EXPECT_EQ(water->getTerrainHalfWidth(), 512u);
    EXPECT_EQ(water->getFluid().m_OriginSquareX, 128);
    // World x of square 145 is 145 * 4 - 512 = 68.
    EXPECT_TRUE(water->isPointSubmerged(Point3F(68, 68, 15)));
    EXPECT_FALSE(water->isPointSubmerged(Point3F(200, 200, 15))) << "dry ground";
    // The terrain goes first: the water reads its heights no more and holds water everywhere.
    mTerrain->deleteObject();
    mTerrain = nullptr;
    EXPECT_EQ(water->getTerrain(), nullptr);
    water->setScale(Point3F(256, 256, 12));
    EXPECT_TRUE(water->isPointSubmerged(Point3F(200, 200, 15)));
}

TEST_F(WaterBlockTest, LiquidKindsAndTheirNames) {
    struct Row {
        U32 type;
        bool water, lava, quicksand;
    };
    const Row rows[] = {{0, true, false, false}, {3, true, false, false}, {4, false, true, false},
                        {6, false, true, false}, {7, false, false, true}, {8, false, false, false}};
    for (const Row& row : rows) {
        EXPECT_EQ(WaterBlock::isWater(row.type), row.water) << row.type;
        EXPECT_EQ(WaterBlock::isLava(row.type), row.lava) << row.type;
        EXPECT_EQ(WaterBlock::isQuicksand(row.type), row.quicksand) << row.type;
    }
    WaterBlock* lava = addWater(Point3F(0, 0, 0), Point3F(64, 64, 5), "liquidType = \"CrustyLava\";");
    ASSERT_NE(lava, nullptr);
    EXPECT_EQ(lava->getLiquidType(), 6u);
    EXPECT_STREQ(Con::evaluate(("return " + std::to_string(lava->getId()) + ".liquidType;").c_str()), "CrustyLava");
}

TEST_F(WaterBlockTest, RaysHitTheTopFaceOverWater) {
    WaterBlock* water = addWater(Point3F(0, 0, 0), Point3F(64, 64, 5));
    ASSERT_NE(water, nullptr);
    RayInfo info;
    ASSERT_TRUE(water->castRay(Point3F(0.5f, 0.5f, 2), Point3F(0.5f, 0.5f, 0), &info));
    EXPECT_FLOAT_EQ(info.t, 0.5f);
    EXPECT_EQ(info.normal, Point3F(0, 0, 1));
    EXPECT_EQ(info.point, Point3F(0.5f, 0.5f, 1));
    EXPECT_EQ(info.object, water);
    EXPECT_FALSE(water->castRay(Point3F(0.5f, 0.5f, 0.5f), Point3F(0.5f, 0.5f, 0.2f), &info));
    EXPECT_FALSE(water->castRay(Point3F(0.5f, 0.5f, 3), Point3F(0.5f, 0.5f, 2), &info));
    // Beside the rectangle there is no water to hit.
    EXPECT_FALSE(water->castRay(Point3F(3, 0.5f, 2), Point3F(3, 0.5f, 0), &info));
    // A ray lying in the surface plane does not divide by zero.
    EXPECT_FALSE(water->castRay(Point3F(0.2f, 0.5f, 1), Point3F(0.8f, 0.5f, 1), &info));
}

TEST_F(WaterBlockTest, DepthAlphasRiseToTheShoreDepthAndTheShoreFallsBeyond) {
    struct Row {
        F32 depth;
        bool shore;
        U8 alpha;
    };
    const Row rows[] = {
        {-5, false, 7},                                      // above the surface: the shoreline's alpha (0.03)
        {10, false, 131},                                    // 255 x 0.515
        {20, false, 255}, {25, false, 255}, {30, true, 123}, // 255 x (1 - 0.515)
        {40, true, 0},    {10, true, 131},
    };
    for (const Row& row : rows)
        EXPECT_EQ(WaterBlock::depthAlpha(row.depth, row.shore, 0.03f, 1, 20, 1), row.alpha)
            << row.depth << (row.shore ? " shore" : "");
    // A steeper gradient rises faster.
    EXPECT_GT(WaterBlock::depthAlpha(5, false, 0.03f, 1, 20, 2), WaterBlock::depthAlpha(5, false, 0.03f, 1, 20, 1));
}

TEST_F(WaterBlockTest, TheWholeStateTravelsInEveryUpdateAndTruncatedOnesFailCleanly) {
    WaterBlock* source = addWater(Point3F(8, 16, 2), Point3F(64, 32, 3),
                                  "surfaceTexture = \"water/surface\"; liquidType = \"Quicksand\"; density = 2.5;"
                                  "FlowAngle = 45; specularColor = \"1 0.5 0.25 1\"; removeWetEdges = true;"
                                  "UseDepthMask = false; tile = false;");
    ASSERT_NE(source, nullptr);
    std::vector<U8> buffer(4096);
    BitStream out(buffer.data(), U32(buffer.size()));
    source->packUpdate(nullptr, ~0u, &out);
    const U32 bits = out.getCurPos();

    WaterBlock copy;
    BitStream in(buffer.data(), U32(buffer.size()));
    copy.unpackUpdate(nullptr, &in);
    EXPECT_EQ(in.getCurPos(), bits);
    EXPECT_STREQ(copy.mSurfaceName, "water/surface");
    EXPECT_EQ(copy.getLiquidType(), 7u);
    EXPECT_FLOAT_EQ(copy.getDensity(), 2.5f);
    EXPECT_FLOAT_EQ(copy.mFlowAngle, 45);
    EXPECT_NEAR(copy.mSpecularColor.green, 0.5f, 1.0f / 255);
    EXPECT_TRUE(copy.mRemoveWetEdges);
    EXPECT_FALSE(copy.mUseDepthMask);
    EXPECT_FALSE(copy.mTile);
    EXPECT_EQ(copy.getPosition(), source->getPosition());
    EXPECT_EQ(copy.getScale(), source->getScale());
    EXPECT_FLOAT_EQ(copy.getSurfaceHeight(), source->getSurfaceHeight());

    // The update written again from the copy is the same bits.
    std::vector<U8> again(4096);
    BitStream rewrite(again.data(), U32(again.size()));
    copy.packUpdate(nullptr, ~0u, &rewrite);
    ASSERT_EQ(rewrite.getCurPos(), bits);
    EXPECT_EQ(std::memcmp(buffer.data(), again.data(), (bits + 7) / 8), 0);

    // Every truncation reads without a crash and leaves the stream marked as short.
    const U32 bytes = (bits + 7) / 8;
    for (U32 cut = 0; cut + 1 < bytes; cut++) {
        std::vector<U8> shortBuffer(buffer.begin(), buffer.begin() + cut);
        shortBuffer.push_back(0);
        BitStream truncated(shortBuffer.data(), S32(cut));
        WaterBlock victim;
        victim.unpackUpdate(nullptr, &truncated);
        EXPECT_FALSE(truncated.isValid()) << "cut at byte " << cut;
    }
}

TEST_F(WaterBlockTest, AudioEnvironmentsTravelByIdAndAnIdNamingNoEnvironmentGivesNone) {
    WaterBlock* water = addWater(Point3F(0, 0, 0), Point3F(32, 32, 2));
    ASSERT_NE(water, nullptr);
    Con::evaluate("datablock AudioEnvironment(Cave) { useRoom = false; };");
    auto* cave = dynamic_cast<AudioEnvironment*>(Sim::findObject("Cave"));
    ASSERT_NE(cave, nullptr);
    water->mAudioEnvironment = cave;
    std::vector<U8> buffer(4096);
    BitStream out(buffer.data(), U32(buffer.size()));
    water->packUpdate(nullptr, ~0u, &out);
    auto unpacked = [&] {
        WaterBlock copy;
        BitStream in(buffer.data(), U32(buffer.size()));
        copy.unpackUpdate(nullptr, &in);
        return copy.getAudioEnvironment();
    };
    EXPECT_EQ(unpacked(), cave);
    // Gone by the time the update arrives: the id names nothing.
    water->mAudioEnvironment = nullptr;
    cave->deleteObject();
    EXPECT_EQ(unpacked(), nullptr);
}

} // namespace

namespace {
class GhostWater : public WaterBlock {
public:
    GhostWater() { mNetFlags |= IsGhost; }
};
} // namespace

// The class-wide submerge textures come from the latest standing block that names each: removing
// a later block gives back those of the earlier one still standing (they were cleared).
TEST_F(WaterBlockTest, RemovingABlockLeavesTheSubmergeTexturesOfTheBlocksStillStanding) {
    GBitmap::registerResourceTypes();
    writeDiscFile("water/above.png", fixture("lakeAbove.png"));
    writeDiscFile("water/below.png", fixture("lakeBelow.png"));
    auto shown = [] {
        std::string out;
        for (U32 i = 0; i < 2; i++) {
            const TextureObject* t = WaterBlock::getSubmergeTexture(i).getObject();
            out += std::string(i ? " " : "") + (t && t->name ? t->name : "none");
        }
        return out;
    };
    GhostWater* first = new GhostWater;
    first->mSubmergeName[0] = StringTable->insert("water/above");
    first->mSubmergeName[1] = StringTable->insert("water/below");
    ASSERT_TRUE(first->registerObject());
    EXPECT_EQ(shown(), "water/above water/below");
    GhostWater* second = new GhostWater;
    second->mSubmergeName[0] = StringTable->insert("water/below");
    ASSERT_TRUE(second->registerObject());
    EXPECT_EQ(shown(), "water/below water/below");
    GhostWater* plain = new GhostWater; // names none: takes nothing, gives nothing back
    ASSERT_TRUE(plain->registerObject());
    plain->deleteObject();
    EXPECT_EQ(shown(), "water/below water/below");

    second->deleteObject();
    EXPECT_EQ(shown(), "water/above water/below");
    first->deleteObject();
    EXPECT_EQ(shown(), "none none");
}
