// The console render path: all 257 x 257 terrain vertices in one array with the alphas of the
// first four materials in their colour bytes, vertex heights moved in place when a region's level
// of detail changes, and every region of 16 x 16 squares drawn with a display list per step
// exponent over indexed arrays, the materials blended in the texture combiner. Nothing in the game
// calls it; the frame path draws the terrain.
#include "terrain/terrRender.h"

#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "light/lightManager.h"
#include "math/mBox.h"
#include "scene/sceneGraph.h"
#include "scene/sceneState.h"
#include "sdk/os/os.h"
#include "sdk/os/osCache.h"
#include "terrain/terrData.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Owned here: init allocates the array and destroy frees it. While it is null, renderBlockKio
// draws nothing.
TerrainVertex* TerrainRender::mTerrainVertex = nullptr;
// One step exponent per cell of 4 x 4 squares, 64 cells a side. processTerrChunk stores a region's
// exponent in the cell of its low corner, and the height and draw passes read that same cell back.
U8 TerrainRender::mSubDivideGrid[4096];
std::vector<TerrainRenderHeader> TerrainRender::mRenderHeader;
// The vector is sized once per frame and this count says how much of it is filled, so the entries
// past it are leftovers and must not be read.
U32 TerrainRender::mRenderHeaderCount = 0;
std::vector<TerrainLODHeader> TerrainRender::mLODHeader;
U32 TerrainRender::mLODHeaderCount = 0;
U32 TerrainRender::mGlListCache[8];
// Used as a ring: each region takes a contiguous run of entries, and the index goes back to 0 when
// the next run would not fit.
U32 TerrainRender::mDetailColorCache[KioCacheSize];
U32 TerrainRender::mDetailColorCacheIndex = 0;
Point2F TerrainRender::mFogCoordCache[KioCacheSize];
U32 TerrainRender::mFogCoordCacheIndex = 0;
U32 TerrainRender::mZeroColor[256 * 4];
// Texture units 0 to 3 hold the four materials, so these three must stay clear of them and below
// 8, the number of units renderBlockKio resets.
U32 TerrainRender::mLightingTE = 4, TerrainRender::mFogTE = 5, TerrainRender::mDetailTE = 6;
// The tile the modelview matrix is translated to at present; 0, 0 with nothing pushed means the
// caller's own matrix.
S32 TerrainRender::mTranslateX = 0, TerrainRender::mTranslateY = 0;
bool TerrainRender::mMatrixPushed = false;
// Kept in height map units, 1/32 of a world unit, and made non-decreasing over the four steps; the
// level search in processTerrChunk relies on that order.
U16 TerrainRender::mRegionDeviance[256][4];

namespace {

// One more than the block's 256 samples a side: the last row and column repeat the first, so the
// block's far edge meets the next tile.
constexpr S32 kSide = TerrainRender::KioVertexSide;
// Which of the two lists of each step exponent have been recorded.
bool gListBuilt[8][2];
// Held from the start of renderBlockKio to its end, so that initMaterials and renderTerrChunk use
// the same handle.
TextureHandle gFogTexture;

// Row by row, so (3, 2) is 2 * 257 + 3 = 517. Nothing wraps here: both coordinates must already
// lie in 0 to 256.
U32 vertexIndex(S32 x, S32 y) {
    return U32(y) * U32(kSide) + U32(x);
}

// The unmorphed height in world units, straight from the block. The mask wraps, so 256 reads
// sample 0 and vertices on the far edge get the heights of the near one. A stored 3200 gives 100.
F32 sampleHeight(S32 x, S32 y) {
    return F32(TerrainRender::mCurrentBlock->heightMap[terrainIndex(U32(x) & 255, U32(y) & 255)]) / 32.0f;
}

// Enables, bindings and texture generation follow the server's active unit, coordinate arrays the
// client's. Setting both together keeps later calls from landing on two different units.
void activeUnit(U32 unit) {
    zuvedActiveTextureARB(GL_TEXTURE0_ARB + unit);
    zuvedClientActiveTextureARB(GL_TEXTURE0_ARB + unit);
}

// Object planes act on positions before the modelview matrix, so a tile moved into place by
// translation gets the same coordinates as the block's own tile. The planes go to whichever unit
// is active.
void objectLinear(const F32 s[4], const F32 t[4]) {
    zuvedTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    zuvedTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    zuvedTexGenfv(GL_S, GL_OBJECT_PLANE, s);
    zuvedTexGenfv(GL_T, GL_OBJECT_PLANE, t);
    zuvedEnable(GL_TEXTURE_GEN_S);
    zuvedEnable(GL_TEXTURE_GEN_T);
}

// The height error, over one region, of drawing it with a coarser step: from the grid map, the
// chunks' own deviances for steps 2 and 4, and the height range of the squares of level 3 and 4
// (an upper bound of the error) for steps 8 and 16.
void buildRegionDeviances(TerrainBlock* block) {
    for (S32 ry = 0; ry < 16; ++ry)
        for (S32 rx = 0; rx < 16; ++rx) {
            U16* dev = TerrainRender::mRegionDeviance[ry * 16 + rx];
            std::fill(dev, dev + 4, 0);
            for (S32 cy = 0; cy < 4; ++cy)
                for (S32 cx = 0; cx < 4; ++cx) {
                    // The chunk map is 64 records wide and a region covers 4 x 4 of them: region
                    // (2, 1) starts at record 4 * 64 + 8 = 264.
                    const ChunkRecord& c = block->chunkMap[(ry * 4 + cy) * 64 + rx * 4 + cx];
                    dev[0] = std::max(dev[0], c.heightDeviance[0]);
                    dev[1] = std::max(dev[1], c.heightDeviance[2]);
                }
            for (S32 q = 0; q < 4; ++q) {
                // The low bit of q picks the half in x and the high bit the half in y, so q = 3 is
                // the quadrant at (+8, +8).
                const GridSquare* sq = block->findSquare(3, rx * 16 + (q & 1) * 8, ry * 16 + (q >> 1) * 8);
                dev[2] = std::max(dev[2], U16(sq->maxHeight - sq->minHeight));
            }
            const GridSquare* sq = block->findSquare(4, rx * 16, ry * 16);
            dev[3] = U16(sq->maxHeight - sq->minHeight);
            // A coarser step is never more exact than a finer one.
            for (S32 j = 1; j < 4; ++j)
                dev[j] = std::max(dev[j], dev[j - 1]);
        }
}

} // namespace

