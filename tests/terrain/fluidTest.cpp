// The water surface's rectangle on the terrain grid and its wet-block pyramids: the placement
// table, the masks' edge cases, and the masks, border fill and point query against brute force
// (a breadth-first fill and a plain any/all reduction) on random terrains.
#include "terrain/fluid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <random>
#include <vector>

namespace {

struct Placed {
    F32 x0, y0, width, height;
};

// Places a fluid with everything but the rectangle and the surface at neutral values.
Placed place(fluid& f, F32 x0, F32 y0, F32 width, F32 height, F32 surface = 0, F32 wave = 0, S32 dryEdges = 0,
             bool tiling = false, U32 squareSize = 8) {
    F32 opacity = 0.5f, env = 1;
    f.SetInfo(x0, y0, width, height, surface, wave, opacity, env, dryEdges, false, 1, 1, 0, 0, 0, 0, 0, 0,
              ColorF(1, 1, 1, 1), 1, tiling, 256 * squareSize, squareSize);
    return {x0, y0, width, height};
}

TEST(FluidPlacement, RectanglesSnapToTheGridInFineOrCoarseBlocks) {
    struct Row {
        const char* what;
        F32 x0, y0, width, height;
        S32 originX, originY, widthSquares, heightSquares, fine;
    };
    const Row rows[] = {
        // The water block at (100, 200, 50) scaled (500, 300, 10) on a terrain of half width 1024.
        {"1124 1224 500 300", 1124, 1224, 500, 300, 141, 153, 64, 40, 1},
        {"128 x 128 squares are fine", 0, 0, 1024, 1024, 0, 0, 128, 128, 1},
        {"129 x 128 squares are coarse, both rounded to 8", 0, 0, 1032, 1024, 0, 0, 136, 128, 0},
        {"30 squares wide becomes 32", 13.4f * 8, 0, 240, 32, 13, 0, 32, 4, 1},
        {"a negative corner snaps to square 0", -50, -8, 32, 32, 0, 0, 4, 4, 1},
        {"no width becomes one block", 16, 16, 0, -40, 2, 2, 4, 4, 1},
        {"coarse sizes stop at 256 squares", 0, 0, 100000, 10, 0, 0, 256, 8, 0},
        {"the widest float still stops at 256", 0, 0, 3.0e38f, 10, 0, 0, 256, 8, 0},
    };
    for (const Row& row : rows) {
        fluid f;
        const Placed p = place(f, row.x0, row.y0, row.width, row.height);
        EXPECT_EQ(f.m_OriginSquareX, row.originX) << row.what;
        EXPECT_EQ(f.m_OriginSquareY, row.originY) << row.what;
        EXPECT_EQ(f.m_WidthSquares, row.widthSquares) << row.what;
        EXPECT_EQ(f.m_HeightSquares, row.heightSquares) << row.what;
        EXPECT_EQ(f.m_FineBlocks, row.fine) << row.what;
        const S32 block = row.fine ? 4 : 8;
        EXPECT_EQ(f.m_WidthBlocks, row.widthSquares / block) << row.what;
        EXPECT_EQ(f.m_HeightBlocks, row.heightSquares / block) << row.what;
        // The rectangle comes back fitted.
        EXPECT_EQ(p.x0, F32(row.originX * 8)) << row.what;
        EXPECT_EQ(p.y0, F32(row.originY * 8)) << row.what;
        EXPECT_EQ(p.width, F32(row.widthSquares * 8)) << row.what;
        EXPECT_EQ(p.height, F32(row.heightSquares * 8)) << row.what;
        EXPECT_EQ(f.m_CellOffset[4], F32(block * 8)) << row.what;
        EXPECT_EQ(f.m_CellOffset[2], F32(block * 4)) << row.what;
    }
}

TEST(FluidPlacement, SurfaceParametersAreClampedAndDerived) {
    fluid f;
    F32 x0 = 0, y0 = 0, width = 64, height = 64, env = 0.25f;
    for (auto [opacity, alpha] : {std::pair{1.5f, 1.0f}, {-1.0f, 0.0f}, {0.3f, 0.3f}}) {
        f.SetInfo(x0, y0, width, height, 10, 2, opacity, env, 0, true, 3, 4, 0.5f, 45, 2, 1, 1, 1, ColorF(1, 0, 0, 1),
                  16, false, 2048, 8);
        EXPECT_FLOAT_EQ(f.m_SurfaceAlpha, alpha) << opacity;
    }
    EXPECT_FLOAT_EQ(f.m_WaveScale, 0.5f);
    EXPECT_FLOAT_EQ(f.m_EnvIntensity, 0.25f);
    EXPECT_FLOAT_EQ(f.m_InvWidth, 1.0f / 64);
    const F32 planes[24] = {1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, -1, 0, 0, 8, 0, -1, 0, 9, 0, 0, -1, 10};
    f.SetFrustrumPlanes(planes);
    // Widened by half the wave height.
    EXPECT_FLOAT_EQ(f.m_ClipPlanes[0].d, 6);
    EXPECT_FLOAT_EQ(f.m_ClipPlanes[5].d, 11);
    f.SetFogParameters(0.1f, 0.2f, 0.3f, 500);
    EXPECT_FLOAT_EQ(f.m_FogColor.alpha, 1);
}

// A terrain of 256 x 256 heights, all at `base` world units.
std::vector<U16> flatTerrain(F32 base) {
    return std::vector<U16>(256 * 256, U16(base * 32));
}

void setHeight(std::vector<U16>& heights, S32 x, S32 y, F32 world) {
    heights[size_t(y & 255) * 256 + size_t(x & 255)] = U16(world * 32);
}

TEST(FluidMasks, EdgeCasesOfWetAndDryCorners) {
    // Dry ground at 20; the surface at 10.
    std::vector<U16> heights = flatTerrain(20);
    {
        fluid f;
        f.SetTerrainData(heights.data());
        place(f, 0, 0, 64, 32, 10);
        for (S32 bx = 0; bx < 2; bx++)
            EXPECT_EQ(f.GetRejectBit(5, bx, 0), 1) << "all dry";
        // A corner exactly at the water level is dry.
        setHeight(heights, 4, 2, 10);
        f.SetTerrainData(heights.data());
        EXPECT_EQ(f.GetRejectBit(5, 0, 0), 1);
        EXPECT_EQ(f.GetRejectBit(5, 1, 0), 1);
        // One wet corner on the edge two blocks share: both hold water.
        setHeight(heights, 4, 2, 9.9f);
        f.SetTerrainData(heights.data());
        EXPECT_EQ(f.GetRejectBit(5, 0, 0), 0);
        EXPECT_EQ(f.GetRejectBit(5, 1, 0), 0);
        EXPECT_EQ(f.GetRejectBit(5, 2, 0), 1);
        EXPECT_TRUE(f.IsFluidAtXY(1, 1));
        EXPECT_FALSE(f.IsFluidAtXY(70, 1));
    }
    {
        // Without terrain data the whole rectangle holds water, and nothing beyond it.
        fluid f;
        place(f, 0, 0, 40, 24);
        for (S32 y = 0; y < 32; y++)
            for (S32 x = 0; x < 32; x++)
                EXPECT_EQ(f.GetRejectBit(5, x, y), (x < 2 && y < 1) ? 0 : 1) << x << " " << y;
        EXPECT_EQ(f.GetAcceptBit(0, 0, 0), 0);
        EXPECT_EQ(f.GetRejectBit(0, 0, 0), 0);
    }
    {
        // Only a rectangle of 32 x 32 wet blocks accepts the top cell.
        fluid f;
        place(f, 0, 0, 1024, 1024);
        EXPECT_EQ(f.GetAcceptBit(0, 0, 0), 1);
        place(f, 0, 0, 1024, 992);
        EXPECT_EQ(f.GetAcceptBit(0, 0, 0), 0);
        EXPECT_EQ(f.GetAcceptBit(1, 0, 0), 1);
        EXPECT_EQ(f.GetAcceptBit(1, 0, 1), 0);
    }
}

TEST(FluidMasks, RemovingWetEdgesDrainsLakesThatTouchTheBorderOnly) {
    std::vector<U16> heights = flatTerrain(20);
    // A lake reaching the rectangle's left border, rows 2..5, columns 0..6.
    for (S32 y = 2; y <= 5; y++)
        for (S32 x = 0; x <= 6; x++)
            setHeight(heights, x, y, 5);
    // A basin enclosed by dry corners, rows 10..13, columns 10..13.
    for (S32 y = 10; y <= 13; y++)
        for (S32 x = 10; x <= 13; x++)
            setHeight(heights, x, y, 5);
    for (S32 dry : {0, 1}) {
        fluid f;
        f.SetTerrainData(heights.data());
        place(f, 0, 0, 128, 128, 10, 0, dry);
        EXPECT_EQ(f.GetRejectBit(5, 0, 0), dry) << "the lake, dry edges " << dry;
        EXPECT_EQ(f.GetRejectBit(5, 1, 1), dry) << "the lake, dry edges " << dry;
        EXPECT_EQ(f.GetRejectBit(5, 3, 3), 0) << "the basin, dry edges " << dry;
        EXPECT_EQ(f.GetRejectBit(5, 0, 3), 1) << "dry ground, dry edges " << dry;
    }
}

// ---- against brute force ----

// Zeroes the 4-connected region of (x, y) breadth first.
void bfsFill(std::vector<U8>& map, S32 x, S32 y, S32 width, S32 height) {
    if (map[size_t(y) * width + x] == 0)
        return;
    std::deque<std::pair<S32, S32>> queue{{x, y}};
    map[size_t(y) * width + x] = 0;
    while (!queue.empty()) {
        auto [px, py] = queue.front();
        queue.pop_front();
        const S32 dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
        for (S32 k = 0; k < 4; k++) {
            const S32 nx = px + dx[k], ny = py + dy[k];
            if (nx < 0 || ny < 0 || nx >= width || ny >= height || map[size_t(ny) * width + nx] == 0)
                continue;
            map[size_t(ny) * width + nx] = 0;
            queue.push_back({nx, ny});
        }
    }
}

TEST(FluidFloodFill, ClearsTheWholeRegionAlsoWhenMoreThanFiftySpansWait) {
    std::mt19937 rng(7);
    // A comb of 121 one-wide teeth joined at the bottom leaves a span waiting above each tooth;
    // a random field gives regions of every shape.
    const S32 width = 241, height = 60;
    std::vector<U8> comb(size_t(width) * height, 0);
    for (S32 x = 0; x < width; x++)
        comb[size_t(height - 1) * width + x] = 1;
    for (S32 x = 0; x < width; x += 2)
        for (S32 y = 0; y < height; y++)
            comb[size_t(y) * width + x] = 1;
    std::vector<U8> maps[] = {comb, comb, std::vector<U8>(size_t(width) * height)};
    for (U8& b : maps[2])
        b = rng() % 100 < 58 ? 1 : 0;
    const std::pair<S32, S32> seeds[] = {{0, height - 1}, {120, 0}, {width / 2, height / 2}};
    for (S32 m = 0; m < 3; m++) {
        std::vector<U8> ours = maps[m], theirs = maps[m];
        fluid::FloodFill(ours.data(), seeds[m].first, seeds[m].second, width, height);
        bfsFill(theirs, seeds[m].first, seeds[m].second, width, height);
        EXPECT_EQ(ours, theirs) << "map " << m;
    }
}

// Brute force over one placement: wet corners, the border drained breadth first, a block wet
// when any of its corners is, and each pyramid cell from the blocks it covers.
struct BruteMasks {
    bool block[32][32] = {};
    BruteMasks(const fluid& f, const std::vector<U16>& heights) {
        const S32 n = f.m_FineBlocks ? 4 : 8;
        const S32 W = f.m_WidthSquares, H = f.m_HeightSquares;
        std::vector<U8> wet(size_t(W + 1) * (H + 1));
        const S32 level = S32(32.0 * (F64(f.m_SurfaceHeight) + 0.5 * F64(f.m_WaveHeight))) & 0xFFFF;
        for (S32 j = 0; j <= H; j++)
            for (S32 i = 0; i <= W; i++)
                wet[size_t(j) * (W + 1) + i] =
                    heights[size_t((f.m_OriginSquareY + j) % 256) * 256 + (f.m_OriginSquareX + i) % 256] < level;
        if (f.m_DryEdges)
            for (S32 j = 0; j <= H; j++)
                for (S32 i = 0; i <= W; i++)
                    if (i == 0 || j == 0 || i == W || j == H)
                        bfsFill(wet, i, j, W + 1, H + 1);
        for (S32 by = 0; by < f.m_HeightBlocks; by++)
            for (S32 bx = 0; bx < f.m_WidthBlocks; bx++)
                for (S32 j = 0; j <= n; j++)
                    for (S32 i = 0; i <= n; i++)
                        block[bx][by] |= wet[size_t(by * n + j) * (W + 1) + bx * n + i] != 0;
    }
    // Whether any (or every) block under a cell of the level holds water.
    bool any(S32 level, S32 x, S32 y, bool every) const {
        const S32 span = 1 << (5 - level);
        bool anyWet = false, allWet = true;
        for (S32 by = y * span; by < (y + 1) * span; by++)
            for (S32 bx = x * span; bx < (x + 1) * span; bx++) {
                anyWet |= block[bx][by];
                allWet &= block[bx][by];
            }
        return every ? allWet : anyWet;
    }
};

// Random rolling terrain with pits and ridges.
std::vector<U16> randomTerrain(std::mt19937& rng) {
    std::vector<U16> heights(256 * 256);
    std::uniform_real_distribution<F64> phase(0, 6.283), freq(0.02, 0.3), amp(2, 12);
    const F64 p1 = phase(rng), p2 = phase(rng), f1 = freq(rng), f2 = freq(rng), a1 = amp(rng), a2 = amp(rng);
    std::uniform_int_distribution<S32> noise(-40, 40);
    for (S32 y = 0; y < 256; y++)
        for (S32 x = 0; x < 256; x++) {
            const F64 world = 30 + a1 * std::sin(f1 * x + p1) + a2 * std::cos(f2 * y + p2);
            heights[size_t(y) * 256 + x] = U16(std::max(0.0, world * 32 + noise(rng)));
        }
    return heights;
}

TEST(FluidMasks, PyramidsAndPointQueriesAgreeWithBruteForceOnRandomTerrain) {
    std::mt19937 rng(2024);
    std::uniform_real_distribution<F32> corner(-100, 2100), size(8, 2200), level(18, 42);
    for (S32 trial = 0; trial < 60; trial++) {
        const std::vector<U16> heights = randomTerrain(rng);
        fluid f;
        f.SetTerrainData(heights.data());
        const bool tiling = trial % 3 == 0;
        const F32 x0 = corner(rng), y0 = corner(rng);
        const F32 width = trial % 4 == 0 ? size(rng) : size(rng) / 4, height = size(rng) / (1 + trial % 5);
        place(f, x0, y0, width, height, level(rng), F32(trial % 3), trial % 2, tiling);
        const BruteMasks brute(f, heights);
        for (S32 L = 0; L <= 5; L++)
            for (S32 y = 0; y < (1 << L); y++)
                for (S32 x = 0; x < (1 << L); x++) {
                    ASSERT_EQ(f.GetRejectBit(L, x, y), brute.any(L, x, y, false) ? 0 : 1)
                        << "trial " << trial << " level " << L << " cell " << x << " " << y;
                    ASSERT_EQ(f.GetAcceptBit(L, x, y), brute.any(L, x, y, true) ? 1 : 0)
                        << "trial " << trial << " level " << L << " cell " << x << " " << y;
                }
        // Point queries: the square under the point, counted from the rectangle's corner and
        // wrapped over the 256-square tile when tiling.
        const S32 n = f.m_FineBlocks ? 4 : 8;
        std::uniform_real_distribution<F32> point(0, 4096);
        for (S32 k = 0; k < 400; k++) {
            const F32 px = point(rng), py = point(rng);
            S64 sx = S64(std::floor(px / 8)) - f.m_OriginSquareX, sy = S64(std::floor(py / 8)) - f.m_OriginSquareY;
            bool expected;
            if (!tiling && (sx < 0 || sy < 0 || sx >= 256 || sy >= 256))
                expected = false;
            else {
                sx = ((sx % 256) + 256) % 256;
                sy = ((sy % 256) + 256) % 256;
                const S64 bx = sx / n, by = sy / n;
                expected = bx < 32 && by < 32 && brute.block[bx][by];
            }
            ASSERT_EQ(f.IsFluidAtXY(px, py), expected) << "trial " << trial << " at " << px << " " << py;
        }
    }
}

TEST(FluidMasks, APointOneTileToTheRightIsWaterOnlyWhenTiling) {
    for (bool tiling : {false, true}) {
        fluid f;
        place(f, 80, 80, 64, 64, 0, 0, 0, tiling);
        EXPECT_TRUE(f.IsFluidAtXY(90, 90));
        EXPECT_EQ(f.IsFluidAtXY(90 + 2048, 90), tiling);
        EXPECT_FALSE(f.IsFluidAtXY(300, 90)) << "beyond the rectangle";
        EXPECT_FALSE(f.IsFluidAtXY(NAN, 90));
    }
}

TEST(FluidMasks, BitAccessorsStayInsideTheirLevels) {
    fluid f;
    place(f, 0, 0, 32, 32);
    f.SetAcceptBit(5, 3, 4, 1);
    EXPECT_EQ(f.GetRejectBit(5, 3, 4), 0);
    f.SetAcceptBit(5, 3, 4, 0);
    EXPECT_EQ(f.GetRejectBit(5, 3, 4), 1);
    f.SetRejectBit(2, 3, 3, 0);
    EXPECT_EQ(f.GetRejectBit(2, 3, 3), 0);
    // Out of range: nothing written, rejected and not accepted.
    f.SetRejectBit(6, 0, 0, 0);
    f.SetAcceptBit(2, 4, 0, 1);
    EXPECT_EQ(f.GetRejectBit(2, 4, 0), 1);
    EXPECT_EQ(f.GetAcceptBit(-1, 0, 0), 0);
}

TEST(FluidLifetime, LiveInstancesAreCounted) {
    const S32 before = fluid::liveInstances();
    {
        fluid a, b;
        EXPECT_EQ(fluid::liveInstances(), before + 2);
    }
    EXPECT_EQ(fluid::liveInstances(), before);
}

} // namespace
