// The terrain renderer's frame set-up, level-of-detail walk, dynamic lights and texture cache,
// driven with a view handed in directly (the camera in block space, a frustum and the
// world-to-screen scale) so the walk can be checked without a window.
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <set>

#include "gfx/gBitmap.h"
#include "platform/frameAllocator.h"
#include "terrain/terrRender.h"
#include "terrainTestSupport.h"

using namespace terraintest;

namespace {

// A camera at pos looking along forward (unit), with up toward +y or +z.
TerrainView viewFrom(const Point3F& pos, const Point3F& forward, F32 worldToScreen = 320.0f) {
    // Builds the camera by hand. The columns of cameraToObject are right, forward, up and position
    // in block space, so camera y points into the view. Forward must be unit length, because it
    // goes in as it is and up is taken from it without being normalized.
    TerrainView v;
    // The helper up vector must not be parallel to forward, or the cross product below vanishes
    // and cannot be normalized. Looking straight down (0, 0, -1) therefore uses +y: right becomes
    // (1, 0, 0) and up (0, 1, 0), so block x runs across the screen and block y up it.
    Point3F up = std::fabs(forward.z) > 0.9f ? Point3F(0, 1, 0) : Point3F(0, 0, 1);
    Point3F right = mCross(forward, up);
    right.normalize();
    up = mCross(right, forward);
    v.cameraToObject.identity();
    v.cameraToObject.setColumn(0, right);
    v.cameraToObject.setColumn(1, forward);
    v.cameraToObject.setColumn(2, up);
    v.cameraToObject.setColumn(3, pos);
    // Left, right, bottom, top, near and far. At distance 1 the view reaches 1 to either side and
    // 0.75 up and down, so a camera looking down from 400 sees 400 units either way in x and 300
    // in y. Several tests below count on these numbers.
    const F64 f[6] = {-1, 1, -0.75, 0.75, 1, 5000};
    std::copy(f, f + 6, v.frustum);
    v.worldToScreen = worldToScreen;
    return v;
}

// Fixture for the renderer, whose state is static and so carries over from test to test. SetUp
// gives it known settings and an empty texture cache. A test then calls frame() to walk the block
// and collect chunks, looks at the lists or runs single steps by hand, and ends with draw(), which
// uses up the frame list and gives back the frame memory.
class TerrainRenderTest : public TerrainTest {
protected:
    void SetUp() override {
        TerrainTest::SetUp();
        // The arena the game sets up at start-up (other tests may have made a smaller one).
        if (FrameAllocator::smHighWaterMark < (3u << 20)) {
            // The arena is torn down and made again at the larger size, so this has to come before
            // the water mark is read and before anything in the test takes frame memory.
            FrameAllocator::destroy();
            FrameAllocator::init(3 << 20);
        }
        mMark = FrameAllocator::getWaterMark();
        // Made once and kept for the tests that follow. It is the 128 wide template the texture
        // pool is primed from.
        if (!TerrainRender::mBlendBitmap)
            TerrainRender::mBlendBitmap = new GBitmap(128, 128, true, GBitmap::RGB5551);
        TerrainRender::initTextureCache();
        // Textures cached by an earlier test belong to that test's block, and leaving them would
        // upset the counts the tests compare.
        TerrainRender::flushCache();
        TerrainRender::mTextureSlopSize = 0;
        TerrainRender::mScreenError = 8.0f;
        TerrainRender::mTextureMinSquareSize = 0;
        TerrainRender::mEnableTerrainDetails = true;
        TerrainRender::mEnableTerrainEmbossBumps = true;
        TerrainRender::mRenderingCommander = false;
        // Both counters run on from frame to frame, so they start at 0 here and a test can read
        // them as totals of its own.
        TerrainRender::mDynamicTextureCount = 0;
        TerrainRender::mStaticTextureCount = 0;
    }
    void TearDown() override {
        // The check on the next line is an EXPECT and the mark is then put back by hand, so a test
        // that leaves frame memory taken fails alone and does not starve the ones after it.
        TerrainRender::flushCache();
        EXPECT_EQ(FrameAllocator::getWaterMark(), mMark) << "frame memory left taken";
        FrameAllocator::setWaterMark(mMark);
        TerrainTest::TearDown();
    }
    // A flat block lit by a point light 1 above its middle (block space (1024, 1024, 1)) with
    // radius 6, seen from 200 above, its frame set up and the vertex cache taken.
    struct LitGround {
        std::unique_ptr<TerrainFile> file;
        TerrainBlock* block = nullptr;
        LightInfo light;
        // Holds the address of the light above, so a LitGround must stay where it is once
        // litFlatGround has filled it.
        LightInfoList lights;
        TerrainView view;
    };
    // Returns false if the block could not be added, and nothing may be used then. After true, the
    // frame list is full and frame memory is taken, so the caller has to finish with draw() on the
    // same block, view and lights.
    bool litFlatGround(LitGround& g) {
        g.file = flatFile(0);
        g.block = blockOf(*g.file);
        if (!g.block)
            return false;
        g.light.mType = LightInfo::Point;
        // World space. The block is 256 squares of 8 units, 2048 wide, and centred on the world
        // origin, which puts this at (1024, 1024, 1) in block space, on the corner where four
        // chunks meet.
        g.light.mPosition = Point3F(0, 0, 1);
        g.light.mRadius = 6;
        g.lights.push_back(&g.light);
        g.view = viewFrom(Point3F(1024, 1024, 200), Point3F(0, 0, -1));
        frame(g.block, g.view, 3000, g.lights);
        TerrainRender::setupFrame(g.block, nullptr, g.view, g.lights);
        TerrainRender::allocVertexCache();
        return true;
    }
    // The square size of 8 is behind most numbers in these tests: a chunk of 4 squares is 32 units
    // wide and a block is 2048. The file must outlive only this call's write to the disc.
    TerrainBlock* blockOf(TerrainFile& f, bool tile = false) {
        putOnDisc("terrains/r.ter", f);
        return addBlock("terrains/r.ter", 8, {}, tile);
    }
    U32 mMark = 0;
    // The chunks on every texture of the frame list.
    static std::vector<EmitChunk*> chunks() {
        // Works between frame() and draw(), as draw() empties the frame list. The list runs
        // between two sentinels, and each entry may head a nextLink chain of textures for the same
        // ground in other tiles, so the chains are walked as well.
        std::vector<EmitChunk*> out;
        for (AllocatedTexture* t = TerrainRender::mTextureFrameListHead.next;
             t != &TerrainRender::mTextureFrameListTail; t = t->next)
            for (AllocatedTexture* l = t; l; l = l->nextLink)
                for (EmitChunk* c = l->list; c; c = c->next)
                    out.push_back(c);
        return out;
    }
    // The far distance is set first because the walk reads it. The call takes frame memory for
    // chunks, edges and points that stays taken until draw().
    void frame(TerrainBlock* b, const TerrainView& v, F32 farDistance, const LightInfoList& lights = {}) {
        TerrainRender::mFarDistance = farDistance;
        TerrainRender::buildTextures(b, nullptr, v, lights);
    }
    void draw(TerrainBlock* b, const TerrainView& v, const LightInfoList& lights = {}) {
        TerrainRender::renderBlock(b, nullptr, v, lights);
    }
};

// ---- level of detail ----

TEST_F(TerrainRenderTest, ChunkLevelFollowsTheDevianceBands) {
    TerrainRender::mPixelError = 1.0f / 32.0f; // a deviance of 32 raw units is 32 world units away
    // With this pixel error the switch distances D0, D1 and D2 equal the raw deviances. A distance
    // below D0 gives level -1, from D0 level 0, from D1 level 1 and from D2 level 2. The grow
    // factor rises from 0 to 1 over the last quarter of a band: for 56 in the band ending at 64
    // the quarter starts at 48, so it is (56 - 48) / 16 = 0.5.
    struct Case {
        U16 dev[3];
        F32 d;
        S32 level;
        F32 grow;
    } cases[] = {
        {{0, 0, 0}, 0.5f, -1, 0},                                  // nearer than 1: always the finest
        {{0, 0, 0}, 1.0f, 2, 0},                                   // no deviance: coarsest from 1 on
        {{0, 0, 0}, 1e5f, 2, 0},       {{32, 64, 128}, 200, 2, 0}, // D = 32, 64, 128
        {{32, 64, 128}, 128, 2, 0},                                // at D2 exactly
        {{32, 64, 128}, 112, 1, 0.5f},                             // halfway through the last quarter of band 2
        {{32, 64, 128}, 96, 1, 0},                                 // at 0.75 D2
        {{32, 64, 128}, 64, 1, 0},                                 // at D1
        {{32, 64, 128}, 56, 0, 0.5f},  {{32, 64, 128}, 52, 0, 0.25f},
        {{32, 64, 128}, 40, 0, 0},     {{32, 64, 128}, 32, 0, 0}, // at D0
        {{32, 64, 128}, 28, -1, 0.5f}, {{32, 64, 128}, 10, -1, 0},
    };
    for (const Case& c : cases) {
        S32 level;
        F32 grow;
        TerrainRender::chooseLevel(c.dev, c.d, level, grow);
        EXPECT_EQ(level, c.level) << "d " << c.d << " dev " << c.dev[0];
        EXPECT_NEAR(grow, c.grow, 1e-5f) << "d " << c.d << " dev " << c.dev[0];
    }
}

// A raw deviance of 32 is one world unit, so with a pixel error of 1e-6 the finest band ends at 1
// / 1e-6 = 1,000,000. Its last quarter begins at 750,000, and below that the grow factor is still
// 0.
TEST_F(TerrainRenderTest, TinyScreenErrorKeepsDeviantChunksFinestUpTo750000) {
    auto f = flatFile(100);
    TerrainBlock* b = blockOf(*f);
    ASSERT_TRUE(b);
    TerrainRender::mScreenError = 0.0005f;
    frame(b, viewFrom(Point3F(1024, 1024, 50), Point3F(0, 0, -1)), 500);
    EXPECT_FLOAT_EQ(TerrainRender::mPixelError, 1e-6f);
    // The smallest deviance, 32, sets where the finest band ends. The larger two only move the
    // coarser bands further out.
    const U16 dev[3] = {32, 40, 1000};
    for (F32 d : {1.0f, 1000.0f, 749999.0f}) {
        S32 level;
        F32 grow;
        TerrainRender::chooseLevel(dev, d, level, grow);
        EXPECT_EQ(level, -1) << d;
        EXPECT_EQ(grow, 0) << d;
    }
    draw(b, viewFrom(Point3F(1024, 1024, 50), Point3F(0, 0, -1)));
}

TEST_F(TerrainRenderTest, WalkEmitsVisibleChunksOnceWithConsistentEdges) {
    auto f = randomFile(7, 3000);
    TerrainBlock* b = blockOf(*f);
    ASSERT_TRUE(b);
    // Read before the walk takes anything, so that the check at the end covers both the walk and
    // the drawing.
    const U32 mark = FrameAllocator::getWaterMark();
    const TerrainView v = viewFrom(Point3F(1024, 1024, 400), Point3F(0, 0, -1));
    frame(b, v, 3000);
    std::vector<EmitChunk*> cs = chunks();
    // Looking straight down from 400 with a 90-degree frustum: a square of about 800 units.
    ASSERT_FALSE(cs.empty());
    // Insertion fails on a repeat, which shows that the walk does not reach a chunk twice through
    // different squares.
    std::set<std::pair<S32, S32>> seen;
    for (EmitChunk* c : cs) {
        EXPECT_TRUE(seen.insert({c->x, c->y}).second) << c->x << "," << c->y;
        // A chunk is 4 by 4 grid squares, and x and y name its lowest corner.
        EXPECT_EQ(c->x % 4, 0);
        EXPECT_EQ(c->y % 4, 0);
        // Every chunk's edges are chunk edges joining its corner points, and it is on both sides.
        EXPECT_EQ(c->top->c2, c);
        // On a vertical edge c1 is the chunk to the left and c2 the one to the right; on a
        // horizontal edge c1 is the upper chunk and c2 the lower. Code that visits an edge relies
        // on this to tell its two sides apart.
        EXPECT_EQ(c->left->c2, c);
        EXPECT_EQ(c->right->c1, c);
        EXPECT_EQ(c->bottom->c1, c);
        // Horizontal edges run from left to right and vertical ones from top to bottom. Here the
        // top edge ends at the upper right corner, where the right edge starts. The pointers are
        // compared, not the coordinates, so the corner must be one shared record.
        EXPECT_EQ(c->top->p2, c->right->p1);
        EXPECT_EQ(c->right->p2, c->bottom->p2);
        EXPECT_EQ(c->bottom->p1, c->left->p2);
        EXPECT_EQ(c->left->p1, c->top->p1);
        // Corner points carry their grid heights.
        EXPECT_FLOAT_EQ(c->bottom->p1->z, b->heightMap[terrainIndex(c->x, c->y)] / 32.0f);
        EXPECT_FLOAT_EQ(c->top->p2->x, F32((c->x + 4) * 8));
        EXPECT_FLOAT_EQ(c->top->p2->y, F32((c->y + 4) * 8));
        EXPECT_GE(c->subDivLevel, -1);
        EXPECT_LE(c->subDivLevel, 2);
        // The chunk lies at least partly in the view: within 400 + a square of the camera's foot.
        EXPECT_LT(std::abs(c->x * 8 + 16 - 1024), 400 + 40);
        // The middle of a chunk is 16 units from its corner. Seen from 400 the view reaches 300 in
        // y, so a chunk just touching it has its middle up to 316 away; the rest of the 40 leaves
        // room for the looser culling of one square.
        EXPECT_LT(std::abs(c->y * 8 + 16 - 1024), 300 + 40);
    }
    // Neighbours share one edge record.
    std::map<std::pair<S32, S32>, EmitChunk*> at;
    for (EmitChunk* c : cs)
        at[{c->x, c->y}] = c;
    // Counts the neighbours found, so the comparisons below cannot pass by never having run.
    U32 shared = 0;
    for (EmitChunk* c : cs) {
        // Sharing is tested by address. Two equal but separate records would be worked out twice
        // and could end with different points on either side of the same line.
        auto right = at.find({c->x + 4, c->y});
        if (right != at.end()) {
            EXPECT_EQ(c->right, right->second->left);
            ++shared;
        }
        auto up = at.find({c->x, c->y + 4});
        if (up != at.end()) {
            EXPECT_EQ(c->top, up->second->bottom);
        }
    }
    EXPECT_GT(shared, 0u);
    draw(b, v);
    EXPECT_EQ(FrameAllocator::getWaterMark(), mark);
}

TEST_F(TerrainRenderTest, DetailAndBumpFlagsFollowPreferencesAndDistance) {
    auto f = flatFile(0);
    TerrainBlock* b = blockOf(*f);
    ASSERT_TRUE(b);
    const TerrainView v = viewFrom(Point3F(1024, 1024, 20), Point3F(0, 0, -1));
    frame(b, v, 3000);
    // zero-detail distance = 8 * 320 / 64 - 4 = 36
    EXPECT_FLOAT_EQ(TerrainRender::mZeroDetailDistance, 36.0f);
    bool any = false;
    for (EmitChunk* c : chunks()) {
        any = true;
        // Recompute the chunk's distance to check the flag against it.
        const Point3F camera(1024, 1024, 20);
        // The gap between the camera and the chunk along x, 0 when the camera is above it. Chunk
        // (128, 128) starts at 1024 and so has no gap, while chunk (132, 128) starts at 1056 and
        // has 32.
        F32 dx = std::max({0.0f, c->x * 8.0f - camera.x, camera.x - (c->x + 4) * 8.0f});
        F32 dy = std::max({0.0f, c->y * 8.0f - camera.y, camera.y - (c->y + 4) * 8.0f});
        // 400 is the camera height of 20 squared. The four chunks around the camera's foot are at
        // 20 and get details; the next ones out are at sqrt(32 * 32 + 400), about 37.7, which is
        // beyond 36.
        const F32 d = std::sqrt(dx * dx + dy * dy + 400.0f);
        EXPECT_EQ(c->renderDetails, d < 36.0f) << c->x << "," << c->y;
    }
    EXPECT_TRUE(any);
    draw(b, v);

    // The preference is read while the frame is built, so the chunks have to be made anew to show
    // it.
    TerrainRender::mEnableTerrainDetails = false;
    frame(b, v, 3000);
    for (EmitChunk* c : chunks())
        EXPECT_FALSE(c->renderDetails);
    draw(b, v);
}

TEST_F(TerrainRenderTest, TilesWalked) {
    auto f = flatFile(0);
    TerrainBlock* flat = blockOf(*f, false);
    ASSERT_TRUE(flat);
    // Tiling off: only tile (0, 0), wherever the camera is.
    TerrainRender::mFarDistance = 500;
    TerrainRender::setupFrame(flat, nullptr, viewFrom(Point3F(-5000, 9000, 100), Point3F(1, 0, 0)), {});
    // The range is half open: hi is one past the last tile, so a single tile (0, 0) comes back as
    // (0, 0) to (1, 1).
    Point2I lo, hi;
    TerrainRender::getTileRange(lo, hi);
    EXPECT_EQ(lo, Point2I(0, 0));
    EXPECT_EQ(hi, Point2I(1, 1));
    // Tiling on and a far distance below half the block (2048): at most 2 x 2 tiles.
    flat->tile = true;
    for (Point3F cam :
         {Point3F(-5000, 9000, 100), Point3F(2047, 2049, 0), Point3F(10, 10, 0), Point3F(1024, 1024, 0)}) {
        TerrainRender::setupFrame(flat, nullptr, viewFrom(cam, Point3F(1, 0, 0)), {});
        TerrainRender::getTileRange(lo, hi);
        // The camera sees 500 to either side, a span of 1000, and that can cross at most one seam
        // between tiles 2048 wide.
        EXPECT_LE(hi.x - lo.x, 2) << cam.x;
        EXPECT_LE(hi.y - lo.y, 2) << cam.y;
        EXPECT_GE(hi.x - lo.x, 1);
    }
    // In x the view covers -490 to 510, which is tiles -1 and 0. In y it covers 2500 to 3500, all
    // within tile 1, which runs from 2048 to 4096.
    TerrainRender::setupFrame(flat, nullptr, viewFrom(Point3F(10, 3000, 0), Point3F(1, 0, 0)), {});
    TerrainRender::getTileRange(lo, hi);
    EXPECT_EQ(lo, Point2I(-1, 1));
    EXPECT_EQ(hi, Point2I(1, 2));
}

TEST_F(TerrainRenderTest, SquareBehindThePlaneIsCulledOnlyBeyondOneSquare) {
    // With one plane, bit 0 of the mask passed in is the whole test. The count is static and SetUp
    // leaves it alone, so it is put back to 4 at the end.
    TerrainRender::mNumClipPlanes = 1;
    TerrainRender::mClipPlane[0] = PlaneF(0, 1, 0, 0); // inside is y > 0
    struct Case {
        F32 maxY;
        int result;
    } cases[] = {{1.0f, 1}, {0.0f, 1}, {-7.9f, 1}, {-8.0f, -1}, {-20.0f, -1}};
    // The box is 8 deep in y and ends at maxY. A result of -1 means culled, and 1 means the
    // plane's bit is still set and must be tested again further down. A box 7.9 behind the plane
    // is kept, while at exactly 8.0, one square, it is dropped.
    for (const Case& c : cases) {
        Point3F min(0, c.maxY - 8, 0), max(8, c.maxY, 10);
        EXPECT_EQ(TerrainRender::TestSquareVisibility(min, max, 1, 8.0f), c.result) << c.maxY;
    }
    // Wholly inside: the plane bit is dropped.
    Point3F min(0, 1, 0), max(8, 9, 10);
    // A box wholly inside clears the bit, so whatever lies within it can skip this plane.
    EXPECT_EQ(TerrainRender::TestSquareVisibility(min, max, 1, 8.0f), 0);
    TerrainRender::mNumClipPlanes = 4;
}

// ---- dynamic lights ----

TEST_F(TerrainRenderTest, ConvertColorPacksFiveBitFields) {
    // Blue sits in the top five bits, then green, then red, with the lowest bit always set in
    // these cases. For (2, 0.5, 0) red is held at 31, and green is 0.5 * 31 = 15.5 cut to 15: 15
    // << 6 is 0x03C0, 31 << 1 is 0x003E, and with the low bit that makes 0x03FF.
    struct Case {
        ColorF c;
        U16 packed;
    } cases[] = {
        {ColorF(2, 0.5f, 0), 0x03FF}, {ColorF(0, 0, 0), 0x0001}, {ColorF(1, 1, 1), 0xFFFF}, {ColorF(0, 0, 1), 0xF801}};
    for (const Case& c : cases)
        EXPECT_EQ(TerrainRender::convertColor(c.c), c.packed);
}

TEST_F(TerrainRenderTest, SquareLightTestIsStrictAtTheRadius) {
    auto f = flatFile(320); // height 10
    TerrainBlock* b = blockOf(*f);
    ASSERT_TRUE(b);
    // This fills the light array from the list it is given, here an empty one. The hand-made
    // lights below must therefore be written after it.
    TerrainRender::setupFrame(b, nullptr, viewFrom(Point3F(0, 0, 100), Point3F(0, 0, -1)), {});
    TerrainRender::mBlockPos.set(0, 0);
    GridSquare* sq = b->findSquare(0, 0, 0);
    // Square (0, 0) at level 0 spans (0..8, 0..8, 10..10).
    struct Case {
        // The distance is from the light to the nearest point of the box. At (-3, -4, 10) the gaps
        // are 3 and 4, so the corner is exactly 5 away: radius 5 does not reach it and 5.01 does.
        Point3F pos;
        F32 radius;
        bool lit;
    } cases[] = {
        {Point3F(4, 4, 15), 5.0f, false},                                      // exactly radius above
        {Point3F(4, 4, 15), 5.001f, true},  {Point3F(-3, 4, 10), 3.0f, false}, // exactly radius beside
        {Point3F(-3, -4, 10), 5.0f, false},                                    // corner gap 3-4-5
        {Point3F(-3, -4, 10), 5.01f, true}, {Point3F(4, 4, 10), 0.1f, true},   // inside
    };
    for (U32 i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        TerrainRender::mTerrainLights[i] = {
            cases[i].pos, cases[i].radius, cases[i].radius * cases[i].radius, 1, 1, 1, 0};
    }
    // One bit for each of the six lights. The test may clear bits but not set new ones, so all are
    // offered.
    const U32 all = (1u << 6) - 1;
    const U32 kept = TerrainRender::TestSquareLights(sq, 0, Point2I(0, 0), all);
    for (U32 i = 0; i < 6; ++i)
        EXPECT_EQ((kept >> i) & 1, cases[i].lit ? 1u : 0u) << i;
}

TEST_F(TerrainRenderTest, LightTriangleFadeAndCoordinates) {
    // The triangle is a right angle lying in the plane z = 0, so a light's distance to the plane
    // is just its height. p2 is the corner at the origin, straight under the first two lights.
    LightTriangle tri{};
    tri.p1 = Point3F(0, 8, 0);
    tri.p2 = Point3F(0, 0, 0);
    tri.p3 = Point3F(8, 0, 0);
    // A light on the surface: full fade, its foot in the middle of the light texture.
    TerrLightInfo onSurface{Point3F(0, 0, 0), 4, 16, 1, 0.5f, 0.25f, 0};
    TerrainRender::buildLightTri(&tri, &onSurface);
    EXPECT_EQ(tri.lit, 1u);
    // Alpha carries the fade, 1 - distance / radius, while the other channels hold the light's own
    // colour unchanged.
    EXPECT_FLOAT_EQ(tri.color.alpha, 1.0f);
    EXPECT_FLOAT_EQ(tri.color.green, 0.5f);
    EXPECT_NEAR(tri.uv2.x, 0.5f, 1e-6f);
    EXPECT_NEAR(tri.uv2.y, 0.5f, 1e-6f);
    // A vertex 8 away with a circle of radius 4 lies a texture width off centre on one axis.
    EXPECT_NEAR(std::fabs(tri.uv1.x - 0.5f) + std::fabs(tri.uv1.y - 0.5f), 1.0f, 1e-5f);
    // Half the radius above the plane: fade one half, circle radius sqrt(16 - 4).
    TerrLightInfo above{Point3F(0, 0, 2), 4, 16, 1, 1, 1, 0};
    // The same triangle is used again, so the results of the first light have to be overwritten.
    // The light is 2 above the plane with radius 4, which gives 1 - 2 / 4 = 0.5.
    TerrainRender::buildLightTri(&tri, &above);
    EXPECT_EQ(tri.lit, 1u);
    EXPECT_FLOAT_EQ(tri.color.alpha, 0.5f);
    // Exactly at the radius from the plane, or a degenerate triangle: unlit.
    TerrLightInfo atRadius{Point3F(0, 0, -4), 4, 16, 1, 1, 1, 0};
    // The triangle is still marked lit from the call before, so this also shows that the mark is
    // cleared and not merely left unset. The light is below the plane, so the distance has to
    // count on both sides.
    TerrainRender::buildLightTri(&tri, &atRadius);
    EXPECT_EQ(tri.lit, 0u);
    LightTriangle flat{};
    flat.p1 = flat.p2 = Point3F(1, 1, 1);
    flat.p3 = Point3F(2, 2, 2);
    // Set beforehand so that the check fails if the call returns early without clearing it. With
    // p1 and p2 in one place the triangle has no area and therefore no normal to measure a
    // distance along.
    flat.lit = 1;
    TerrainRender::buildLightTri(&flat, &onSurface);
    EXPECT_EQ(flat.lit, 0u);
}

TEST_F(TerrainRenderTest, LightArrayTakesPointLightsAndKeepsTheFirst64) {
    auto f = flatFile(0);
    TerrainBlock* b = blockOf(*f);
    ASSERT_TRUE(b);
    // Made at its full size at once, because the list below holds addresses of the elements and a
    // growing vector would move them.
    std::vector<LightInfo> store(70);
    LightInfoList lights;
    for (U32 i = 0; i < store.size(); ++i) {
        store[i].mType = LightInfo::Point;
        store[i].mPosition = Point3F(F32(i), 0, 0);
        store[i].mRadius = 10;
        lights.push_back(&store[i]);
    }
    TerrainRender::setupFrame(b, nullptr, viewFrom(Point3F(0, 0, 10), Point3F(0, 0, -1)), lights);
    // Six of the 70 lights are left out. A chunk's set of lights is a bit mask, and the ones kept
    // are the first in list order, not the nearest.
    ASSERT_EQ(TerrainRender::mDynamicLightCount, 64u);
    // Positions come into block space (the block is centred on the world origin).
    for (U32 i = 0; i < 64; ++i) {
        Point3F expected = store[i].mPosition;
        b->getWorldTransform().mulP(expected);
        EXPECT_EQ(TerrainRender::mTerrainLights[i].pos, expected);
    }
    // Light 0 stands at world x = 0, which is the middle of the block, so the 1024 shows that the
    // positions really were moved.
    EXPECT_FLOAT_EQ(TerrainRender::mTerrainLights[0].pos.x, 1024.0f);
    EXPECT_FLOAT_EQ(TerrainRender::mTerrainLights[3].radiusSquared, 100.0f);

    // The list still points at the same 70 lights, so changing them in place is enough. Neither
    // directional nor ambient lights may enter the array.
    for (LightInfo& l : store)
        l.mType = LightInfo::Vector;
    store[5].mType = LightInfo::Ambient;
    // The second set-up has to count from 0 again; otherwise the 64 lights of the first would
    // still be there.
    TerrainRender::setupFrame(b, nullptr, viewFrom(Point3F(0, 0, 10), Point3F(0, 0, -1)), lights);
    EXPECT_EQ(TerrainRender::mDynamicLightCount, 0u);
}

TEST_F(TerrainRenderTest, ChunkLightMasksNarrowToTheLightsReach) {
    auto f = flatFile(0);
    TerrainBlock* b = blockOf(*f);
    ASSERT_TRUE(b);
    LightInfo light;
    light.mType = LightInfo::Point;
    light.mPosition = Point3F(0, 0, 1); // block space (1024, 1024, 1)
    light.mRadius = 6;
    LightInfoList lights;
    lights.push_back(&light);
    const TerrainView v = viewFrom(Point3F(1024, 1024, 200), Point3F(0, 0, -1));
    frame(b, v, 3000, lights);
    U32 lit = 0;
    // Only the four chunks with x and y of 124 or 128 pass: 124 ends at 1024, above 1018, and 128
    // starts at 1024, below 1030. The next chunks start or end 32 units from the light, well
    // outside its radius of 6.
    for (EmitChunk* c : chunks()) {
        // The sphere reaches the chunks whose 32-unit square lies within 6 of (1024, 1024).
        const bool near = c->x * 8 < 1030 && (c->x + 4) * 8 > 1018 && c->y * 8 < 1030 && (c->y + 4) * 8 > 1018;
        EXPECT_EQ(c->lightMask, near ? 1u : 0u) << c->x << "," << c->y;
        // With a single light each mask is 0 or 1, so the sum is the number of lit chunks.
        lit += c->lightMask;
    }
    EXPECT_EQ(lit, 4u);
    draw(b, v, lights);
}

// ---- texture cache ----

TEST_F(TerrainRenderTest, TextureBuiltOnceAndFreedAfterAnIdleFrame) {
    auto f = flatFile(0);
    TerrainBlock* b = blockOf(*f);
    ASSERT_TRUE(b);
    const TerrainView here = viewFrom(Point3F(1024, 1024, 30), Point3F(0, 0, -1));
    frame(b, here, 3000);
    // The counter runs on across frames, so this first value is what later frames are compared
    // with.
    const S32 built = TerrainRender::mDynamicTextureCount;
    EXPECT_GT(built, 0);
    const U32 frameTextures =
        TerrainRender::listLength(TerrainRender::mTextureFrameListHead, TerrainRender::mTextureFrameListTail);
    EXPECT_EQ(U32(built), frameTextures);
    draw(b, here);
    // Every texture of the frame is counted once as it is drawn, which shows that the drawing pass
    // went through the whole list.
    EXPECT_EQ(TerrainRender::mStaticTextureCount, S32(frameTextures));
    EXPECT_TRUE(TerrainRender::listEmpty(TerrainRender::mTextureFrameListHead, TerrainRender::mTextureFrameListTail));

    // The same view again: nothing is built.
    frame(b, here, 3000);
    // The count has not moved, so the second frame found all its textures in the grid.
    EXPECT_EQ(TerrainRender::mDynamicTextureCount, built);
    draw(b, here);

    // Look elsewhere for one frame: the squares of levels 2-5 not requested are freed at once.
    const TerrainView there = viewFrom(Point3F(300, 300, 30), Point3F(0, 0, -1));
    frame(b, there, 3000);
    // The textures that this frame did not ask for are given up by the time it has been drawn.
    draw(b, there);
    for (AllocatedTexture* t = TerrainRender::mTextureFreeListHead.next; t != &TerrainRender::mTextureFreeListTail;
         t = t->next) {
        // The new view stands over grid square 300 / 8 = 37 and the old one over 128, which is 91
        // squares away. A limit of 64 therefore tells the two apart.
        EXPECT_LT(std::abs(t->x - 300 / 8), 64) << "a texture of the old view survived: " << t->x << "," << t->y;
        // The list and the grid must agree: a texture waiting to be used again has to be found
        // through its own slot, or a later request would build a second one.
        EXPECT_EQ(*TerrainRender::slotOf(t->x, t->y, t->level), t);
    }
    // Coming back builds them again.
    const S32 before = TerrainRender::mDynamicTextureCount;
    frame(b, here, 3000);
    EXPECT_GT(TerrainRender::mDynamicTextureCount, before);
    draw(b, here);
}

TEST_F(TerrainRenderTest, RepeatedTilesChainToTheFirstTilesTexture) {
    auto f = flatFile(0);
    TerrainBlock* b = blockOf(*f, true);
    ASSERT_TRUE(b);
    TerrainRender::mTextureMinSquareSize = 4; // every texture at level 6
    // On the seam between tiles 0 and 1 in x, looking along y and seeing 1500 units: the squares
    // at grid x 128-191 are seen in both tiles.
    const TerrainView v = viewFrom(Point3F(2048, 100, 50), Point3F(0, 1, 0), 320);
    frame(b, v, 1500);
    U32 heads = 0, chained = 0;
    for (AllocatedTexture* t = TerrainRender::mTextureFrameListHead.next; t != &TerrainRender::mTextureFrameListTail;
         t = t->next) {
        ++heads;
        EXPECT_EQ(t->level, 6u);
        for (AllocatedTexture* c = t->nextLink; c; c = c->nextLink) {
            ++chained;
            // A tile is 256 squares wide, so equal low eight bits mean the same place within a
            // tile. Chained textures can share the head's picture for that reason.
            EXPECT_EQ(c->x & 255, t->x & 255);
            EXPECT_EQ(c->y & 255, t->y & 255);
            EXPECT_NE(c->x, t->x);
        }
    }
    EXPECT_GT(chained, 0u);
    // Only the heads are built. The chained ones add to the chunks to be drawn, not to the texture
    // work.
    EXPECT_EQ(TerrainRender::mDynamicTextureCount, S32(heads));
    draw(b, v);
    // Chained textures live one frame; the heads wait on the list of large textures.
    EXPECT_EQ(TerrainRender::listLength(TerrainRender::mTextureFreeBigListHead, TerrainRender::mTextureFreeBigListTail),
              heads);
}

TEST_F(TerrainRenderTest, RectFlushDropsTexturesTouchingTheSquareOrItsNeighbours) {
    auto f = flatFile(0);
    TerrainBlock* b = blockOf(*f);
    ASSERT_TRUE(b);
    TerrainRender::mTextureMinSquareSize = 0; // level 2 textures near the camera
    const TerrainView v = viewFrom(Point3F(1024, 1024, 60), Point3F(0, 0, -1));
    frame(b, v, 3000);
    draw(b, v);
    // Grid square (128, 128) and its neighbours: level-2 squares at 124 (touches 127), 128; not 132.
    ASSERT_TRUE(*TerrainRender::slotOf(124, 124, 2));
    // A level 2 texture covers 4 by 4 squares, so its slot is named by coordinates that are
    // multiples of 4. These four are checked first so that the later checks show a real change.
    ASSERT_TRUE(*TerrainRender::slotOf(128, 128, 2));
    ASSERT_TRUE(*TerrainRender::slotOf(132, 128, 2));
    ASSERT_TRUE(*TerrainRender::slotOf(120, 128, 2));
    // The extent of 0 names a single grid square. Its neighbours widen the reach to 127 to 129,
    // which touches the textures starting at 124 (124 to 127) and 128 (128 to 131) on each axis,
    // but not those at 120 or 132.
    TerrainRender::flushCacheRect(RectI(128, 128, 0, 0));
    EXPECT_FALSE(*TerrainRender::slotOf(124, 124, 2));
    EXPECT_FALSE(*TerrainRender::slotOf(128, 128, 2));
    EXPECT_FALSE(*TerrainRender::slotOf(124, 128, 2));
    EXPECT_TRUE(*TerrainRender::slotOf(132, 128, 2));
    EXPECT_TRUE(*TerrainRender::slotOf(120, 128, 2));
    EXPECT_TRUE(*TerrainRender::slotOf(128, 132, 2));
    // The next frame rebuilds exactly the dropped ones.
    const S32 before = TerrainRender::mDynamicTextureCount;
    frame(b, v, 3000);
    draw(b, v);
    // Two textures on each axis make 2 * 2 = 4. A larger number would mean that the flush had
    // dropped textures it did not need to.
    EXPECT_EQ(TerrainRender::mDynamicTextureCount - before, 4);
}

// ---- tessellation ----

using Bits3 = std::array<U32, 3>;
Bits3 bitsOf(const ChunkCornerPoint& v) {
    // Points are compared by their bits, because two heights that differ only in the last place
    // already leave pixel gaps along an edge. An array of integers also has the ordering that
    // std::set needs.
    Bits3 b;
    std::memcpy(&b[0], &v.x, 4);
    std::memcpy(&b[1], &v.y, 4);
    std::memcpy(&b[2], &v.z, 4);
    return b;
}

// The triangles of the records written from stream entry `from` on, as vertex indices.
std::vector<std::array<U16, 3>> trianglesFrom(U32 from) {
    // A record is a mode, a count n and then n vertex indices, so the next one starts 2 + n
    // entries later. Mode 6 is a fan around its first index and gives n - 2 triangles; the rest
    // are read as separate triangles of three indices each.
    std::vector<std::array<U16, 3>> out;
    const U16* buf = TerrainRender::mXFIndexBuffer;
    for (U32 r = from; r < TerrainRender::mXFIndexCount;) {
        const U16 mode = buf[r], n = buf[r + 1];
        const U16* ix = buf + r + 2;
        if (mode == 6)
            for (U16 k = 1; k + 1 < n; ++k)
                out.push_back({ix[0], ix[k], ix[k + 1]});
        else
            for (U16 k = 0; k + 2 < n; k += 3)
                out.push_back({ix[k], ix[k + 1], ix[k + 2]});
        r += 2 + n;
    }
    return out;
}

TEST_F(TerrainRenderTest, SharedChunkEdgesAreBitIdenticalAcrossLevels) {
    auto f = randomFile(11, 300);
    TerrainBlock* b = blockOf(*f);
    ASSERT_TRUE(b);
    // A low, slanting view has both near and far ground in it, which is what brings chunks of
    // different levels side by side.
    Point3F forward(0.95f, 0.1f, -0.3f);
    forward.normalize();
    const TerrainView v = viewFrom(Point3F(600, 1024, 30), forward);
    frame(b, v, 1200);
    std::vector<EmitChunk*> cs = chunks();
    std::set<S32> levels;
    for (EmitChunk* c : cs)
        levels.insert(c->subDivLevel);
    ASSERT_GE(levels.size(), 3u) << "the view should mix levels; first " << *levels.begin() << " chunks " << cs.size();
    // Clipping at the far distance would cut triangles and put new points on the borders. With it
    // off, what is left to compare is the edge points alone.
    for (EmitChunk* c : cs)
        c->farClip = false;

    TerrainRender::allocVertexCache();
    // Every chunk in a batch of its own, so shared points are copied for each side.
    std::map<std::pair<S32, S32>, std::set<Bits3>> boundary;
    for (EmitChunk* c : cs) {
        // Starting a batch sets the stream back to entry 0, so trianglesFrom(0) reads this chunk
        // alone, and the vertex positions must be copied out before the next chunk overwrites
        // them.
        TerrainRender::startBatch();
        TerrainRender::renderChunkOutline(c);
        std::set<Bits3>& pts = boundary[{c->x, c->y}];
        for (const auto& t : trianglesFrom(0))
            for (U16 i : t) {
                const ChunkCornerPoint& p = TerrainRender::mXFVertices[i];
                // Exact comparison works here because border coordinates are multiples of 8, which
                // a float holds exactly.
                if (p.x == c->x * 8.0f || p.x == (c->x + 4) * 8.0f || p.y == c->y * 8.0f || p.y == (c->y + 4) * 8.0f)
                    pts.insert(bitsOf(p));
            }
    }
    U32 pairs = 0;
    for (EmitChunk* c : cs) {
        // Looking only to the right and upward meets each pair of neighbours once.
        for (auto [dx, dy] : {std::pair{4, 0}, std::pair{0, 4}}) {
            auto other = boundary.find({c->x + dx, c->y + dy});
            if (other == boundary.end())
                continue;
            const F32 line = dx ? (c->x + 4) * 8.0f : (c->y + 4) * 8.0f;
            // Picks the points on the line between the two chunks. For a neighbour in x the line
            // is a fixed x, so word 0 is compared with it and word 1 runs along it; for a
            // neighbour in y the two change places. The range check keeps the points within the 32
            // units that both chunks border.
            auto onLine = [&](const std::set<Bits3>& all) {
                std::set<Bits3> out;
                for (const Bits3& p : all) {
                    F32 coord;
                    std::memcpy(&coord, &p[dx ? 0 : 1], 4);
                    F32 along;
                    std::memcpy(&along, &p[dx ? 1 : 0], 4);
                    const F32 lo = (dx ? c->y : c->x) * 8.0f;
                    if (coord == line && along >= lo && along <= lo + 32)
                        out.insert(p);
                }
                return out;
            };
            // The sets must be equal, not merely overlap: a point on one side with no partner on
            // the other opens a crack even if it lies on the line.
            EXPECT_EQ(onLine(boundary[{c->x, c->y}]), onLine(other->second))
                << c->x << "," << c->y << " level " << c->subDivLevel << " beside " << dx << "," << dy;
            ++pairs;
        }
    }
    // Keeps the test from passing on a view with too few chunks beside each other.
    EXPECT_GT(pairs, 100u);
    draw(b, v);
}

TEST_F(TerrainRenderTest, EdgePointsFollowTheCoarserSide) {
    auto f = randomFile(3, 6000);
    TerrainBlock* b = blockOf(*f);
    ASSERT_TRUE(b);
    // fixEdge reads its heights from the current block, so the frame is set up for this one first.
    TerrainRender::setupFrame(b, nullptr, viewFrom(Point3F(0, 0, 300), Point3F(0, 0, -1)), {});
    FrameTemp<EdgePoint> ends(2);
    // The edge runs along y = 32, grid row 4, from x = 0 to 32, and rises from 10 to 30. These end
    // heights are made up and do not match the random ground, so a point on the straight edge can
    // be told from one read from the height map.
    ends[0] = {0, 32, 10, 0, 0, 0, 0, 0, 0, 0};
    ends[1] = {32, 32, 30, 0, 0, 0, 0, 0, 0, 0};
    struct Case {
        // The finer side sets how many inner points there are: none at level 2, one at 0 and 1,
        // three at -1. The coarser side sets where they lie. For 2 beside -1 there are three
        // points, all on the straight line the level 2 chunk draws. A grow factor of 1 at equal
        // levels also puts the point on the line, as if the next level had been reached.
        S32 l1, l2;
        F32 g1, g2;
        U32 count;
        bool straight; // inner points on the straight edge
    } cases[] = {
        {2, 2, 0, 0, 0, false}, {2, -1, 0, 0, 3, true},   {1, 2, 1, 0, 1, true},    {-1, 2, 0.3f, 0, 3, true},
        {0, 0, 0, 0, 1, false}, {-1, -1, 0, 0, 3, false}, {1, 1, 1, 0.5f, 1, true},
    };
    for (const Case& c : cases) {
        EmitChunk c1{}, c2{};
        c1.subDivLevel = c.l1;
        c1.growFactor = c.g1;
        c2.subDivLevel = c.l2;
        c2.growFactor = c.g2;
        ChunkEdge e{};
        e.p1 = &ends[0];
        e.p2 = &ends[1];
        e.c1 = &c1;
        e.c2 = &c2;
        // The edge starts at grid point (0, 4) and steps by (1, 0), one square at a time.
        TerrainRender::fixEdge(&e, 0, 4, 1, 0);
        ASSERT_EQ(e.pointCount, c.count) << c.l1 << "/" << c.l2;
        if (!c.count)
            continue;
        // A single point is stored in the middle place, pt[1], at x = 16. Three points fill pt[0]
        // to pt[2], at 8, 16 and 24.
        const U32 first = c.count == 1 ? 1 : 0;
        for (U32 k = first; k < first + c.count; ++k) {
            const F32 along = e.pt[k].x / 32.0f;
            EXPECT_FLOAT_EQ(e.pt[k].x, F32((c.count == 1 ? 2 : k + 1) * 8));
            if (c.straight) {
                // The ends are 10 and 30, so the straight edge is at 10 + 20 * 0.25 = 15 a quarter
                // of the way along.
                EXPECT_NEAR(e.pt[k].z, 10 + 20 * along, 1e-4f) << c.l1 << "/" << c.l2 << " point " << k;
            } else if (c.l1 == c.l2 && c.g1 == 0) {
                // With the same level on both sides and no growing there is nothing to blend, so
                // the point has exactly the height of the map.
                EXPECT_FLOAT_EQ(e.pt[k].z, b->heightMap[terrainIndex(S32(e.pt[k].x) / 8, 4)] / 32.0f);
            }
        }
    }
}

TEST_F(TerrainRenderTest, EmptyChunkDrawsNothingAtTheFineLevels) {
    auto f = flatFile(0);
    TerrainBlock* b = blockOf(*f);
    ASSERT_TRUE(b);
    frame(b, viewFrom(Point3F(1024, 1024, 10), Point3F(0, 0, -1)), 3000);
    std::vector<EmitChunk*> cs = chunks();
    ASSERT_FALSE(cs.empty());
    TerrainRender::allocVertexCache();
    struct Case {
        // One bit per square, four bits to a row, so 0x0033 is the lower left 2 by 2 quadrant. A
        // whole chunk has 16 squares and 32 triangles at level -1, and each level above halves
        // that: 16, 8, 4. A single empty square takes away 2 of the 32, and a whole empty quadrant
        // takes 4 of the 16 at level 0.
        S32 level;
        U32 empty;
        U32 triangles;
    } cases[] = {
        {-1, 0xFFFF, 0},
        {0, 0xFFFF, 0},
        {-1, 0, 32},
        {0, 0, 16},
        {1, 0, 8},
        {2, 0, 4},
        {-1, 0x0001, 30}, // one square of the bottom-left quadrant: that quadrant as a
                          // list of 6
        {0, 0x0001, 16},  // partly empty quadrants are drawn whole at level 0
        {0, 0x0033, 12},  // the whole bottom-left quadrant left out
    };
    for (const Case& c : cases) {
        // The chunk and its edges are copied, since the originals are shared with their neighbours
        // and are still needed for the draw at the end.
        EmitChunk chunk = *cs[0];
        ChunkEdge edges[4] = {*cs[0]->top, *cs[0]->right, *cs[0]->bottom, *cs[0]->left};
        for (ChunkEdge& e : edges) {
            e.xfIndex = 0;
            // With the same chunk on both sides the edges have just the points of its own level. A
            // finer neighbour would add points and with them triangles, and the counts would no
            // longer depend on the level alone.
            e.c1 = e.c2 = &chunk;
        }
        chunk.top = &edges[0];
        chunk.right = &edges[1];
        chunk.bottom = &edges[2];
        chunk.left = &edges[3];
        chunk.subDivLevel = c.level;
        chunk.growFactor = 0;
        chunk.emptyFlags = c.empty;
        // No clipping, which could add or drop triangles of its own.
        chunk.farClip = false;
        chunk.lightMask = 0;
        TerrainRender::startBatch();
        TerrainRender::renderChunkOutline(&chunk);
        EXPECT_EQ(trianglesFrom(0).size(), c.triangles) << "level " << c.level << " empty " << c.empty;
    }
    draw(b, viewFrom(Point3F(1024, 1024, 10), Point3F(0, 0, -1)));
}

// Reference: area of a triangle's part where the linearly interpolated distance is within far.
double clippedArea(const ChunkCornerPoint* tri[3], F32 far, bool strict) {
    // Clips the triangle as a polygon, edge by edge. The fourth value of each corner is its
    // distance, carried along so that the crossing points can be found.
    std::vector<std::array<double, 4>> poly;
    for (U32 i = 0; i < 3; ++i)
        poly.push_back({tri[i]->x, tri[i]->y, tri[i]->z, tri[i]->distance});
    std::vector<std::array<double, 4>> out;
    for (size_t i = 0; i < poly.size(); ++i) {
        const auto& a = poly[i];
        const auto& b = poly[(i + 1) % poly.size()];
        // When strict, a corner exactly at the far distance counts as outside. The caller asks for
        // that when the centre of the fan is outside, matching the rule of the clip under test.
        const bool ia = strict ? a[3] < far : a[3] <= far, ib = strict ? b[3] < far : b[3] <= far;
        if (ia)
            out.push_back(a);
        if (ia != ib) {
            // One end is inside and the other is not, so the two distances differ and the division
            // is never by 0.
            const double t = (far - a[3]) / (b[3] - a[3]);
            out.push_back({a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t, far});
        }
    }
    double area = 0;
    // Adds up the fan from the first corner. If everything was cut away the list is empty, the
    // loop does not run and the area is 0.
    for (size_t i = 1; i + 1 < out.size(); ++i) {
        const Point3F u(F32(out[i][0] - out[0][0]), F32(out[i][1] - out[0][1]), F32(out[i][2] - out[0][2]));
        const Point3F w(F32(out[i + 1][0] - out[0][0]), F32(out[i + 1][1] - out[0][1]), F32(out[i + 1][2] - out[0][2]));
        area += 0.5 * mCross(u, w).len();
    }
    return area;
}

TEST_F(TerrainRenderTest, FarClippedFansMatchAReferenceClip) {
    auto f = flatFile(0);
    TerrainBlock* b = blockOf(*f);
    ASSERT_TRUE(b);
    TerrainRender::setupFrame(b, nullptr, viewFrom(Point3F(0, 0, 0), Point3F(1, 0, 0)), {});
    // A fixed seed gives the same 300 fans on each run, so a failing round can be found again by
    // its number.
    std::mt19937 rng(5);
    std::uniform_real_distribution<F32> jitter(-1, 1);
    U32 dropped = 0, lists = 0, fans = 0;
    for (U32 round = 0; round < 300; ++round) {
        // Takes no bytes itself but gives frame memory back to its mark when the round ends, so
        // the vertex caches of 300 rounds do not pile up.
        FrameTemp<U8> scratch(0);
        TerrainRender::allocVertexCache();
        TerrainRender::startBatch();
        // A fan of 16 outline points around a centre, with made-up distances.
        ChunkCornerPoint* V = TerrainRender::mXFVertices;
        const F32 far = 100;
        // From 60 to 140, with the outline up to 40 more or less, so the centre falls on either
        // side of the far distance and many fans are cut through.
        const F32 centreD = 100 + 40 * jitter(rng);
        V[0] = {16, 16, 0, 0, 0, centreD, 0, 0};
        for (U32 k = 0; k < 16; ++k) {
            const F32 a = F32(k) / 16 * 6.2831853f;
            V[1 + k] = {16 + 16 * std::cos(a), 16 - 16 * std::sin(a), 0, 0, 0, centreD + 40 * jitter(rng), 0, 0};
        }
        TerrainRender::mXFPointCount = 17;
        U16* rec = TerrainRender::mXFIndexBuffer;
        rec[0] = 6;
        // 18 indices: the centre, the 16 outline points and the first of them again to close the
        // ring. With the mode and the count itself the record is 20 entries long.
        rec[1] = 18;
        rec[2] = 0;
        for (U16 k = 0; k < 16; ++k)
            rec[3 + k] = U16(1 + k);
        rec[19] = 1;
        TerrainRender::mXFIndexCount = 20;
        // The count and the write pointer describe the same end of the stream, so a record written
        // by hand has to move both.
        TerrainRender::mXFIndexPtr = rec + 20;
        double reference = 0;
        const bool centreInside = centreD <= far;
        for (U32 k = 0; k < 16; ++k) {
            const ChunkCornerPoint* tri[3] = {&V[0], &V[1 + k], &V[1 + (k + 1) % 16]};
            // The last triangle joins point 16 back to point 1, which is what the remainder is
            // for.
            reference += clippedArea(tri, far, !centreInside);
        }
        TerrainRender::mFarDistance = far;
        TerrainRender::clip(0);
        double area = 0;
        for (const auto& t : trianglesFrom(0)) {
            const ChunkCornerPoint *a = &V[t[0]], *p = &V[t[1]], *q = &V[t[2]];
            area += 0.5 * mCross(Point3F(p->x - a->x, p->y - a->y, 0), Point3F(q->x - a->x, q->y - a->y, 0)).len();
            for (U16 i : t)
                EXPECT_LE(V[i].distance, far + 1e-3f);
        }
        // Three outcomes: the record is gone, it has become a list of triangles, or it is still a
        // fan. A fan needs its centre, so with the centre outside the far distance what remains
        // can only be a list.
        if (TerrainRender::mXFIndexCount == 0)
            ++dropped;
        else if (rec[0] == 4)
            ++lists;
        else
            ++fans;
        if (!centreInside) {
            EXPECT_TRUE(TerrainRender::mXFIndexCount == 0 || rec[0] == 4);
        }
        EXPECT_NEAR(area, reference, 1e-3 * std::max(1.0, reference)) << "round " << round;
    }
    // These two make sure that the random distances have reached both kinds of result.
    EXPECT_GT(dropped + lists, 0u);
    EXPECT_GT(fans, 0u);
}

TEST_F(TerrainRenderTest, FanWhollyBeyondTheFarDistanceIsDropped) {
    auto f = flatFile(0);
    TerrainBlock* b = blockOf(*f);
    ASSERT_TRUE(b);
    TerrainRender::setupFrame(b, nullptr, viewFrom(Point3F(0, 0, 0), Point3F(1, 0, 0)), {});
    FrameTemp<U8> scratch(0);
    TerrainRender::allocVertexCache();
    TerrainRender::startBatch();
    ChunkCornerPoint* V = TerrainRender::mXFVertices;
    V[0] = {0, 0, 0, 0, 0, 200, 0, 0};
    V[1] = {1, 0, 0, 0, 0, 150, 0, 0};
    V[2] = {0, 1, 0, 0, 0, 150, 0, 0};
    V[3] = {1, 1, 0, 0, 0, 100, 0, 0}; // exactly at far: outside when the centre is outside
    TerrainRender::mXFPointCount = 4;
    // Mode 6, five indices, the centre 0, the outline 1, 2, 3 and 1 again to close it. The fan has
    // points at or beyond the far distance of 100 only, so no area is left.
    const U16 fan[] = {6, 5, 0, 1, 2, 3, 1};
    std::copy(std::begin(fan), std::end(fan), TerrainRender::mXFIndexBuffer);
    TerrainRender::mXFIndexCount = 7;
    TerrainRender::mXFIndexPtr = TerrainRender::mXFIndexBuffer + 7;
    TerrainRender::mFarDistance = 100;
    TerrainRender::clip(0);
    EXPECT_EQ(TerrainRender::mXFIndexCount, 0u);
    // The pointer must go back together with the count, or the next record would be written after
    // a gap that readers of the stream do not expect.
    EXPECT_EQ(TerrainRender::mXFIndexPtr, TerrainRender::mXFIndexBuffer);

    // Centre inside, one outline point beyond: it keeps an entry at the far distance on its spoke.
    TerrainRender::startBatch();
    V[0] = {0, 0, 0, 0, 0, 50, 0, 0};
    V[1] = {10, 0, 0, 0, 0, 60, 0, 0};
    // The one point outside. Its spoke runs from the centre at 50 to 150 and meets 100 at (100 -
    // 50) / (150 - 50) = 0.5, which is (5, 5).
    V[2] = {10, 10, 0, 0, 0, 150, 0, 0};
    V[3] = {0, 10, 0, 0, 0, 60, 0, 0};
    TerrainRender::mXFPointCount = 4;
    const U16 fan2[] = {6, 5, 0, 1, 2, 3, 1};
    std::copy(std::begin(fan2), std::end(fan2), TerrainRender::mXFIndexBuffer);
    TerrainRender::mXFIndexCount = 7;
    TerrainRender::mXFIndexPtr = TerrainRender::mXFIndexBuffer + 7;
    TerrainRender::clip(0);
    const U16* rec = TerrainRender::mXFIndexBuffer;
    ASSERT_EQ(rec[0], 6);
    bool spoke = false;
    // Starts at 1 to pass over the centre, which also has equal x and y.
    for (U16 k = 1; k < rec[1]; ++k) {
        const ChunkCornerPoint& p = V[rec[2 + k]];
        // The neighbouring outline edges are cut at the far distance too, but at about (10, 4.44)
        // and (4.44, 10). Asking for equal x and y picks out the point on the spoke.
        if (p.distance == 100 && std::fabs(p.x - p.y) < 1e-5f) {
            spoke = true;
            EXPECT_NEAR(p.x, 5.0f, 1e-5f); // halfway from 50 to 150
        }
    }
    EXPECT_TRUE(spoke);
}

TEST_F(TerrainRenderTest, LitChunksMakeLightTriangles) {
    LitGround g;
    ASSERT_TRUE(litFlatGround(g));
    U32 expected = 0;
    for (EmitChunk* c : chunks()) {
        TerrainRender::startBatch();
        TerrainRender::renderChunkOutline(c);
        // One light reaches these chunks, so each ground triangle of a lit chunk should give one
        // light triangle.
        if (c->lightMask)
            expected += U32(trianglesFrom(0).size());
    }
    U32 count = 0, lit = 0;
    // Starting a batch clears the index stream but not this list, so it holds the light triangles
    // of all the chunks drawn above.
    for (LightTriangle* t = TerrainRender::mCurrLightTris; t; t = t->next) {
        ++count;
        lit += t->lit;
        EXPECT_TRUE(t->texture);
    }
    EXPECT_EQ(count, expected);
    EXPECT_EQ(lit, count); // the light stands 1 above a flat ground with radius 6
    TerrainRender::mEnableTerrainDynLights = false;
    // Emptied so that anything found afterwards must come from the second pass, with the lights
    // switched off.
    TerrainRender::mCurrLightTris = nullptr;
    for (EmitChunk* c : chunks()) {
        TerrainRender::startBatch();
        TerrainRender::renderChunkOutline(c);
    }
    EXPECT_EQ(TerrainRender::mCurrLightTris, nullptr);
    // SetUp does not set this switch, so it has to be turned on again here for the tests that
    // follow.
    TerrainRender::mEnableTerrainDynLights = true;
    draw(g.block, g.view, g.lights);
}

// Decided: a light triangle that frame memory cannot hold is left out, so the ground there is drawn
// unlit for the frame, where taking it would stop the frame on a full allocator.
TEST_F(TerrainRenderTest, DecidedDeviationLightTrianglesBeyondFrameMemoryAreLeftOut) {
    LitGround g;
    ASSERT_TRUE(litFlatGround(g));
    // Read after the chunks and the vertex cache were taken. Going back to it later frees only
    // what this test takes on top, and the frame can still be drawn.
    const U32 mark = FrameAllocator::getWaterMark();
    const U32 room = 5; // triangles' worth of frame memory left
    // Takes nearly all of what is left. Four chunks are lit and even the coarsest level has 4
    // triangles a chunk, so at least 16 light triangles are wanted where about five fit.
    FrameAllocator::alloc(FrameAllocator::getFree() - room * U32(sizeof(LightTriangle) + 16));
    U32 wanted = 0, records = 0;
    for (EmitChunk* c : chunks()) {
        TerrainRender::startBatch();
        TerrainRender::renderChunkOutline(c);
        records += TerrainRender::mXFIndexCount;
        if (c->lightMask)
            wanted += U32(trianglesFrom(0).size());
    }
    U32 made = 0;
    for (LightTriangle* t = TerrainRender::mCurrLightTris; t; t = t->next)
        ++made;
    EXPECT_GT(wanted, room);
    EXPECT_GT(made, 0u);
    EXPECT_LE(made, room);
    EXPECT_GT(records, 0u); // the ground itself is still drawn
    // The triangles lie in the memory that the next line gives back, so the list must let go of
    // them before the draw can follow it.
    TerrainRender::mCurrLightTris = nullptr;
    FrameAllocator::setWaterMark(mark);
    draw(g.block, g.view, g.lights);
}

TEST_F(TerrainRenderTest, PoolPrimesThirtyTwoTexturesFromTheTemplate) {
    // Makes the pool fill again even if an earlier test has primed it. The flush in SetUp has
    // emptied the list, so the 32 counted below come from this call alone.
    TerrainRender::mTextureFreeListPrimed = false;
    TerrainRender::primeTexturePool();
    ASSERT_EQ(TerrainRender::mTextureFreeList.size(), 32u);
    std::set<const TextureObject*> objects;
    for (const TextureHandle& h : TerrainRender::mTextureFreeList) {
        ASSERT_TRUE(h);
        objects.insert(h.getObject());
        EXPECT_EQ(h.getWidth(), 128u);
    }
    // A set of addresses drops repeats, so 32 entries mean 32 separate textures. Handles to one
    // shared texture would let one ground square overwrite another.
    EXPECT_EQ(objects.size(), 32u);
    // Priming happens once.
    TerrainRender::primeTexturePool();
    EXPECT_EQ(TerrainRender::mTextureFreeList.size(), 32u);
    // Handing them all back (a flush) leaves the template, which stays the renderer's.
    TerrainRender::flushCache();
    EXPECT_TRUE(TerrainRender::mTextureFreeList.empty());
    EXPECT_EQ(TerrainRender::mBlendBitmap->width, 128u);
}

TEST_F(TerrainRenderTest, LightMapTexelsMoveTheirFields) {
    // The top five bits move to the bottom, the middle five move down by one, the next five go to
    // bits 10 to 14, and the lowest bit becomes the highest. For 0x003E, that is 31 << 1, the
    // result is 31 << 10 = 0x7C00.
    struct Case {
        U16 in, out;
    } cases[] = {{0xF800, 0x001F}, {0x07C0, 0x03E0}, {0x003E, 0x7C00}, {0x0001, 0x8000}, {0xFFFF, 0xFFFF}, {0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(TerrainRender::lightMapTexel(c.in), c.out) << std::hex << c.in;
}

TEST_F(TerrainRenderTest, LightingModeChangeEmptiesTheCacheBeforeDrawing) {
    auto f = flatFile(0);
    TerrainBlock* b = blockOf(*f);
    ASSERT_TRUE(b);
    const TerrainView v = viewFrom(Point3F(1024, 1024, 30), Point3F(0, 0, -1));
    frame(b, v, 3000);
    draw(b, v);
    // Compared again after the flush: throwing textures away must not count as building any.
    const S32 built = TerrainRender::mDynamicTextureCount;
    frame(b, v, 3000);
    // The mode seen last differs from the one now: the second pass flushes first.
    TerrainRender::mLastBlendedLighting = !TerrainRender::mLastBlendedLighting;
    draw(b, v);
    // Every slot of the grid has to be empty, since a leftover pointer would be taken for a
    // texture built in the new mode.
    for (AllocatedTexture* slot : TerrainRender::mTextureGrid)
        EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(TerrainRender::mDynamicTextureCount, built);
    frame(b, v, 3000);
    // The same view needs the same textures, and none had survived, so the whole set is built a
    // second time.
    EXPECT_EQ(TerrainRender::mDynamicTextureCount, 2 * built);
    draw(b, v);
}

TEST_F(TerrainRenderTest, NegativeTextureDetailStillTexturesEveryChunk) {
    auto f = randomFile(2, 2000);
    TerrainBlock* b = blockOf(*f);
    ASSERT_TRUE(b);
    for (S32 detail : {-1, -5, -100}) {
        // Set before the frame is built, because that is when the walk picks a texture level for
        // each square.
        TerrainRender::mTextureMinSquareSize = detail;
        // A camera on the ground: the squares under it are at distance 0.
        const TerrainView v =
            viewFrom(Point3F(1024, 1024, b->heightMap[terrainIndex(128, 128)] / 32.0f), Point3F(0.7f, 0.7f, 0));
        frame(b, v, 500);
        for (EmitChunk* c : chunks()) {
            ASSERT_TRUE(c->texture);
            // The level is the power of two of the texture's side in grid squares, so level 2
            // covers 4. The chunk's corner must lie inside that side on both axes, or it would be
            // drawn with another place's ground.
            const S32 side = 1 << c->texture->level;
            EXPECT_TRUE(c->x >= c->texture->x && c->x < c->texture->x + side && c->y >= c->texture->y &&
                        c->y < c->texture->y + side)
                << detail << ": chunk " << c->x << "," << c->y;
        }
        draw(b, v);
    }
}

} // namespace
