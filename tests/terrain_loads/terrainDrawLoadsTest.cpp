// A client's terrain block drawn with the heaps filled: its load is accepted or refused whole, and
// what its draws make later (the light maps of blended lighting) is taken as a load too, so that no
// fill level between the two ends the game.
#include "../gfx/glTestSupport.h"
#include "../support/heapTestSupport.h"
#include "../terrain/terrainTestSupport.h"

#include "core/stringTable.h"
#include "gfx/dgl.h"
#include "gfx/gBitmap.h"
#include "gfx/gTexManagerGL.h"
#include "gfx/zuvEd.h"
#include "light/lightManager.h"
#include "platform/frameAllocator.h"
#include "platform/loadScope.h"
#include "platform/platformMemory.h"
#include "sim/simObject.h"
#include "terrain/blender.h"
#include "terrain/terrRender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace terraintest;

namespace {

// The client half of a block, as a connection creates it.
class GhostTerrainBlock : public TerrainBlock {
public:
    GhostTerrainBlock() { mNetFlags |= IsGhost; }
};

// Takes MEM2 until `left` bytes of it are free (the bitmaps of the game live there), in blocks
// below the tripwire's size; gives it back when it ends.
struct Mem2Fill {
    std::vector<void*> blocks;
    explicit Mem2Fill(U64 left) {
        constexpr U64 kStep = 48 << 10, kSlack = 256;
        for (;;) {
            const U64 free = Memory::heapFigures().mem2Free;
            if (free <= left + kSlack)
                break;
            void* p = _kioTryAllocFromMem2(dsize_t(std::min(kStep, free - left - kSlack / 2)), 0, __FILE__, __LINE__);
            if (!p)
                break;
            blocks.push_back(p);
        }
    }
    ~Mem2Fill() {
        for (void* p : blocks)
            dFree(p);
    }
    Mem2Fill(const Mem2Fill&) = delete;
    Mem2Fill& operator=(const Mem2Fill&) = delete;
};

class TerrainDrawLoads : public TerrainTest {
protected:
    void SetUp() override {
        TerrainTest::SetUp();
        if (FrameAllocator::smHighWaterMark < (3u << 20)) {
            FrameAllocator::destroy();
            FrameAllocator::init(3 << 20);
        }
        mMark = FrameAllocator::getWaterMark();
        gltest::start();
        GL_Init();
        if (!TextureManager::isActive())
            TextureManager::create();
        TextureManagerGL::install();
        if (!TerrainRender::mBlendBitmap)
            TerrainRender::mBlendBitmap = new GBitmap(128, 128, true, GBitmap::RGB5551);
        TerrainRender::initTextureCache();
        TerrainRender::flushCache();
        TerrainRender::mTextureFreeListPrimed = false;
        TerrainRender::mTextureSlopSize = 0;
        TerrainRender::mScreenError = 8.0f;
        TerrainRender::mTextureMinSquareSize = 0;
        TerrainRender::mRenderingCommander = false;
        // As the renderer's start-up installs them.
        TerrainBlock::smFlushCache = TerrainRender::flushCache;
        TerrainBlock::smInitBlender = initTerrainBlender;
        mBlended = LightManager::lkBlendedTerrainDynamicLighting;
        LightManager::lkBlendedTerrainDynamicLighting = true;
        TerrainRender::mLastBlendedLighting = true;
    }
    void TearDown() override {
        Memory::failScopedAllocation(0);
        TerrainRender::flushCache();
        EXPECT_EQ(FrameAllocator::getWaterMark(), mMark) << "frame memory left taken";
        FrameAllocator::setWaterMark(mMark);
        LightManager::lkBlendedTerrainDynamicLighting = mBlended;
        TerrainBlock::smFlushCache = nullptr;
        TerrainBlock::smInitBlender = nullptr;
        TerrainTest::TearDown();
        gltest::stop();
    }

    // A frame looking down on the block from above its middle: textures picked and built, then drawn.
    void frame(TerrainBlock* b) {
        dglSetViewport(RectI(0, 0, 160, 120));
        zuvedMatrixMode(GL_PROJECTION);
        zuvedLoadIdentity();
        dglSetFrustum(-0.1, 0.1, -0.075, 0.075, 0.1, 3000.0, false);
        zuvedMatrixMode(GL_MODELVIEW);
        MatrixF cam(true);
        cam.setColumn(0, Point3F(1, 0, 0));
        cam.setColumn(1, Point3F(0, 0.6f, -0.8f));
        cam.setColumn(2, Point3F(0, 0.8f, 0.6f));
        cam.setPosition(Point3F(0, -300, 150));
        MatrixF view = cam;
        view.inverse();
        dglLoadMatrix(&view);
        zuvedClearColor(0.5f, 0.6f, 0.8f, 1.0f);
        zuvedSwapBuffers();
        zuvedEnable(GL_DEPTH_TEST);
        const TerrainView v = TerrainView::fromGL();
        TerrainRender::mFarDistance = 700;
        TerrainRender::buildTextures(b, nullptr, v, {});
        TerrainRender::renderBlock(b, nullptr, v, {});
        gltest::shown(160, 120);
    }