// Builds everything that lasts between frames. It keeps the block's pointer without owning it, and
// renderBlockKio refuses any block but this one. mCurrentBlock has to be set before the vertex
// loop, because sampleHeight reads through it.
void TerrainRender::init(TerrainBlock* block) {
    destroy();
    mCurrentBlock = block;
    mSquareSize = block->squareSize;
    // 257 * 257 vertices of 16 bytes, a little over one megabyte.
    mTerrainVertex = new TerrainVertex[kSide * kSide];
    const F32 S = F32(mSquareSize);
    for (S32 j = 0; j < kSide; ++j)
        for (S32 i = 0; i < kSide; ++i) {
            TerrainVertex& v = mTerrainVertex[vertexIndex(i, j)];
            // Positions are in the block's own space, and x and y stay fixed from here on; later
            // level changes write z alone.
            v.x = F32(i) * S;
            v.y = F32(j) * S;
            v.z = sampleHeight(i, j);
            U8 alphas[TerrainMaterialSlots];
            block->getMaterialAlpha(Point2I(i & 255, j & 255), alphas);
            v.r = alphas[0];
            v.g = alphas[1];
            v.b = alphas[2];
            v.a = alphas[3];
        }
    // The graphics processor reads main memory rather than the CPU's cache, so the new vertices
    // must be written out before anything draws from them.
    DCFlushRange(mTerrainVertex, U32(sizeof(TerrainVertex) * kSide * kSide));
    // Every region starts at full detail, which the heights just written are.
    std::memset(mSubDivideGrid, 0, sizeof(mSubDivideGrid));
    // Stands in for the fade colours of regions without details. The largest run a region needs is
    // 17 * 17 = 289 entries, well inside these 1024.
    std::memset(mZeroColor, 0, sizeof(mZeroColor));
    buildRegionDeviances(block);
}

// Works before any init too, as the pointer and the list names are then null. init calls it first,
// so switching blocks does not leak the old array.
void TerrainRender::destroy() {
    delete[] mTerrainVertex;
    mTerrainVertex = nullptr;
    // Names were generated in pairs, without and with fog, so each cached name stands for itself
    // and the next one. With the GL stopped the names are just forgotten.
    for (U32& name : mGlListCache) {
        if (name && zuvedIsStarted()) {
            zuvedDeleteLists(name, 1);
            zuvedDeleteLists(name + 1, 1);
        }
        name = 0;
    }
    // Must be cleared along with the names, or renderTerrChunk would call a freshly generated list
    // that was never recorded.
    std::memset(gListBuilt, 0, sizeof(gListBuilt));
    mRenderHeader.clear();
    mLODHeader.clear();
}

void TerrainRender::buildLightmap() {
    if (mCurrentBlock && LightManager::lkAllowBlendedTerrainDynamicLighting())
        prepareBlendedLightMap(mCurrentBlock);
}

// Runs in three stages: walk every tile to choose levels and queue headers, move the queued
// heights, then draw. All tiles share one vertex array, so every height has to be final before the
// first region is drawn.
void TerrainRender::renderBlockKio(TerrainBlock* block, SceneState* state, const TerrainView& view,
                                   const LightInfoList& lights) {
    if (!mTerrainVertex || mCurrentBlock != block || !zuvedIsStarted())
        return;
    setupFrame(block, state, view, lights);
    gFogTexture = gClientSceneGraph ? gClientSceneGraph->getFogTexture() : TextureHandle();
    // Has to come before initMaterials, which binds the block's light map texture.
    buildLightmap();
    Point2I lo, hi;
    getTileRange(lo, hi);

    // Adding mBlockOffset to this gives a tile's true position in squares: with lo.x = -1, tile 1
    // has -256 + 512 = 256.
    mTerrainOffset.set(256 * lo.x, 256 * lo.y);
    initMaterials();
    // A tile has 256 regions; only the block's own tile moves heights.
    const U32 tiles = U32((hi.x - lo.x) * (hi.y - lo.y));
    // Room for every region of every tile, the most the walk can emit: 2 x 3 tiles need 1536
    // headers.
    mRenderHeader.resize(256 * tiles);
    mLODHeader.resize(256);
    mRenderHeaderCount = mLODHeaderCount = 0;
    mTranslateX = mTranslateY = 0;
    mMatrixPushed = false;

    for (S32 ty = lo.y; ty < hi.y; ++ty)
        for (S32 tx = lo.x; tx < hi.x; ++tx) {
            mBlockOffset.set(256 * (tx - lo.x), 256 * (ty - lo.y));
            // The tile's corner in block space. It is exactly zero for tile (0, 0), which is how
            // the walk recognises the block's own tile.
            mBlockPos.set(256.0f * F32(mSquareSize) * F32(tx), 256.0f * F32(mSquareSize) * F32(ty));
            renderOneBlock(tx - lo.x, ty - lo.y);
        }

    // Runs after the whole walk, so getStepSize returns the exponents that the draw pass will use
    // as well.
    for (U32 i = 0; i < mLODHeaderCount; ++i) {
        const TerrainLODHeader& h = mLODHeader[i];
        const S32 x = h.x & 255, y = h.y & 255;
        interpolateSquare(x, y, 1 << h.level, S32(getStepSize(x, y, 0)), h.growFactor);
        flushSquare(Point2I(x, y), 1u << h.level);
    }
    // flushSquare does not wait for its flushes; one sync here covers them all and costs less than
    // one per region.
    if (mLODHeaderCount)
        PPCSync();

    for (U32 i = 0; i < mRenderHeaderCount; ++i)
        renderTerrChunk(&mRenderHeader[i]);

    // At most one matrix is on the stack, since renderTerrChunk pops the last translation before
    // it pushes the next.
    if (mMatrixPushed) {
        zuvedMatrixMode(GL_MODELVIEW);
        zuvedPopMatrix();
        mMatrixPushed = false;
    }
    zuvedDisableClientState(GL_VERTEX_ARRAY);
    // Puts all eight units back to a plain state, including the coordinate mapping, which
    // initMaterials had pointed at set 0 for the material units.
    for (U32 u = 0; u < 8; ++u) {
        activeUnit(u);
        zuvedDisable(GL_TEXTURE_2D);
        zuvedDisable(GL_TEXTURE_GEN_S);
        zuvedDisable(GL_TEXTURE_GEN_T);
        zuvedDisableClientState(GL_TEXTURE_COORD_ARRAY);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        zuvedMapTextureCoordZORVIK(GL_TEXTURE0_ARB + u);
    }
    for (GLenum channel : {GLenum(ZUVED_COLOR0), GLenum(ZUVED_COLOR1)}) {
        zuvedActiveColorZORVIK(channel);
        zuvedDisableClientState(GL_COLOR_ARRAY);
    }
    zuvedActiveColorZORVIK(ZUVED_COLOR0);
    activeUnit(0);
    zuvedDisable(GL_CULL_FACE);
    gFogTexture = TextureHandle();
}

