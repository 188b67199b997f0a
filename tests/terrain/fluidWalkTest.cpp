// The water surface's walk: block forms by corner distance, the pools' growth, culling, the
// copies in the tiles round the camera, the surface kept clear of the eye, edges shared
// bit for bit between neighbouring blocks, and the vertex bound of the renderer's indices.
#include "terrain/fluid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <vector>

namespace {

// Views that cull nothing: every plane keeps every point in front.
void seeEverything(fluid& f) {
    const F32 planes[24] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    f.SetFrustrumPlanes(planes);
}

void place(fluid& f, F32 x0, F32 y0, F32 width, F32 height, F32 surface, F32 wave, U32 squareSize = 8) {
    F32 opacity = 1, env = 1;
    f.SetInfo(x0, y0, width, height, surface, wave, opacity, env, 0, false, 1, 1, 0, 0, 0, 0.1f, 0.5f, 4,
              ColorF(1, 1, 1, 1), 1, true, 256 * squareSize, squareSize);
    seeEverything(f);
}

fluid::block blockAt(fluid& f, F32 x, F32 y, std::initializer_list<F32> distances) {
    fluid::block b;
    b.minX = x;
    b.minY = y;
    b.maxX = x + f.m_CellOffset[4];
    b.maxY = y + f.m_CellOffset[4];
    S32 k = 0;
    for (F32 d : distances) {
        b.distance[k] = d;
        b.lod[k] = fluid::ComputeLOD(d);
        k++;
    }
    return b;
}

// What one block added to the pools.
std::pair<S32, S32> emitted(fluid& f, fluid::block b) {
    const S32 vertices = fluid::m_VUsed, indices = fluid::m_IUsed;
    f.ProcessBlock(b);
    return {fluid::m_VUsed - vertices, (fluid::m_IUsed - indices) / 3};
}

class FluidWalk : public ::testing::Test {
protected:
    void SetUp() override {
        fluid::ReleaseVertexMemory();
        fluid::m_pINext = fluid::m_pIndex;
    }
};

TEST_F(FluidWalk, DetailFollowsTheCornersDistances) {
    EXPECT_EQ(fluid::ComputeLOD(74), 1);
    EXPECT_EQ(fluid::ComputeLOD(75), 1);
    EXPECT_FLOAT_EQ(fluid::ComputeLOD(76), 74.0f / 75);
    EXPECT_EQ(fluid::ComputeLOD(150), 0);
    EXPECT_EQ(fluid::ComputeLOD(151), 0);

    fluid f;
    place(f, 0, 0, 256, 256, 10, 2);
    struct Row {
        const char* form;
        std::initializer_list<F32> distances;
        S32 vertices, triangles;
    };
    const Row rows[] = {
        {"high", {74, 74, 74, 74}, 25, 32},
        {"morph", {76, 74, 74, 74}, 25, 32},
        {"trans, two near edges", {151, 74, 74, 74}, 11, 10},
        {"trans, bottom edge only", {112.5f, 112.5f, 151, 151}, 8, 7},
        {"low", {151, 151, 151, 151}, 5, 4},
    };
    for (const Row& row : rows)
        EXPECT_EQ(emitted(f, blockAt(f, 32, 32, row.distances)), std::make_pair(row.vertices, row.triangles))
            << row.form;
}

TEST_F(FluidWalk, AHalfwayMorphPutsEdgePointsHalfwayToTheStraightEdge) {
    fluid f;
    place(f, 0, 0, 256, 256, 10, 2);
    fluid::block b = blockAt(f, 64, 32, {112.5f, 112.5f, 112.5f, 112.5f});
    ASSERT_EQ(b.lod[0], 0.5f);
    // The same grid unmorphed, for the wave heights.
    fluid::block high = b;
    for (F32& lod : high.lod)
        lod = 1;
    f.ProcessBlockLODHigh(high);
    std::vector<fluid::vertex> wave(fluid::m_pVertex + fluid::m_VUsed - 25, fluid::m_pVertex + fluid::m_VUsed);
    f.ProcessBlock(b);
    const fluid::vertex* morphed = fluid::m_pVertex + fluid::m_VUsed - 25;
    // Bottom edge 0-1-2-3-4: point k lies k quarters along from vertex 0 to vertex 4.
    for (S32 k = 1; k <= 3; k++) {
        const F32 straight = wave[0].z + F32(k) / 4 * (wave[4].z - wave[0].z);
        EXPECT_FLOAT_EQ(morphed[k].z, 0.5f * wave[k].z + 0.5f * straight) << k;
    }
    // The centre keeps its own height.
    EXPECT_EQ(morphed[12].z, wave[12].z);
}

TEST_F(FluidWalk, PoolsGrowInStepsOfAHundred) {
    fluid f;
    place(f, 0, 0, 256, 256, 10, 0);
    f.AcquireVertices(98);
    EXPECT_EQ(fluid::m_VAllocated, 100);
    fluid::block near = blockAt(f, 0, 0, {10, 10, 10, 10});
    f.ProcessBlock(near);
    EXPECT_EQ(fluid::m_VUsed, 123);
    EXPECT_EQ(fluid::m_VAllocated, 200);
    EXPECT_EQ(fluid::m_IAllocated, 100);
    EXPECT_EQ(fluid::m_IUsed, 96);
    // Indices count from the block's first vertex.
    EXPECT_EQ(fluid::m_pIndex[0], 98);
}

TEST_F(FluidWalk, ARectangleBehindTheCameraEmitsNothing) {
    fluid f;
    place(f, 80, 80, 64, 64, 10, 0);
    f.SetEyePosition(100, 100, 30);
    bool submerged = true;
    f.RunQuadTree(submerged);
    EXPECT_GT(fluid::m_VUsed, 0);
    // Everything with x below 10,000 lies behind the first plane.
    F32 planes[24] = {1, 0, 0, -10000};
    for (S32 i = 1; i < 6; i++)
        planes[i * 4 + 3] = 1;
    f.SetFrustrumPlanes(planes);
    f.RunQuadTree(submerged);
    EXPECT_EQ(fluid::m_VUsed, 0);
    EXPECT_EQ(fluid::m_IUsed, 0);
    EXPECT_FALSE(submerged);
}

TEST_F(FluidWalk, TheCopiesInTheNineTilesRoundTheCameraAreDrawn) {
    fluid f;
    place(f, 80, 80, 64, 64, 10, 0);
    // One tile width to the right of the rectangle.
    f.SetEyePosition(100 + 2048, 100, 30);
    bool submerged = true;
    f.RunQuadTree(submerged);
    std::set<std::pair<S32, S32>> tiles;
    for (S32 i = 0; i < fluid::m_IUsed; i++) {
        const fluid::vertex& v = fluid::m_pVertex[fluid::m_pIndex[i]];
        tiles.insert({S32(std::floor(v.x / 2048)), S32(std::floor(v.y / 2048))});
    }
    std::set<std::pair<S32, S32>> expected;
    for (S32 y = -1; y <= 1; y++)
        for (S32 x = 0; x <= 2; x++)
            expected.insert({x, y});
    EXPECT_EQ(tiles, expected);
    EXPECT_FALSE(submerged);
}

TEST_F(FluidWalk, TheEyeIsSubmergedBelowTheSurfaceOverWater) {
    fluid f;
    place(f, 80, 80, 64, 64, 10, 0);
    bool submerged = false;
    f.SetEyePosition(100, 100, 9);
    f.RunQuadTree(submerged);
    EXPECT_TRUE(submerged);
    f.SetEyePosition(300, 100, 9);
    f.RunQuadTree(submerged);
    EXPECT_FALSE(submerged) << "beside the rectangle";
}

TEST_F(FluidWalk, TheSurfaceKeepsClearOfTheEye) {
    fluid f;
    // Waves of amplitude 0.5 each: the crest at x = y = 10 pi is 1 above the surface.
    place(f, 0, 0, 256, 256, 10, 2);
    const F32 crest = 10 * F32(M_PI);
    f.SetEyePosition(crest, crest, 11.1f);
    bool submerged;
    f.RunQuadTree(submerged);
    fluid::vertex v;
    f.SetupVert(crest, crest, 0.5f, &v);
    EXPECT_FLOAT_EQ(v.z, 11.1f - 0.25f);
    // Past the near cell the limit blends out; past two cells the wave stands.
    f.SetupVert(crest, crest, 12, &v);
    EXPECT_FLOAT_EQ(v.z, 0.5f * (11.1f - 0.25f) + 0.5f * 11);
    f.SetupVert(crest, crest, 20, &v);
    EXPECT_FLOAT_EQ(v.z, 11);
    // From below, the surface keeps under the eye's clearance.
    f.SetEyePosition(crest, crest, 10.5f);
    f.RunQuadTree(submerged);
    f.SetupVert(crest + 40, crest, 0.5f, &v);
    EXPECT_GE(v.z, 10.75f - 1e-5f);
}

// Every vertex position drawn by two blocks carries the same height and environment
// coordinates in both, whatever forms the blocks took.
TEST_F(FluidWalk, NeighbouringBlocksShareTheirEdgesBitForBit) {
    fluid f;
    place(f, 0, 0, 1024, 1024, 10, 3);
    f.m_Seconds = 1.7f;
    f.SetEyePosition(333, 517, 40);
    bool submerged;
    f.RunQuadTree(submerged);
    std::map<std::pair<U32, U32>, std::tuple<U32, U32, U32>> seen;
    auto bits = [](F32 value) {
        U32 u;
        std::memcpy(&u, &value, 4);
        return u;
    };
    S32 shared = 0;
    for (S32 i = 0; i < fluid::m_VUsed; i++) {
        const fluid::vertex& v = fluid::m_pVertex[i];
        const auto key = std::make_pair(bits(v.x), bits(v.y));
        const auto value = std::make_tuple(bits(v.z), bits(v.envS), bits(v.envT));
        auto [at, inserted] = seen.insert({key, value});
        if (!inserted) {
            shared++;
            ASSERT_EQ(at->second, value) << "at " << v.x << " " << v.y;
        }
    }
    EXPECT_GT(shared, 1000);
    EXPECT_LT(fluid::m_VUsed, fluid::MaxFrameVertices);
}

TEST_F(FluidWalk, AFrameStaysBelowTheRenderersIndexLimit_DecidedDeviationCoarserFormsTakeOver) {
    fluid f;
    // Squares of one unit: blocks of 4 units, thousands of them within 150 units of the eye.
    place(f, 0, 0, 128, 128, 10, 0, 1);
    f.SetEyePosition(64, 64, 10.5f);
    bool submerged;
    f.RunQuadTree(submerged);
    EXPECT_LE(fluid::m_VUsed, fluid::MaxFrameVertices);
    EXPECT_GT(fluid::m_VUsed, fluid::MaxFrameVertices - 25);
    for (S32 i = 0; i < fluid::m_IUsed; i++) {
        ASSERT_GE(fluid::m_pIndex[i], 0);
        ASSERT_LT(fluid::m_pIndex[i], fluid::m_VUsed);
    }
}

} // namespace