    U32 mMark = 0;
    bool mBlended = true;
};

U32 countLines(const std::string& text) {
    return U32(std::count_if(lines().begin(), lines().end(),
                             [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

} // namespace

// MEM2 filled from where everything fits down to where the block's load is refused, in steps of
// 64 KiB: at every level the block is either refused as a load, or drawn with its light maps, or
// drawn without them with one message naming its file however many frames follow. Before, the light
// maps were taken with the halting allocator at the first draw: an accepted block ended the game
// ("kioAllocFromMem2: alloc failed") at the levels where MEM2 held the block but not its light maps.
TEST_F(TerrainDrawLoads, ABlockDrawnAtEveryFillFromAcceptedToRefusedNeverHalts) {
    SKIP_WITH_SYSTEM_MALLOC();
    ASSERT_TRUE(LightManager::lkAllowBlendedTerrainDynamicLighting()) << "blended lighting needs three units";
    putOnDisc("terrains/hill.ter", *randomFile(7, 400));
    TerrainBlock* server = addBlock("terrains/hill.ter");
    ASSERT_TRUE(server);
    heaptest::PanicThrows panics;
    const std::string refusal = "terrains/hill.ter: not enough memory for its light maps";
    U32 drawn = 0, drawnWithout = 0, refused = 0;
    for (U64 left = U64(4) << 20; left > 0 && refused == 0; left -= U64(64) << 10) {
        SCOPED_TRACE("MEM2 filled to " + std::to_string(left) + " bytes free");
        Mem2Fill fill(left);
        std::vector<std::string>().swap(lines());
        auto* ghost = new GhostTerrainBlock;
        ghost->terrainFileName = server->terrainFileName;
        ghost->crc = server->crc;
        bool added = false;
        try {
            if (!Memory::tryLoad([&] { added = ghost->registerObject(); })) {
                delete ghost;
                ++refused;
                continue;
            }
            ASSERT_TRUE(added) << scenetest::transcript();
            frame(ghost);
            frame(ghost);
        } catch (const OSPanicError& e) {
            ADD_FAILURE() << "the game halted: " << e.what();
            break;
        }
        if (ghost->lightMapTexture) {
            EXPECT_TRUE(ghost->lightingObject);
            EXPECT_EQ(countLines(refusal), 0u);
            ++drawn;
        } else {
            EXPECT_FALSE(ghost->lightingObject);
            EXPECT_TRUE(ghost->lightMapsRefused);
            EXPECT_EQ(countLines(refusal), 1u) << scenetest::transcript();
            ++drawnWithout;
        }
        ghost->deleteObject();
        SimObject::releaseDeferredObjects();
    }
    std::printf("levels drawn %u, drawn without light maps %u, refused %u\n", drawn, drawnWithout, refused);
    EXPECT_GT(drawn, 0u);
    EXPECT_GT(drawnWithout, 0u);
    EXPECT_EQ(refused, 1u);
}

// Light maps refused once are tried again after they are dropped (a relight, a change of lighting
// mode), and made then when the heaps hold them.
TEST_F(TerrainDrawLoads, RefusedLightMapsAreTriedAgainOnceDropped) {
    SKIP_WITH_SYSTEM_MALLOC();
    putOnDisc("terrains/hill.ter", *randomFile(7, 400));
    TerrainBlock* server = addBlock("terrains/hill.ter");
    ASSERT_TRUE(server);
    auto* ghost = new GhostTerrainBlock;
    ghost->terrainFileName = server->terrainFileName;
    ghost->crc = server->crc;
    ASSERT_TRUE(Memory::tryLoad([&] { ASSERT_TRUE(ghost->registerObject()); }));
    lines().clear();
    // Each allocation the light maps make fails in turn.
    for (U64 k = 1; k <= 3; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k));
        const Memory::HeapFigures before = Memory::heapFigures();
        Memory::failScopedAllocation(k);
        TerrainRender::prepareBlendedLightMap(ghost);
        Memory::failScopedAllocation(0);
        EXPECT_FALSE(ghost->lightMapTexture);
        EXPECT_FALSE(ghost->lightingObject);
        EXPECT_TRUE(ghost->lightMapsRefused);
        EXPECT_EQ(Memory::heapFigures().mem2Free, before.mem2Free);
        EXPECT_EQ(countLines("terrains/hill.ter: not enough memory for its light maps"), 1u);
        TerrainRender::prepareBlendedLightMap(ghost);
        EXPECT_FALSE(ghost->lightingObject) << "tried again before they were dropped";
        lines().clear();
        ghost->dropBlendedLightMaps();
    }
    TerrainRender::prepareBlendedLightMap(ghost);
    EXPECT_TRUE(ghost->lightMapTexture);
    EXPECT_TRUE(ghost->lightingObject);
    EXPECT_TRUE(lines().empty());
    ghost->deleteObject();
}