// Walks the quadtree depth first with its own stack, narrowing the clip and light masks on the way
// down. Each of the four levels from 8 to 4 adds a net three nodes, so at most 13 of the 32
// entries are in use.
void TerrainRender::renderOneBlock(S32, S32) {
    SquareStackNode2 stack[StackSize];
    U32 sp = 0;
    // One bit per clip plane, plus the top bit for the far distance test. The light mask is built
    // the same way, 5 lights giving 0x1F; 32 or more are handled apart because shifting a 32-bit
    // value by 32 is undefined.
    stack[sp++] = {((1u << mNumClipPlanes) - 1) | 0x80000000u,
                   mDynamicLightCount >= 32 ? 0xFFFFFFFFu : (1u << mDynamicLightCount) - 1, Point2I(0, 0), 8, 0};
    const S32 S = mSquareSize;
    const F32 W = mWorldToScreen;
    // Details have faded out completely from this distance on. With squares of 8 units and a scale
    // of 640 it is 80 - 4 = 76.
    const F32 zeroDetail = F32(S) * W / 64.0f - F32(S / 2);
    const F32 zeroBump = F32(S) * W / mCurrentBlock->zeroBumpDivisor() - F32(S / 2);
    const bool primaryTile = mBlockPos.x == 0 && mBlockPos.y == 0;

    while (sp) {
        SquareStackNode2 n = stack[--sp];
        const U32 level = n.level;
        GridSquare* sq = mCurrentBlock->findSquare(level, n.pos.x, n.pos.y);
        // Empty squares are holes in the block's own tile alone; the repeated tiles around it draw
        // them.
        if ((sq->flags & GridSquare::EmptyFlag) && primaryTile)
            continue;
        const F32 side = F32(S << level);
        Point3F min(mBlockPos.x + F32(n.pos.x * S), mBlockPos.y + F32(n.pos.y * S), F32(sq->minHeight) / 32.0f);
        Point3F max(min.x + side, min.y + side, F32(sq->maxHeight) / 32.0f);
        const F32 d = getSquareDistance(min, max, nullptr);
        U32 f = 0;
        // A parent wholly inside every plane and the far distance passes down zero, which spares
        // all its descendants these tests.
        if (n.clipFlags) {
            if (n.clipFlags & 0x80000000u) {
                if (d >= mFarDistance)
                    continue;
                // The far test is kept for the children if any part of the square might lie
                // beyond. Twice the side more than covers the diagonal: at d = 700 with side 128
                // and height 20 the bound is 976, so a far distance of 1000 needs no more testing.
                if (d + (max.z - min.z) + 2 * side > mFarDistance)
                    f |= 0x80000000u;
            }
            // Widens the box by the height error the level choice tolerates at this distance, so a
            // square is not culled by heights that its simplified surface may exceed.
            const F32 grow = d * mPixelError;
            min.z -= grow;
            max.z += grow;
            // -1 means wholly outside some plane. Otherwise the result is the set of planes the
            // children must still be tested against.
            const int planes = TestSquareVisibility(min, max, int(n.clipFlags & 0x7FFFFFFFu), F32(S));
            if (planes == -1)
                continue;
            f |= U32(planes);
        }
        if (n.lightMask)
            n.lightMask = TestSquareLights(sq, int(level), n.pos, n.lightMask);
        if (level == KioRegionLevel) {
            n.clipFlags = f;
            processTerrChunk(&n, d, n.lightMask, (f & 0x80000000u) != 0, mEnableTerrainDetails && d < zeroDetail,
                             mEnableTerrainEmbossBumps && d < zeroBump);
            continue;
        }
        // The last pushed is the first popped, so the quadrants are visited from the low corner:
        // (x, y), (x + h, y), (x, y + h), then (x + h, y + h).
        const S32 h = 1 << (level - 1);
        const S32 x = n.pos.x, y = n.pos.y;
        stack[sp++] = {f, n.lightMask, Point2I(x + h, y + h), level - 1, 0};
        stack[sp++] = {f, n.lightMask, Point2I(x, y + h), level - 1, 0};
        stack[sp++] = {f, n.lightMask, Point2I(x + h, y), level - 1, 0};
        stack[sp++] = {f, n.lightMask, Point2I(x, y), level - 1, 0};
    }
}

