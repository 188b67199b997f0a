// The terrain renderer's frame: start-up and shutdown, the frame's set-up (view, clip planes, tile
// range, the textures of the first pass), square visibility and distance, and the quadtree walk
// that chooses each square's level and gathers the chunks the draw passes tessellate.
#include "terrain/terrRender.h"

#include "console/console.h"
#include "core/bitOps.h"
#include "gfx/dgl.h"
#include "gfx/gBitmap.h"
#include "gfx/zuvEd.h"
#include "light/lightManager.h"
#include "math/mBox.h"
#include "platform/frameAllocator.h"
#include "scene/lkUtil.h"
#include "scene/sceneGraph.h"
#include "scene/sceneObject.h"
#include "scene/sceneState.h"
#include "sim/consoleTypes.h"
#include "terrain/blender.h"
#include "terrain/render/terrRenderInternal.h"
#include "terrain/terrData.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

using TerrainRenderInternal::frameNew;

// These statics hold the state of the pass in progress. setupFrame fills in the block, camera,
// error and distance values, buildTextures sets the tile position and offsets, and the walk with
// its helpers reads them instead of taking parameters. Two passes therefore cannot overlap, and a
// helper such as allocPoint gives the right answer only while mBlockPos belongs to the tile being
// walked.
TerrainBlock* TerrainRender::mCurrentBlock = nullptr;
SceneState* TerrainRender::mSceneState = nullptr;
S32 TerrainRender::mSquareSize = 8;
MatrixF TerrainRender::mCameraToObject;
Point3F TerrainRender::mCamPos(0, 0, 0);
ColorF TerrainRender::mFogColor;
PlaneF TerrainRender::mClipPlane[8];
U32 TerrainRender::mNumClipPlanes = 4;
F32 TerrainRender::mScreenError = 8.0f;
F32 TerrainRender::mPixelError = 1e-6f;
F32 TerrainRender::mWorldToScreen = 1.0f;
F32 TerrainRender::mFarDistance = 500.0f;
S32 TerrainRender::mTextureMinSquareSize = 0;
bool TerrainRender::mEnableTerrainDetails = true;
bool TerrainRender::mEnableTerrainEmbossBumps = true;
bool TerrainRender::mEnableTerrainDynLights = true;
F32 TerrainRender::mScreenSize = 45.0f;
U32 TerrainRender::mFrameIndex = 0;
Point2F TerrainRender::mBlockPos(0, 0);
Point2I TerrainRender::mBlockOffset(0, 0);
Point2I TerrainRender::mTerrainOffset(0, 0);
bool TerrainRender::mRenderingCommander = false;
AllocatedTexture* TerrainRender::mCurrentTexture = nullptr;
U32 TerrainRender::mWaterMark = 0;
U32 TerrainRender::mSquaresLeftOut = 0;
F32 TerrainRender::mZeroDetailDistance = 0;
F32 TerrainRender::mZeroBumpDistance = 0;
TerrLightInfo TerrainRender::mTerrainLights[MaxTerrainLights];
U32 TerrainRender::mDynamicLightCount = 0;
AllocatedTexture TerrainRender::mTextureFrameListHead, TerrainRender::mTextureFrameListTail;
AllocatedTexture TerrainRender::mTextureFreeListHead, TerrainRender::mTextureFreeListTail;
AllocatedTexture TerrainRender::mTextureFreeBigListHead, TerrainRender::mTextureFreeBigListTail;
AllocatedTexture* TerrainRender::mTextureGrid[TextureSlots];
AllocatedTexture** TerrainRender::mTextureGridPtr[5];
std::vector<TextureHandle> TerrainRender::mTextureFreeList;
S32 TerrainRender::mTextureSlopSize = 0;
GBitmap* TerrainRender::mBlendBitmap = nullptr;
S32 TerrainRender::mDynamicTextureCount = 0;
S32 TerrainRender::mStaticTextureCount = 0;
bool TerrainRender::mTextureFreeListPrimed = false;
U32 TerrainRender::mFreeListPrimeCount = 32;
bool TerrainRender::mLastBlendedLighting = false;