// Queues a draw header for a region in any tile, but picks its level of detail in the block's own
// tile alone. Repeated tiles draw the same vertices and so take the exponent stored there.
void TerrainRender::processTerrChunk(SquareStackNode2* node, F32 d, U32 lightMask, bool farClip, bool renderDetails,
                                     bool renderBumps) {
    const S32 x = node->pos.x, y = node->pos.y;
    const S32 level = S32(node->level);
    const S32 gx = x + mTerrainOffset.x + mBlockOffset.x, gy = y + mTerrainOffset.y + mBlockOffset.y;
    if (mBlockPos.x == 0 && mBlockPos.y == 0) {
        S32 e = 0;
        F32 g = 0;
        if (d >= 1) {
            const U16* dev = mRegionDeviance[((y & 255) >> 4) * 16 + ((x & 255) >> 4)];
            // Goes from the coarsest step down and stops at the first one allowed. Starting at
            // level - 1 = 3 matches the four deviances kept per region.
            for (S32 j = level - 1; j >= 0; --j) {
                // The distance from which the error of step 2^(j + 1) is tolerable. A deviance of
                // 64 is 2 units; with a pixel error of 0.01, D is 200. From 200 on the coarser
                // step is used, and between 150 and 200 the finer one morphs toward it, so d = 175
                // gives g = 0.5. The cap keeps D finite for tiny pixel errors.
                const F32 D = std::min(F32(dev[j]) / 32.0f / mPixelError, 1e6f);
                if (d >= D) {
                    e = j + 1;
                    break;
                }
                if (d > 0.75f * D) {
                    e = j;
                    g = (d - 0.75f * D) / (0.25f * D);
                    break;
                }
            }
        }
        // Neighbouring regions stay within one exponent, or their seams open.
        const Point2I around[4] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
        for (const Point2I& p : around)
            e = std::min(e, 1 + S32(getSubDivideLevel(p.x & 255, p.y & 255)));
        U8& stored = mSubDivideGrid[((y >> 2) & 63) * 64 + ((x >> 2) & 63)];
        if (U8(e) != stored || g != 0) {
            if (mLODHeaderCount < mLODHeader.size())
                mLODHeader[mLODHeaderCount++] = {gx, gy, level, g};
            stored = U8(e);
        }
    }
    if (mRenderHeaderCount < mRenderHeader.size())
        mRenderHeader[mRenderHeaderCount++] = {gx, gy, level, d, lightMask, farClip, renderDetails, renderBumps};
}

// Moves the vertices of a region toward the surface that twice the step would draw. With grow 0
// they get their true heights, with grow 1 they lie on the coarser triangles, so the change of
// step itself shows no jump.
void TerrainRender::interpolateSquare(S32 x, S32 y, S32 size, S32 step, F32 grow) {
    const S32 s = step;
    for (S32 cy = y; cy < y + size; cy += 2 * s)
        for (S32 cx = x; cx < x + size; cx += 2 * s) {
            const F32 h00 = sampleHeight(cx, cy), h01 = sampleHeight(cx, cy + 2 * s),
                      h10 = sampleHeight(cx + 2 * s, cy), h11 = sampleHeight(cx + 2 * s, cy + 2 * s);
            PlaneF a, b;
            // The two triangles of a cell of the doubled step, split along the diagonal from (cx +
            // 2s, cy) to (cx, cy + 2s). The planes are in grid units, and getZ below is given grid
            // units too.
            a.set(Point3F(F32(cx), F32(cy), h00), Point3F(F32(cx), F32(cy + 2 * s), h01),
                  Point3F(F32(cx + 2 * s), F32(cy), h10));
            b.set(Point3F(F32(cx + 2 * s), F32(cy), h10), Point3F(F32(cx + 2 * s), F32(cy + 2 * s), h11),
                  Point3F(F32(cx), F32(cy + 2 * s), h01));
            for (S32 vy = cy; vy <= cy + s; vy += s)
                for (S32 vx = cx; vx <= cx + s; vx += s) {
                    if (vx >= kSide || vy >= kSide)
                        continue;
                    // Of the four vertices visited, just the cell's centre reaches a sum of 2s. It
                    // lies on the shared diagonal, where both planes give the same height.
                    const PlaneF& p = (vx - cx) + (vy - cy) < 2 * s ? a : b;
                    const F32 h = sampleHeight(vx, vy);
                    // Starts from the sampled height, not the stored z, so repeated frames do not
                    // build up drift. With h = 16, a plane height of 12 and grow 0.5 the vertex
                    // goes to 14.
                    mTerrainVertex[vertexIndex(vx, vy)].z = h + grow * (getZ(p, F32(vx), F32(vy)) - h);
                }
        }
}

// Writes out just the rows the region's step uses, so the exponent must be stored before this is
// called. The row is size + 1 vertices wide to take in the far edge, cut at the array's end. The
// caller has to sync before drawing.
void TerrainRender::flushSquare(const Point2I& pos, U32 size) {
    const U32 step = getStepSize(pos.x, pos.y, 0);
    for (U32 row = U32(pos.y); row <= U32(pos.y) + size && row < U32(kSide); row += step)
        DCFlushRangeNoSync(&mTerrainVertex[vertexIndex(pos.x, S32(row))],
                           U32(sizeof(TerrainVertex) * std::min<U32>(size + 1, U32(kSide - pos.x))));
}

// Applies the stored step with no morph. It flushes without a sync, so that is left to the caller.
void TerrainRender::updateTerrLOD(const TerrainLODHeader* h) {
    const S32 x = h->x & 255, y = h->y & 255;
    interpolateSquare(x, y, 1 << h->level, S32(getStepSize(x, y, 0)), 0);
    flushSquare(Point2I(x, y), 1u << h->level);
}

void TerrainRender::connectTerrLOD(const TerrainLODHeader* h) {
    const S32 x = h->x & 255, y = h->y & 255, n = 1 << h->level;
    const S32 own = S32(getStepSize(x, y, 0));
    // Takes the larger of the two steps, so an edge changes only where the neighbour is coarser.
    // The mask wraps, and a region at the block's border looks at the opposite side.
    auto coarser = [&](S32 nx, S32 ny) { return std::max(own, S32(getStepSize(nx & 255, ny & 255, 0))); };
    // The seams are the region's own outer rows and columns, which its neighbours share.
    if (S32 s = coarser(x, y - n); s != own)
        interpolateEdgeX(x, y, n, s, 0);
    if (S32 s = coarser(x, y + n); s != own)
        interpolateEdgeX(x, y + n, n, s, 0);
    if (S32 s = coarser(x - n, y); s != own)
        interpolateEdgeY(x, y, n, s, 0);
    if (S32 s = coarser(x + n, y); s != own)
        interpolateEdgeY(x + n, y, n, s, 0);
    flushSquare(Point2I(x, y), U32(n));
}

namespace {

// Along a line of samples from `at` in direction (dx, dy): each vertex c + k of a segment of two
// steps gets grow x (the straight line over the segment) + (1 - grow) x (the two lines through
// its ends and middle).
void interpolateEdge(S32 x, S32 y, S32 dx, S32 dy, S32 size, S32 step, F32 grow) {
    // A step of zero would keep the loop below from ever advancing.
    if (step <= 0 || size <= 0)
        return;
    auto height = [&](S32 k) { return sampleHeight(x + dx * k, y + dy * k); };
    for (S32 c = 0; c < size; c += 2 * step) {
        const F32 h0 = height(c), h1 = height(c + step), h2 = height(c + 2 * step);
        // The segment's last vertex is left to the next segment, which starts on it. With step 2
        // and heights 0, 8, 4, the vertex at k = 1 has 1 on the straight line and 4 on the bent
        // one, so grow 0.5 gives 2.5.
        for (S32 k = 0; k < 2 * step; ++k) {
            const S32 vx = x + dx * (c + k), vy = y + dy * (c + k);
            if (vx < 0 || vy < 0 || vx >= kSide || vy >= kSide)
                continue;
            const F32 f = F32(k) / F32(2 * step);
            const F32 straight = h0 + (h2 - h0) * f;
            const F32 bent =
                k < step ? h0 + (h1 - h0) * (F32(k) / F32(step)) : h1 + (h2 - h1) * (F32(k - step) / F32(step));
            TerrainRender::mTerrainVertex[vertexIndex(vx, vy)].z = grow * straight + (1 - grow) * bent;
        }
    }
}

} // namespace

void TerrainRender::interpolateEdgeX(S32 x, S32 y, S32 size, S32 step, F32 grow) {
    interpolateEdge(x, y, 1, 0, size, step, grow);
}

void TerrainRender::interpolateEdgeY(S32 x, S32 y, S32 size, S32 step, F32 grow) {
    interpolateEdge(x, y, 0, 1, size, step, grow);
}

namespace {

// One triangle strip of 2n entries between two lines of a 256-wide vertex array.
void drawStrip(S32 n, U32* vertexIndex, U32* textureIndex, U32 (*vertexAt)(S32 line, S32 i), S32 line,
               S32 textureLine) {
    for (S32 i = 0; i < n; ++i) {
        vertexIndex[2 * i] = vertexAt(line, i);
        vertexIndex[2 * i + 1] = vertexAt((line + 1) & 255, i);
        textureIndex[2 * i] = U32(textureLine * n + i);
        textureIndex[2 * i + 1] = U32(((textureLine + 1) & 255) * n + i);
    }
    zuvedEnableClientState(ZUVED_INDEX_ARRAYS);
    zuvedVertexIndexPointerZORVIK(vertexIndex);
    zuvedTextureIndexPointerZORVIK(textureIndex);
    zuvedDrawArrays(GL_TRIANGLE_STRIP, 0, 2 * n);
    zuvedDisableClientState(ZUVED_INDEX_ARRAYS);
}

} // namespace

void TerrainRender::drawHorizStrip(S32 row, S32 n, S32, U32* vertexIndex, U32* textureIndex) {
    if (n <= 0 || !vertexIndex || !textureIndex)
        return;
    drawStrip(
        n, vertexIndex, textureIndex, [](S32 r, S32 i) { return U32(r * 256 + i); }, row, row);
}

// The same strip with row and column exchanged in the vertex index, so it runs along a column.
void TerrainRender::drawVertStrip(S32 column, S32 n, S32, U32* vertexIndex, U32* textureIndex) {
    if (n <= 0 || !vertexIndex || !textureIndex)
        return;
    drawStrip(
        n, vertexIndex, textureIndex, [](S32 c, S32 i) { return U32(i * 256 + c); }, column, column);
}

// With the box at the origin the corner adds nothing, and the planes take block-space points
// directly.
void TerrainRender::buildFogTexgen(Point4F& s, Point4F& t) {
    buildFogTexgen(Box3F(Point3F(0, 0, 0), Point3F(0, 0, 0)), s, t);
}