namespace {

// What renderBlock takes from frame memory besides light triangles: the vertex cache, the index
// buffer and the bump colours, each with alignment and a guard word.
constexpr U32 kRenderReserve = U32(sizeof(ChunkCornerPoint)) * TerrainRender::VertexCacheSize +
                               2 * TerrainRender::IndexBufferSize + 4 * TerrainRender::VertexCacheSize + 3 * 16;
// The most one square of the walk takes: a split's 12 edges and 5 points, or a chunk.
constexpr U32 kSquareBytes = 12 * (U32(std::max(sizeof(ChunkEdge), sizeof(EdgeParent))) + 16) +
                             5 * (U32(sizeof(EdgePoint)) + 16) + U32(sizeof(EmitChunk)) + 16;

// The block reaches the renderer through plain function pointers, so these wrappers give the
// static members matching signatures. The rectangle one also joins a position and a size into one
// RectI.
void flushHook() {
    TerrainRender::flushCache();
}
void flushRectHook(const Point2I& pos, const Point2I& size) {
    TerrainRender::flushCacheRect(RectI(pos.x, pos.y, size.x, size.y));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

void TerrainRender::initTextureCache() {
    // Each list has a head and a tail sentinel, so linking or unlinking an element needs no null
    // check. An empty list is a head joined directly to its tail. Running this again drops
    // whatever was linked without releasing it.
    mTextureFrameListHead.next = &mTextureFrameListTail;
    mTextureFrameListTail.prev = &mTextureFrameListHead;
    mTextureFreeListHead.next = &mTextureFreeListTail;
    mTextureFreeListTail.prev = &mTextureFreeListHead;
    mTextureFreeBigListHead.next = &mTextureFreeBigListTail;
    mTextureFreeBigListTail.prev = &mTextureFreeBigListHead;
    std::fill(std::begin(mTextureGrid), std::end(mTextureGrid), nullptr);
    // One array holds five grids laid end to end. The gaps between the starts are 4096, 1024, 256
    // and 64 slots, which are grids of 64, 32, 16 and 8 on a side, as squares of levels 2 to 5
    // need across 256 squares. Level 6 needs a last grid of 4 by 4, so TextureSlots has to cover
    // at least 5440 + 16 = 5456.
    static const U32 starts[5] = {0, 4096, 5120, 5376, 5440};
    for (U32 i = 0; i < 5; ++i)
        mTextureGridPtr[i] = mTextureGrid + starts[i];
}

// Repeats the values of the static initialisers so that a second start behaves like the first.
// They are set before the console variables are attached to the same members.
void TerrainRender::init() {
    mNumClipPlanes = 4;
    mScreenError = 8.0f;
    mFarDistance = 500.0f;
    mTextureMinSquareSize = 0;
    mEnableTerrainDetails = true;
    mEnableTerrainEmbossBumps = true;
    mEnableTerrainDynLights = true;
    mScreenSize = 45.0f;
    mFrameIndex = 0;
    mRenderingCommander = false;
    mWaterMark = 0;
    initTextureCache();
    // Deleting a null pointer does nothing, so this serves the first call as well as a repeated
    // one. The side of 128 matches the largest texture exponent the walk asks for, 2 to the power
    // 7.
    delete mBlendBitmap;
    mBlendBitmap = new GBitmap(128, 128, true, GBitmap::RGB5551);

    Con::addVariable("K4::dynamicTextureCount", TypeS32, &mDynamicTextureCount);
    Con::addVariable("K4::staticTextureCount", TypeS32, &mStaticTextureCount);
    Con::addVariable("screenSize", TypeF32, &mScreenSize);
    // A frame that has a scene state overwrites this value in setupFrame, so a setting made from
    // the console lasts only for passes without a state.
    Con::addVariable("farDistance", TypeF32, &mFarDistance);
    Con::addVariable("pref::Terrain::texDetail", TypeS32, &mTextureMinSquareSize);
    Con::addVariable("pref::Terrain::enableDetails", TypeBool, &mEnableTerrainDetails);
    Con::addVariable("pref::Terrain::enableEmbossBumps", TypeBool, &mEnableTerrainEmbossBumps);
    Con::addVariable("pref::Terrain::dynamicLights", TypeBool, &mEnableTerrainDynLights);

    TerrainBlock::smFlushCache = flushHook;
    TerrainBlock::smInitBlender = initTerrainBlender;
    TerrainBlock::smFlushCacheRect = flushRectHook;
}

void TerrainRender::shutdown() {
    delete mBlendBitmap;
    // Clearing the pointer keeps a later init from deleting the bitmap a second time.
    mBlendBitmap = nullptr;
    flushCache();
    destroy();
}

// ---------------------------------------------------------------------------------------------
// Frame set-up

TerrainView TerrainView::fromGL() {
    // Reads the current GL matrices, so the terrain's modelview and the projection must already be
    // loaded. Inverting the modelview turns object-to-camera into camera-to-object, and its
    // position column is then the camera in terrain space, where all the square tests work.
    TerrainView v;
    dglGetModelview(&v.cameraToObject);
    v.cameraToObject.inverse();
    dglGetFrustum(&v.frustum[0], &v.frustum[1], &v.frustum[2], &v.frustum[3], &v.frustum[4], &v.frustum[5]);
    v.worldToScreen = dglProjectRadius(1, 1);
    return v;
}

void TerrainRender::setupFrame(TerrainBlock* block, SceneState* state, const TerrainView& view,
                               const LightInfoList& lights) {
    mCurrentBlock = block;
    mSceneState = state;
    mSquareSize = block->squareSize;
    // Without a state the previous distance stays in force. This must come before getTileRange,
    // which derives the tile span from it.
    mFarDistance = state ? state->getVisibleDistance() : mFarDistance;

    mCameraToObject = view.cameraToObject;
    mCamPos = mCameraToObject.getPosition();
    if (state)
        mFogColor = state->getFogColor();

    mWorldToScreen = view.worldToScreen;
    // mPixelError is the height error allowed per unit of distance: a square at distance d may be
    // off by d * mPixelError. A screen error near zero would be projected at almost no distance,
    // so below 0.001 a tiny fixed value stands in, which makes chooseLevel favour the finest
    // levels.
    mPixelError = mScreenError >= 0.001f ? 1.0f / projectRadius(mScreenError, 1) : 1e-6f;

    // Needs mCameraToObject and mCamPos from above, since the planes are built in terrain space.
    buildClippingPlanes(view, state && state->isFlipCull());

    buildLightArray(lights);
}

void TerrainRender::buildClippingPlanes(const TerrainView& view, bool flip) {
    // The planes that come out are stored so that slots 0 to 3 are the ones the walk tests. Slot 4
    // lies beyond mNumClipPlanes, and TestSquareVisibility does not look at it; distance is
    // handled by the walk's own comparison with mFarDistance.
    lkUtil::lkComputeOSFrustumPlanes(view.frustum, mCameraToObject, mCamPos, mClipPlane[4], mClipPlane[0],
                                     mClipPlane[1], mClipPlane[2], mClipPlane[3]);
    mNumClipPlanes = 4;
    // TestSquareVisibility takes the positive side of a plane as inside, so a flipped view needs
    // the signs reversed.
    if (flip)
        for (U32 i = 0; i < 6; ++i)
            mClipPlane[i].neg();
}

// Returns the half-open range of tiles, lo included and hi excluded, that the far distance can
// touch. With squares of 8 units a tile is 2048 wide, so a camera at x = 100 with a far distance
// of 500 gives floor(-400 / 2048) = -1 and ceil(600 / 2048) = 1, which is tiles -1 and 0. A block
// that does not repeat is just tile 0.
void TerrainRender::getTileRange(Point2I& lo, Point2I& hi) {
    if (!mCurrentBlock->tile) {
        lo.set(0, 0);
        hi.set(1, 1);
        return;
    }
    const F32 b = 256.0f * F32(mSquareSize);
    lo.set(S32(std::floor((mCamPos.x - mFarDistance) / b)), S32(std::floor((mCamPos.y - mFarDistance) / b)));
    hi.set(S32(std::ceil((mCamPos.x + mFarDistance) / b)), S32(std::ceil((mCamPos.y + mFarDistance) / b)));
}

// The position must be set before the call, because the distance and the fog coordinates are
// computed from it. Without a scene graph the fog coordinates are zero.
void TerrainRender::fillPoint(EdgePoint* p) {
    const Point3F d(p->x - mCamPos.x, p->y - mCamPos.y, p->z - mCamPos.z);
    p->distance = d.len();
    p->color = 0;
    p->texS = 0;
    if (gClientSceneGraph)
        gClientSceneGraph->getFogCoordPair(p->distance, p->z, p->fogS, p->fogT);
    else
        p->fogS = p->fogT = 0;
    p->pointIndex = 0;
    p->xfIndex = 0;
}

EdgePoint* TerrainRender::allocInitialPoint(const Point3F& pos) {
    EdgePoint* p = frameNew<EdgePoint>();
    p->x = pos.x;
    p->y = pos.y;
    p->z = pos.z;
    fillPoint(p);
    return p;
}

EdgePoint* TerrainRender::allocPoint(const Point2I& pos) {
    // Masking with 255 wraps column or row 256 to 0, so the far side of a tile takes its heights
    // from the near side and repeated tiles meet without a step. Heights are stored in 1/32 units:
    // 3200 becomes 100.
    const U16 h = mCurrentBlock->heightMap[terrainIndex(U32(pos.x) & 255, U32(pos.y) & 255)];
    return allocInitialPoint(
        Point3F(mBlockPos.x + F32(pos.x * mSquareSize), mBlockPos.y + F32(pos.y * mSquareSize), F32(h) / 32.0f));
}

void TerrainRender::allocRenderEdges(U32 count, EdgeBase** out, bool chunkEdges) {
    for (U32 i = 0; i < count; ++i) {
        // Squares of level 2 are drawn as chunks and need ChunkEdge, while larger ones need
        // EdgeParent, which can be split further. The walk later casts back according to level
        // alone, so the flag given here must agree with it. Zeroing matters too: a null mp is how
        // the walk knows that an edge has not been split.
        if (chunkEdges) {
            ChunkEdge* e = frameNew<ChunkEdge>();
            std::memset(e, 0, sizeof(*e));
            out[i] = e;
        } else {
            EdgeParent* e = frameNew<EdgeParent>();
            std::memset(e, 0, sizeof(*e));
            out[i] = e;
        }
    }
}

// Splits an edge once for both squares that share it. The halves keep the parent's direction: e1
// touches p1 and e2 touches p2, so e1 is the western half of a horizontal edge and the northern
// half of a vertical one. The child squares depend on that order.
void TerrainRender::subdivideEdge(EdgeParent* edge, const Point2I& mid, bool chunkEdges) {
    EdgeBase* halves[2];
    allocRenderEdges(2, halves, chunkEdges);
    edge->mp = allocPoint(mid);
    halves[0]->p1 = edge->p1;
    halves[0]->p2 = edge->mp;
    halves[1]->p1 = edge->mp;
    halves[1]->p2 = edge->p2;
    edge->e1 = halves[0];
    edge->e2 = halves[1];
}

void TerrainRender::buildTextures(TerrainBlock* block, SceneState* state) {
    LightInfoList lights;
    // With no scene graph or no light manager the list stays empty and the pass runs without
    // dynamic lights.
    if (gClientSceneGraph && gClientSceneGraph->getLightManager())
        gClientSceneGraph->getLightManager()->lkGetBestLights(lights);
    buildTextures(block, state, TerrainView::fromGL(), lights);
}

void TerrainRender::buildTextures(TerrainBlock* block, SceneState* state, const TerrainView& view,
                                  const LightInfoList& lights) {
    // Everything this pass builds lives until renderBlock restores this mark.
    mWaterMark = FrameAllocator::getWaterMark();
    mSquaresLeftOut = 0;
    setupFrame(block, state, view, lights);

    Point2I lo, hi;
    getTileRange(lo, hi);
    const S32 nx = hi.x - lo.x, ny = hi.y - lo.y;
    const F32 b = 256.0f * F32(mSquareSize);
    // Tile corners lie at multiples of 256 squares, which wrap to column 0 and row 0, so one
    // height serves them all.
    const F32 h0 = F32(block->heightMap[0]) / 32.0f;

    // Corner points and the edges between them, shared by neighbouring tiles.
    EdgePoint** corners = frameNew<EdgePoint*>(U32((nx + 1) * (ny + 1)));
    for (S32 j = 0; j <= ny; ++j)
        for (S32 i = 0; i <= nx; ++i)
            corners[j * (nx + 1) + i] = allocInitialPoint(Point3F(F32(lo.x + i) * b, F32(lo.y + j) * b, h0));
    auto corner = [&](S32 i, S32 j) { return corners[j * (nx + 1) + i]; };
    // Horizontal edges (nx per row, ny + 1 rows) and vertical ones (ny per column, nx + 1 columns).
    EdgeBase** hEdges = frameNew<EdgeBase*>(U32(nx * (ny + 1)));
    EdgeBase** vEdges = frameNew<EdgeBase*>(U32(ny * (nx + 1)));
    allocRenderEdges(U32(nx * (ny + 1)), hEdges, false);
    allocRenderEdges(U32(ny * (nx + 1)), vEdges, false);
    for (S32 j = 0; j <= ny; ++j)
        for (S32 i = 0; i < nx; ++i) {
            hEdges[j * nx + i]->p1 = corner(i, j);
            hEdges[j * nx + i]->p2 = corner(i + 1, j);
        }
    // Vertical edges run downward, from high y to low y.
    for (S32 i = 0; i <= nx; ++i)
        for (S32 j = 0; j < ny; ++j) {
            vEdges[i * ny + j]->p1 = corner(i, j + 1);
            vEdges[i * ny + j]->p2 = corner(i, j);
        }

    // Nearest tiles first, so that a view beyond frame memory loses its farthest squares.
    // Kept between frames: the walk runs every frame and the tile count rarely changes.
    static std::vector<std::pair<F32, S32>> order;
    order.clear();
    for (S32 j = 0; j < ny; ++j)
        for (S32 i = 0; i < nx; ++i) {
            // Clamping the camera to the tile gives the nearest point of the tile, so the tile
            // under the camera gets distance 0. Squared distances are enough for sorting, and the
            // stable sort keeps ties in row order.
            const F32 dx = std::clamp(mCamPos.x, F32(lo.x + i) * b, F32(lo.x + i + 1) * b) - mCamPos.x;
            const F32 dy = std::clamp(mCamPos.y, F32(lo.y + j) * b, F32(lo.y + j + 1) * b) - mCamPos.y;
            order.emplace_back(dx * dx + dy * dy, j * nx + i);
        }
    std::stable_sort(order.begin(), order.end(),
                     [](const std::pair<F32, S32>& a, const std::pair<F32, S32>& c) { return a.first < c.first; });
    for (const auto& [dist, tile] : order) {
        const S32 i = tile % nx, j = tile / nx;
        // allocPoint and the walk read these, so they must be set before each tile. The two
        // offsets add up to the tile's place in squares: with lo.x = -1 and i = 1, a chunk at
        // column 12 gets 12 + 256 - 256 = 12.
        mBlockPos.set(F32(lo.x + i) * b, F32(lo.y + j) * b);
        mBlockOffset.set(256 * i, 256 * j);
        mTerrainOffset.set(256 * lo.x, 256 * lo.y);
        // Horizontal edges are indexed by row and vertical ones by column. In a 2 by 2 range, tile
        // 3 has i = 1 and j = 1, so its top is hEdges[5], its right vEdges[5], its bottom
        // hEdges[3] and its left vEdges[3]. A neighbouring tile finds the same edge objects, so
        // the points along the seam are created once and shared.
        processCurrentBlock(state, static_cast<EdgeParent*>(hEdges[(j + 1) * nx + i]),
                            static_cast<EdgeParent*>(vEdges[(i + 1) * ny + j]),
                            static_cast<EdgeParent*>(hEdges[j * nx + i]), static_cast<EdgeParent*>(vEdges[i * ny + j]));
    }
    // The warning appears once per run, although the count starts again at zero in each pass.
    static bool warned = false;
    if (mSquaresLeftOut && !warned) {
        warned = true;
        Con::warnf("Terrain: frame memory ran short; %u squares of this view were left out.", mSquaresLeftOut);
    }
}

// ---------------------------------------------------------------------------------------------
// Square tests

F32 TerrainRender::getSquareDistance(const Point3F& min, const Point3F& max, F32* zDiff) {
    // The optional height difference is signed: for a box from 10 to 20, a camera at 5 gives 5 and
    // one at 26 gives -6. The returned distance is 0 when the camera is inside the box.
    if (zDiff) {
        if (mCamPos.z < min.z)
            *zDiff = min.z - mCamPos.z;
        else if (mCamPos.z > max.z)
            *zDiff = max.z - mCamPos.z;
        else
            *zDiff = 0;
    }
    return std::sqrt(Box3F(min, max).getSqDistanceToPoint(mCamPos));
}

// Tests a box against the planes named in mask and returns those that still cut it, so its
// children need only test these. For each plane, one corner farthest along the normal and one
// farthest against it are enough. If the first is beyond the plane by expand or more, the whole
// box is outside and the result is -1; if the second is inside, the plane's bit is dropped.
int TerrainRender::TestSquareVisibility(Point3F& min, Point3F& max, int mask, F32 expand) {
    int kept = 0;
    for (U32 i = 0; i < mNumClipPlanes; ++i) {
        if (!(mask & (1 << i)))
            continue;
        const PlaneF& p = mClipPlane[i];
        const Point3F far(p.x >= 0 ? max.x : min.x, p.y >= 0 ? max.y : min.y, p.z >= 0 ? max.z : min.z);
        const Point3F near(p.x >= 0 ? min.x : max.x, p.y >= 0 ? min.y : max.y, p.z >= 0 ? min.z : max.z);
        if (p.distToPlane(far) <= -expand)
            return -1;
        if (p.distToPlane(near) <= 0)
            kept |= 1 << i;
    }
    return kept;
}

// ---------------------------------------------------------------------------------------------
// The quadtree walk

void TerrainRender::processCurrentBlock(SceneState*, EdgeParent* top, EdgeParent* right, EdgeParent* bottom,
                                        EdgeParent* left) {
    // Walking depth first, each split removes one entry and adds four. Going from level 8 to level
    // 2 takes six splits, so up to 1 + 6 * 3 = 19 entries are waiting at once, and StackSize must
    // hold them.
    SquareStackNode stack[StackSize];
    U32 sp = 0;
    // The low bits name the clip planes and the top bit asks for the far distance test; four
    // planes give 0x8000000F. The light mask has one bit per light, and the case of 32 is separate
    // because shifting a 32-bit value by 32 is undefined.
    stack[sp++] = {((1u << mNumClipPlanes) - 1) | 0x80000000u,
                   mDynamicLightCount >= 32 ? 0xFFFFFFFFu : (1u << mDynamicLightCount) - 1,
                   Point2I(0, 0),
                   8,
                   false,
                   top,
                   right,
                   bottom,
                   left};

    const S32 S = mSquareSize;
    const F32 W = mWorldToScreen;
    // Beyond these distances chunks go without detail texture or bumps. For squares of 8 units and
    // a scale of 640 the detail limit is 8 * 640 / 64 - 4 = 76.
    mZeroDetailDistance = F32(S) * W / 64.0f - F32(S / 2);
    mZeroBumpDistance = F32(S) * W / mCurrentBlock->zeroBumpDivisor() - F32(S / 2);
    // Holes apply only to the tile at the origin; repeated tiles are drawn whole.
    const bool primaryTile = mBlockPos.x == 0 && mBlockPos.y == 0;
    mCurrentTexture = nullptr;

    while (sp) {
        SquareStackNode* n = &stack[--sp];
        // A view wider or deeper than frame memory holds loses the squares it cannot hold
        // instead of stopping the program; renderBlock's own scratch stays reserved.
        if (FrameAllocator::getFree() < kRenderReserve + kSquareBytes) {
            // Counts the dropped stack entries, whatever their level, so one lost entry may stand
            // for a whole tile. The loop goes on popping instead of leaving, so the remaining
            // entries are counted as well.
            ++mSquaresLeftOut;
            continue;
        }
        const U32 level = n->level;
        // Each level has its own row-major grid, 256 >> level squares wide. At level 2, position
        // (12, 8) is entry 2 * 64 + 3 = 131.
        GridSquare* sq = mCurrentBlock->gridMap[level] + (n->pos.y >> level) * (256 >> level) + (n->pos.x >> level);
        if ((sq->flags & GridSquare::EmptyFlag) && primaryTile)
            continue;
        const F32 side = F32(S << level);
        Point3F min(mBlockPos.x + F32(n->pos.x * S), mBlockPos.y + F32(n->pos.y * S), F32(sq->minHeight) / 32.0f);
        Point3F max(min.x + side, min.y + side, F32(sq->maxHeight) / 32.0f);

        const F32 d = getSquareDistance(min, max, nullptr);
        U32 f = 0;
        // A parent wholly inside every plane and within the far distance passes down 0, and its
        // descendants then skip these tests.
        if (n->clipFlags) {
            if (n->clipFlags & 0x80000000u) {
                if (d >= mFarDistance)
                    continue;
                // Height plus twice the side is at least the box's diagonal, so if the sum stays
                // within the far distance, no part of the box can lie beyond it. With a side of 32
                // and a height of 10, a square at 400 gives 474 and loses the flag under a limit
                // of 500, while one at 430 gives 504 and keeps it.
                if (d + (max.z - min.z) + 2 * side > mFarDistance)
                    f |= 0x80000000u;
            }
            // The drawn surface may differ from the stored heights by the allowed error, so the
            // box is widened by that amount before culling. The distance d was taken from the box
            // before widening.
            const F32 grow = d * mPixelError;
            min.z -= grow;
            max.z += grow;
            const int planes = TestSquareVisibility(min, max, int(n->clipFlags & 0x7FFFFFFFu), F32(S));
            if (planes == -1)
                continue;
            f |= U32(planes);
        }

        // One texture covers a square and everything below it. It can be given from level 6 down,
        // and texAllocated is handed to the children so that they do not ask again. Because the
        // walk finishes a square's descendants before its siblings, a single mCurrentTexture is
        // enough for all their chunks.
        if (!n->texAllocated && level <= 6) {
            S32 exponent = -1;
            // A chunk always needs a texture: a square of the smallest texture size gets one
            // whatever the preference says.
            if (mRenderingCommander || S32(level) - 2 <= mTextureMinSquareSize || level == 2)
                exponent = 7;
            else if (d > 0.001f) {
                const F32 p = projectRadius(d + side / 2, side);
                // Finds the power of two for the projected size. A size of 86 gives 64 after
                // scaling and truncation, so 6 + 1 = 7 and the square gets a texture; 171 gives
                // 128, so 8, which is too large, and the choice passes to the smaller squares.
                const U32 bits = U32(getBinLog2(U32(0.75f * F32(S32(p)))) + 1);
                if (bits <= 7)
                    exponent = S32(bits);
            }
            if (exponent >= 0) {
                allocTerrTexture(n->pos, level, U32(exponent), true, d);
                n->texAllocated = true;
                if (mRenderingCommander) {
                    // The commander's chunk is the whole textured square, possibly level 6, whose
                    // edges are not ChunkEdge. emitTerrChunk returns before touching them in this
                    // mode.
                    emitTerrChunk(n, 0, 0, false, false, false);
                    continue;
                }
            }
        }

        // The result is stored in the node before the copy below, so the children start from this
        // square's mask.
        if (n->lightMask)
            n->lightMask = TestSquareLights(sq, int(level), n->pos, n->lightMask);

        if (level == 2) {
            emitTerrChunk(n, d, n->lightMask, (f & 0x80000000u) != 0, mEnableTerrainDetails && d < mZeroDetailDistance,
                          mEnableTerrainEmbossBumps && d < mZeroBumpDistance);
            continue;
        }

        // Split into four.
        const S32 s = 1 << level, h = s / 2;
        const S32 x = n->pos.x, y = n->pos.y;
        const bool chunkEdges = level == 3;
        EdgeParent* et = static_cast<EdgeParent*>(n->top);
        EdgeParent* er = static_cast<EdgeParent*>(n->right);
        EdgeParent* eb = static_cast<EdgeParent*>(n->bottom);
        EdgeParent* el = static_cast<EdgeParent*>(n->left);
        // A set mp means the neighbour across this edge has already split it, and its halves and
        // middle point must be reused. Making new ones would leave the two sides with separate
        // points and edges.
        if (!et->mp)
            subdivideEdge(et, Point2I(x + h, y + s), chunkEdges);
        if (!er->mp)
            subdivideEdge(er, Point2I(x + s, y + h), chunkEdges);
        if (!eb->mp)
            subdivideEdge(eb, Point2I(x + h, y), chunkEdges);
        if (!el->mp)
            subdivideEdge(el, Point2I(x, y + h), chunkEdges);
        EdgePoint* centre = allocPoint(Point2I(x + h, y + h));
        EdgeBase* inner[4];
        allocRenderEdges(4, inner, chunkEdges);
        // The inner edges follow the same directions as the outer ones, west to east and north to
        // south. In order they are the north, east, south and west arms around the centre.
        inner[0]->p1 = et->mp;
        inner[0]->p2 = centre;
        inner[1]->p1 = centre;
        inner[1]->p2 = er->mp;
        inner[2]->p1 = centre;
        inner[2]->p2 = eb->mp;
        inner[3]->p1 = el->mp;
        inner[3]->p2 = centre;

        // n points at the stack slot just popped, and the first child pushed overwrites it. The
        // copy keeps the light mask and texture flag intact for the other three.
        const SquareStackNode parent = *n;
        auto child = [&](S32 cx, S32 cy, EdgeBase* t, EdgeBase* r, EdgeBase* b, EdgeBase* l) {
            stack[sp++] = {f, parent.lightMask, Point2I(cx, cy), level - 1, parent.texAllocated, t, r, b, l};
        };
        // The quarter nearest the camera is pushed last and walked first.
        const bool east = mCamPos.x >= mBlockPos.x + F32((x + h) * S);
        const bool north = mCamPos.y >= mBlockPos.y + F32((y + h) * S);
        // Quarters are numbered 0 north-east, 1 north-west, 2 south-east and 3 south-west. For
        // nearest = 1 the loop pushes 0, 3, 2, 1, so quarter 1 is popped first. If frame memory
        // runs short, the quarters left out then tend to be the farther ones.
        const S32 nearest = (north ? 0 : 2) + (east ? 0 : 1);
        for (S32 k = 0; k < 4; ++k) {
            const S32 q = (nearest + 3 - k) & 3;
            if (q == 0)
                child(x + h, y + h, et->e2, er->e1, inner[1], inner[0]);
            else if (q == 1)
                child(x, y + h, et->e1, inner[0], inner[3], el->e1);
            else if (q == 2)
                child(x + h, y, inner[1], er->e2, eb->e2, inner[2]);
            else
                child(x, y, inner[3], inner[2], eb->e1, el->e2);
        }
    }
}

// Picks level 2, the coarsest, down to -1, the finest, by comparing the distance with the one at
// which each stored deviance becomes acceptable. In the last quarter before a limit the finer
// level is kept while g rises from 0 towards 1, so the change can be gradual. For D[2] = 100 and d
// = 90, the level is 1 and g is (90 - 75) / 25 = 0.6.
void TerrainRender::chooseLevel(const U16 deviance[3], F32 d, S32& level, F32& g) {
    F32 D[3];
    // Deviances are in 1/32 units: 32 is one unit, and with an allowed error of 0.01 per unit of
    // distance it gives 100. The cap limits the result when mPixelError is very small. A deviance
    // of 0 gives a limit of 0, which the comparisons accept before any division by it.
    for (U32 i = 0; i < 3; ++i)
        D[i] = std::min(F32(deviance[i]) / 32.0f / mPixelError, 1e6f);
    g = 0;
    if (d < 1)
        level = -1;
    else if (d >= D[2])
        level = 2;
    else if (d > 0.75f * D[2]) {
        level = 1;
        g = (d - 0.75f * D[2]) / (0.25f * D[2]);
    } else if (d >= D[1])
        level = 1;
    else if (d > 0.75f * D[1]) {
        level = 0;
        g = (d - 0.75f * D[1]) / (0.25f * D[1]);
    } else if (d >= D[0])
        level = 0;
    else if (d > 0.75f * D[0]) {
        level = -1;
        g = (d - 0.75f * D[0]) / (0.25f * D[0]);
    } else
        level = -1;
}

EmitChunk* TerrainRender::emitTerrChunk(SquareStackNode* n, F32 d, U32 lightMask, bool farClip, bool renderDetails,
                                        bool renderBumps) {
    EmitChunk* c = frameNew<EmitChunk>();
    std::memset(c, 0, sizeof(*c));
    c->x = n->pos.x + mBlockOffset.x + mTerrainOffset.x;
    c->y = n->pos.y + mBlockOffset.y + mTerrainOffset.y;
    c->gridX = n->pos.x;
    c->gridY = n->pos.y;
    c->lightMask = lightMask;
    // Chunks are pushed at the front of the texture's list, so the list runs in the reverse of
    // walk order. mCurrentTexture must already be set, which the walk ensures by giving every
    // level 2 square a texture of its own or an ancestor's.
    c->next = mCurrentTexture->list;
    mCurrentTexture->list = c;
    c->texture = mCurrentTexture;
    if (mRenderingCommander)
        return c;

    c->top = static_cast<ChunkEdge*>(n->top);
    c->right = static_cast<ChunkEdge*>(n->right);
    c->bottom = static_cast<ChunkEdge*>(n->bottom);
    c->left = static_cast<ChunkEdge*>(n->left);
    // Each edge learns the chunks on its two sides: c1 is the one above or to the west, c2 the one
    // below or to the east. The edges were zeroed on creation, so a side whose chunk has not been
    // emitted stays null here.
    c->top->c2 = c;
    c->left->c2 = c;
    c->right->c1 = c;
    c->bottom->c1 = c;
    const ChunkRecord& rec = mCurrentBlock->chunkMap[(n->pos.y >> 2) * 64 + (n->pos.x >> 2)];
    c->emptyFlags = (rec.emptyFlags && mBlockPos.x == 0 && mBlockPos.y == 0) ? rec.emptyFlags : 0;
    c->farClip = farClip;
    c->renderDetails = renderDetails;
    c->renderBumps = renderBumps;
    chooseLevel(rec.heightDeviance, d, c->subDivLevel, c->growFactor);
    return c;
}