void TerrainRender::buildFogTexgen(const Box3F& box, Point4F& s, Point4F& t) {
    // Without a scene graph the scales stay zero, which makes both planes zero.
    F32 invVisible = 0, heightOffset = 0, invHeight = 0, visible = mFarDistance;
    if (gClientSceneGraph) {
        gClientSceneGraph->getFogCoordData(invVisible, heightOffset, invHeight);
        visible = gClientSceneGraph->getVisibleDistanceMod();
    }
    Point3F dir;
    mCameraToObject.getColumn(1, &dir);
    dir.normalize();
    // d(p) = (p + o - cam) . dir for a point p given from the box's corner o.
    const Point3F& o = box.min;
    const F32 d0 = mDot(o - mCamPos, dir);
    // Works out to invVisible * (visible - d(p)): with visible 1000 and its inverse 0.001, a point
    // 250 ahead gets s = 0.75. The part that does not depend on p is folded into the plane's
    // constant.
    s.set(-invVisible * dir.x, -invVisible * dir.y, -invVisible * dir.z, invVisible * (visible - d0));
    t.set(0, 0, invHeight, invHeight * (o.z - heightOffset));
}

// Sets the state shared by all regions, once per frame. The fog and detail units are bound but
// left disabled, because renderTerrChunk switches them on region by region.
void TerrainRender::initMaterials() {
    TerrainBlock* b = mCurrentBlock;
    const F32 S = F32(mSquareSize);
    for (U32 u = 0; u < 4; ++u) {
        activeUnit(u);
        zuvedEnable(GL_TEXTURE_2D);
        zuvedBindTexture(GL_TEXTURE_2D, b->consoleTextures[u].getGLName());
        zuvedDisableClientState(GL_TEXTURE_COORD_ARRAY);
        // Units 1 to 3 get no planes of their own; all four materials share coordinate set 0.
        zuvedMapTextureCoordZORVIK(GL_TEXTURE0_ARB);
        if (u == 0) {
            // A material repeats every 4 squares: with squares of 8 units the scale is 1/32.
            const F32 s[4] = {1.0f / (4 * S), 0, 0, 0}, t[4] = {0, 1.0f / (4 * S), 0, 0};
            objectLinear(s, t);
            zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
            continue;
        }
        // Material u weighted by its alpha in the first colour channel, added to the units before.
        static const GLenum operand[4] = {0, ZUVED_SWAP_GREEN, ZUVED_SWAP_BLUE, GL_SRC_ALPHA};
        // Each unit computes texture * weight + previous, and operand[u] selects the weight: green
        // for unit 1, blue for 2, alpha for 3. The entry for unit 0 is never read, as that unit
        // has already left the loop.
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, ZUVED_COMBINE_MADD);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB, GL_TEXTURE);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB_ARB, GL_SRC_COLOR);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB + 1, GL_PRIMARY_COLOR_ARB);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB_ARB + 1, operand[u]);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB + 2, GL_PREVIOUS_ARB);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB_ARB + 2, GL_SRC_COLOR);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA_ARB, GL_REPLACE);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA_ARB, GL_PRIMARY_COLOR_ARB);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA_ARB, GL_SRC_ALPHA);
    }

    activeUnit(mLightingTE);
    zuvedMapTextureCoordZORVIK(GL_TEXTURE0_ARB + mLightingTE);
    if (b->lightMapTexture) {
        zuvedEnable(GL_TEXTURE_2D);
        zuvedBindTexture(GL_TEXTURE_2D, b->lightMapTexture.getGLName());
        // One light map spans the block's 256 squares.
        const F32 s[4] = {1.0f / (256 * S), 0, 0, 0}, t[4] = {0, 1.0f / (256 * S), 0, 0};
        objectLinear(s, t);
        LightManager::lkSetupExposureRendering();
    } else {
        zuvedDisable(GL_TEXTURE_2D);
    }

    activeUnit(mFogTE);
    zuvedMapTextureCoordZORVIK(GL_TEXTURE0_ARB + mFogTE);
    zuvedBindTexture(GL_TEXTURE_2D, gFogTexture.getGLName());
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    zuvedTexCoordPointer(2, GL_FLOAT, sizeof(Point2F), mFogCoordCache);

    activeUnit(mDetailTE);
    zuvedMapTextureCoordZORVIK(GL_TEXTURE0_ARB + mDetailTE);
    const U32 w = b->detailTextureHandle ? b->detailTextureHandle.getWidth() : 0;
    const U32 h = b->detailTextureHandle ? b->detailTextureHandle.getHeight() : 0;
    // A missing texture has size 0 here, so this also guards the divisions below.
    if (w && h) {
        zuvedBindTexture(GL_TEXTURE_2D, b->detailTextureHandle.getGLName());
        const F32 fx = 62.0f / F32(w), fy = 62.0f / F32(h);
        // Subtracts a whole number of repeats, which leaves the pattern where it is but keeps
        // coordinates near the camera small and precise. For a width of 256 and a camera at 1000,
        // 242.19 becomes 0.19.
        const F32 s[4] = {fx, 0, 0, -std::trunc(mCamPos.x * fx)}, t[4] = {0, fy, 0, -std::trunc(mCamPos.y * fy)};
        objectLinear(s, t);
        // Detail x fade + (1 - fade), times the colour so far.
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, ZUVED_COMBINE_LERP_MOD);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB, GL_TEXTURE);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB_ARB, GL_SRC_COLOR);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB + 1, GL_ONE);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB_ARB + 1, GL_SRC_COLOR);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB + 2, ZUVED_PRIMARY_COLOR1);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB_ARB + 2, GL_SRC_ALPHA);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB + 3, GL_PREVIOUS_ARB);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB_ARB + 3, GL_SRC_COLOR);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA_ARB, GL_REPLACE);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA_ARB, GL_PREVIOUS_ARB);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA_ARB, GL_SRC_ALPHA);
    }
    zuvedDisable(GL_TEXTURE_2D);

    activeUnit(0);
    // Matches the strips of buildList, whose triangles run clockwise seen from above.
    zuvedFrontFace(GL_CW);
    zuvedCullFace(GL_BACK);
    zuvedEnable(GL_CULL_FACE);
    zuvedEnable(GL_DEPTH_TEST);
    zuvedDisable(GL_BLEND);
}

// Draws one region: fills its fade and fog entries, points the arrays at its first vertex and
// calls the list for its step. The list holds indices alone, so the arrays must be in place before
// the call.
void TerrainRender::renderTerrChunk(const TerrainRenderHeader* h) {
    const S32 n = 1 << h->level;
    const U8 e = getSubDivideLevel(h->x & 255, h->y & 255);
    const S32 s = S32(getStepSize(e, 0));
    // Vertices per side at this step: 16 squares with step 2 give 9, so 81 in all.
    const U32 m = U32(n / s + 1);
    const F32 S = F32(mSquareSize);
    bool written = false;

    // Details: each vertex's fade into the second colour channel.
    zuvedActiveColorZORVIK(ZUVED_COLOR1);
    zuvedEnableClientState(GL_COLOR_ARRAY);
    activeUnit(mDetailTE);
    const bool detailTexture = mCurrentBlock->detailTextureHandle.getGLName() != 0;
    if (h->renderDetails && detailTexture) {
        const F32 Z = S * dglProjectRadius(1, 1) / 64.0f - std::floor(S / 2);
        // Wraps before writing, never in the middle, since the list indexes a region's entries as
        // one run. From 9800, a run of 289 starts again at 0.
        if (mDetailColorCacheIndex + m * m >= KioCacheSize)
            mDetailColorCacheIndex = 0;
        const U32 first = mDetailColorCacheIndex;
        for (S32 j = 0; j <= n; j += s)
            for (S32 i = 0; i <= n; i += s) {
                const TerrainVertex& v = mTerrainVertex[vertexIndex((h->x + i) & 255, (h->y + j) & 255)];
                const F32 d = (Point3F(v.x, v.y, v.z) - mCamPos).len();
                const F32 haze = mSceneState ? mSceneState->getHazeAndFog(d, v.z - mCamPos.z) : 0.0f;
                const F32 f = Z > 0 ? std::clamp((Z - d) / Z, 0.0f, 1.0f) : 0.0f;
                // A haze of 0.2 and a fade of 0.5 give 102. All four bytes get the same value, so
                // the alpha the combiner reads does not depend on byte order.
                const U32 c = U32((1 - haze) * f * 255 + 0.5f);
                mDetailColorCache[mDetailColorCacheIndex++] = c | c << 8 | c << 16 | c << 24;
            }
        DCFlushRangeNoSync(&mDetailColorCache[first], (mDetailColorCacheIndex - first) * 4);
        zuvedEnable(GL_TEXTURE_2D);
        zuvedColorPointer(4, GL_UNSIGNED_BYTE, 4, &mDetailColorCache[first]);
        written = true;
    } else {
        // A fade of zero for every vertex; the colour array stays enabled because the list indexes
        // it with or without details.
        zuvedColorPointer(4, GL_UNSIGNED_BYTE, 4, mZeroColor);
        zuvedDisable(GL_TEXTURE_2D);
    }

    // Fog, when any corner of the region's box is hazed.
    const GridSquare* sq = mCurrentBlock->findSquare(U32(h->level), h->x, h->y);
    const F32 x0 = F32(h->x) * S, y0 = F32(h->y) * S, x1 = F32(h->x + n) * S, y1 = F32(h->y + n) * S;
    const F32 z0 = F32(sq->minHeight) / 32.0f, z1 = F32(sq->maxHeight) / 32.0f;
    bool fog = false;
    if (mSceneState && gFogTexture)
        for (U32 c = 0; c < 8 && !fog; ++c) {
            // The bits of c pick the low or high side in x, y and z. Haze up to 1/255, one step of
            // an 8-bit channel, counts as none and saves the fog work.
            const Point3F p(c & 1 ? x1 : x0, c & 2 ? y1 : y0, c & 4 ? z1 : z0);
            fog = mSceneState->getHazeAndFog((p - mCamPos).len(), p.z - mCamPos.z) > 1.0f / 255.0f;
        }
    activeUnit(mFogTE);
    if (fog && gClientSceneGraph) {
        if (mFogCoordCacheIndex + m * m >= KioCacheSize)
            mFogCoordCacheIndex = 0;
        const U32 first = mFogCoordCacheIndex;
        // Row by row over the used vertices, the order buildList assumes: entry (j / s) * m + i /
        // s.
        for (S32 j = 0; j <= n; j += s)
            for (S32 i = 0; i <= n; i += s) {
                const TerrainVertex& v = mTerrainVertex[vertexIndex((h->x + i) & 255, (h->y + j) & 255)];
                const F32 d = (Point3F(v.x, v.y, v.z) - mCamPos).len();
                Point2F& fc = mFogCoordCache[mFogCoordCacheIndex++];
                gClientSceneGraph->getFogCoordPair(d, v.z, fc.x, fc.y);
            }
        DCFlushRangeNoSync(&mFogCoordCache[first], (mFogCoordCacheIndex - first) * sizeof(Point2F));
        zuvedEnable(GL_TEXTURE_2D);
        zuvedEnableClientState(GL_TEXTURE_COORD_ARRAY);
        zuvedTexCoordPointer(2, GL_FLOAT, sizeof(Point2F), &mFogCoordCache[first]);
        written = true;
    } else {
        zuvedDisable(GL_TEXTURE_2D);
        zuvedDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }

    // Positions and the alphas of the region's first vertex onward.
    activeUnit(0);
    // Moving the array's base to the region's first vertex makes the indices relative, so one list
    // serves every region with this step.
    const TerrainVertex* base = &mTerrainVertex[vertexIndex(h->x & 255, h->y & 255)];
    zuvedEnableClientState(GL_VERTEX_ARRAY);
    zuvedVertexPointer(3, GL_FLOAT, sizeof(TerrainVertex), base);
    zuvedActiveColorZORVIK(ZUVED_COLOR0);
    zuvedEnableClientState(GL_COLOR_ARRAY);
    zuvedColorPointer(4, GL_UNSIGNED_BYTE, sizeof(TerrainVertex), &base->r);

    // The exponent alone is enough as a key because the walk emits regions of a single size.
    if (!mGlListCache[e]) {
        mGlListCache[e] = zuvedGenLists(2);
        gListBuilt[e][0] = gListBuilt[e][1] = false;
    }
    const U32 list = mGlListCache[e] + (fog ? 1 : 0);
    if (!gListBuilt[e][fog ? 1 : 0]) {
        buildList(list, fog ? 1 : 0, n, s);
        gListBuilt[e][fog ? 1 : 0] = true;
    }

    // Each tile's copy of the block is translated into place.
    auto tileOf = [](S32 v) { return v >= 0 ? v / 256 : (v + 1) / 256 - 1; };
    // Rounds down, also below zero: 300 is in tile 1, -1 and -256 in tile -1, -257 in tile -2.
    const S32 tx = tileOf(h->x), ty = tileOf(h->y);
    if (tx != mTranslateX || ty != mTranslateY) {
        zuvedMatrixMode(GL_MODELVIEW);
        // Removes the previous tile's translation first, or the offsets would add up.
        if (mMatrixPushed)
            zuvedPopMatrix();
        zuvedPushMatrix();
        zuvedTranslatef(256.0f * F32(tx) * S, 256.0f * F32(ty) * S, 0);
        mTranslateX = tx;
        mTranslateY = ty;
        mMatrixPushed = true;
    }
    // Makes sure the flushed fade and fog entries have reached memory before the graphics
    // processor reads them.
    if (written)
        PPCSync();
    zuvedCallList(list);
}

// Records the triangles for one step with two index sets: P into the 257-wide vertex array, L into
// the packed m-wide fade and fog runs. At step 4, where m is 5, vertex (8, 4) is 1036 in P and 7
// in L. Both must grow in step, entry for entry.
void TerrainRender::buildList(U32 list, U32 fog, S32 n, S32 s) {
    const S32 m = n / s + 1;
    static std::vector<GLuint> P, L;
    P.clear();
    L.clear();
    const S32 rowStride = kSide;
    for (S32 r = 0; r < n; r += s)
        for (S32 c = 0; c <= n; c += s) {
            P.push_back(GLuint(rowStride * r + c));
            P.push_back(GLuint(rowStride * (r + s) + c));
            L.push_back(GLuint((r / s) * m + c / s));
            L.push_back(GLuint(((r + s) / s) * m + c / s));
        }
    const size_t seamStart = P.size();
    // A neighbour one exponent finer has a vertex in the middle of each of this region's edge
    // segments. These triangles fill the gap between that vertex and the straight edge; at step 1
    // there is no such vertex.
    if (s > 1) {
        // Takes the vertex and, separately, the packed entry to use. A middle vertex has no entry
        // of its own and borrows that of an end of its segment.
        auto vertex = [&](S32 i, S32 j, S32 li, S32 lj) {
            P.push_back(GLuint(rowStride * j + i));
            L.push_back(GLuint((lj / s) * m + li / s));
        };
        // The winding follows the gap: if the middle vertex is below the edge the triangle faces
        // outward, and if above, inward, which is the side the gap shows from. The opposite edge
        // therefore runs the other way.
        for (S32 c = 0; c < n; c += s) {
            const S32 k = c + s / 2;
            vertex(0, c, 0, c), vertex(0, k, 0, c), vertex(0, c + s, 0, c + s);
            vertex(n, c + s, n, c + s), vertex(n, k, n, c), vertex(n, c, n, c);
        }
        for (S32 c = 0; c < n; c += s) {
            const S32 k = c + s / 2;
            vertex(c + s, 0, c + s, 0), vertex(k, 0, c, 0), vertex(c, 0, c, 0);
            vertex(c, n, c, n), vertex(k, n, c, n), vertex(c + s, n, c + s, n);
        }
    }

    zuvedEnableClientState(ZUVED_INDEX_ARRAYS);
    zuvedVertexIndexPointerZORVIK(P.data());
    zuvedActiveColorZORVIK(ZUVED_COLOR0);
    // The first colour is the material alphas, stored with the vertices, so it shares their
    // indices; the second is the fade, which is packed.
    zuvedColorIndexPointerZORVIK(P.data());
    zuvedActiveColorZORVIK(ZUVED_COLOR1);
    zuvedColorIndexPointerZORVIK(L.data());
    if (fog) {
        zuvedClientActiveTextureARB(GL_TEXTURE0_ARB + mFogTE);
        zuvedTextureIndexPointerZORVIK(L.data());
        zuvedClientActiveTextureARB(GL_TEXTURE0_ARB);
    }
    // Recorded to replay against the arrays set at each call.
    zuvedNewList(list, GL_COMPILE);
    // Each row is a strip of its own, 2m entries long: 16 strips of 34 at step 1.
    for (S32 r = 0; r < n / s; ++r)
        zuvedDrawArrays(GL_TRIANGLE_STRIP, 2 * m * r, 2 * m);
    // What follows the strips is separate seam triangles, 12 entries for each step along a side:
    // 96 at step 2.
    if (P.size() > seamStart)
        zuvedDrawArrays(GL_TRIANGLES, GLint(seamStart), GLsizei(P.size() - seamStart));
    zuvedEndList();
    zuvedDisableClientState(ZUVED_INDEX_ARRAYS);
    zuvedActiveColorZORVIK(ZUVED_COLOR0);
}
