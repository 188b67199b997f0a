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
#include "terrain/terrData.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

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

// Frame memory comes 4-byte aligned; records holding pointers want 8.
template <class T> T* frameNew(U32 count = 1) {
    constexpr uintptr_t align = alignof(T) > 4 ? alignof(T) : 4;
    void* p = FrameAllocator::alloc(U32(sizeof(T) * count + (align - 4)));
    return reinterpret_cast<T*>((reinterpret_cast<uintptr_t>(p) + align - 1) & ~(align - 1));
}

// What renderBlock takes from frame memory besides light triangles: the vertex cache, the index
// buffer and the bump colours, each with alignment and a guard word.
constexpr U32 kRenderReserve = U32(sizeof(ChunkCornerPoint)) * TerrainRender::VertexCacheSize +
                               2 * TerrainRender::IndexBufferSize + 4 * TerrainRender::VertexCacheSize + 3 * 16;
// The most one square of the walk takes: a split's 12 edges and 5 points, or a chunk.
constexpr U32 kSquareBytes = 12 * (U32(std::max(sizeof(ChunkEdge), sizeof(EdgeParent))) + 16) +
                             5 * (U32(sizeof(EdgePoint)) + 16) + U32(sizeof(EmitChunk)) + 16;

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
    mTextureFrameListHead.next = &mTextureFrameListTail;
    mTextureFrameListTail.prev = &mTextureFrameListHead;
    mTextureFreeListHead.next = &mTextureFreeListTail;
    mTextureFreeListTail.prev = &mTextureFreeListHead;
    mTextureFreeBigListHead.next = &mTextureFreeBigListTail;
    mTextureFreeBigListTail.prev = &mTextureFreeBigListHead;
    std::fill(std::begin(mTextureGrid), std::end(mTextureGrid), nullptr);
    static const U32 starts[5] = {0, 4096, 5120, 5376, 5440};
    for (U32 i = 0; i < 5; ++i)
        mTextureGridPtr[i] = mTextureGrid + starts[i];
}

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
    delete mBlendBitmap;
    mBlendBitmap = new GBitmap(128, 128, true, GBitmap::RGB5551);

    Con::addVariable("K4::dynamicTextureCount", TypeS32, &mDynamicTextureCount);
    Con::addVariable("K4::staticTextureCount", TypeS32, &mStaticTextureCount);
    Con::addVariable("screenSize", TypeF32, &mScreenSize);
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
    mBlendBitmap = nullptr;
    flushCache();
    destroy();
}

// ---------------------------------------------------------------------------------------------
// Frame set-up

TerrainView TerrainView::fromGL() {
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
    mFarDistance = state ? state->getVisibleDistance() : mFarDistance;

    mCameraToObject = view.cameraToObject;
    mCamPos = mCameraToObject.getPosition();
    if (state)
        mFogColor = state->getFogColor();

    mWorldToScreen = view.worldToScreen;
    mPixelError = mScreenError >= 0.001f ? 1.0f / projectRadius(mScreenError, 1) : 1e-6f;

    buildClippingPlanes(view, state && state->isFlipCull());

    buildLightArray(lights);
}

void TerrainRender::buildClippingPlanes(const TerrainView& view, bool flip) {
    lkUtil::lkComputeOSFrustumPlanes(view.frustum, mCameraToObject, mCamPos, mClipPlane[4], mClipPlane[0],
                                     mClipPlane[1], mClipPlane[2], mClipPlane[3]);
    mNumClipPlanes = 4;
    if (flip)
        for (U32 i = 0; i < 6; ++i)
            mClipPlane[i].neg();
}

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
    const U16 h = mCurrentBlock->heightMap[terrainIndex(U32(pos.x) & 255, U32(pos.y) & 255)];
    return allocInitialPoint(
        Point3F(mBlockPos.x + F32(pos.x * mSquareSize), mBlockPos.y + F32(pos.y * mSquareSize), F32(h) / 32.0f));
}

void TerrainRender::allocRenderEdges(U32 count, EdgeBase** out, bool chunkEdges) {
    for (U32 i = 0; i < count; ++i) {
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
            const F32 dx = std::clamp(mCamPos.x, F32(lo.x + i) * b, F32(lo.x + i + 1) * b) - mCamPos.x;
            const F32 dy = std::clamp(mCamPos.y, F32(lo.y + j) * b, F32(lo.y + j + 1) * b) - mCamPos.y;
            order.emplace_back(dx * dx + dy * dy, j * nx + i);
        }
    std::stable_sort(order.begin(), order.end(),
                     [](const std::pair<F32, S32>& a, const std::pair<F32, S32>& c) { return a.first < c.first; });
    for (const auto& [dist, tile] : order) {
        const S32 i = tile % nx, j = tile / nx;
        mBlockPos.set(F32(lo.x + i) * b, F32(lo.y + j) * b);
        mBlockOffset.set(256 * i, 256 * j);
        mTerrainOffset.set(256 * lo.x, 256 * lo.y);
        processCurrentBlock(state, static_cast<EdgeParent*>(hEdges[(j + 1) * nx + i]),
                            static_cast<EdgeParent*>(vEdges[(i + 1) * ny + j]),
                            static_cast<EdgeParent*>(hEdges[j * nx + i]), static_cast<EdgeParent*>(vEdges[i * ny + j]));
    }
    static bool warned = false;
    if (mSquaresLeftOut && !warned) {
        warned = true;
        Con::warnf("Terrain: frame memory ran short; %u squares of this view were left out.", mSquaresLeftOut);
    }
}

// ---------------------------------------------------------------------------------------------
// Square tests

F32 TerrainRender::getSquareDistance(const Point3F& min, const Point3F& max, F32* zDiff) {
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
    SquareStackNode stack[StackSize];
    U32 sp = 0;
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
    mZeroDetailDistance = F32(S) * W / 64.0f - F32(S / 2);
    mZeroBumpDistance = F32(S) * W / F32(1 << mCurrentBlock->zeroBumpScale) - F32(S / 2);
    const bool primaryTile = mBlockPos.x == 0 && mBlockPos.y == 0;
    mCurrentTexture = nullptr;

    while (sp) {
        SquareStackNode* n = &stack[--sp];
        // A view wider or deeper than frame memory holds loses the squares it cannot hold
        // instead of stopping the program; renderBlock's own scratch stays reserved.
        if (FrameAllocator::getFree() < kRenderReserve + kSquareBytes) {
            ++mSquaresLeftOut;
            continue;
        }
        const U32 level = n->level;
        GridSquare* sq = mCurrentBlock->gridMap[level] + (n->pos.y >> level) * (256 >> level) + (n->pos.x >> level);
        if ((sq->flags & GridSquare::EmptyFlag) && primaryTile)
            continue;
        const F32 side = F32(S << level);
        Point3F min(mBlockPos.x + F32(n->pos.x * S), mBlockPos.y + F32(n->pos.y * S), F32(sq->minHeight) / 32.0f);
        Point3F max(min.x + side, min.y + side, F32(sq->maxHeight) / 32.0f);

        const F32 d = getSquareDistance(min, max, nullptr);
        U32 f = 0;
        if (n->clipFlags) {
            if (n->clipFlags & 0x80000000u) {
                if (d >= mFarDistance)
                    continue;
                if (d + (max.z - min.z) + 2 * side > mFarDistance)
                    f |= 0x80000000u;
            }
            const F32 grow = d * mPixelError;
            min.z -= grow;
            max.z += grow;
            const int planes = TestSquareVisibility(min, max, int(n->clipFlags & 0x7FFFFFFFu), F32(S));
            if (planes == -1)
                continue;
            f |= U32(planes);
        }

        if (!n->texAllocated && level <= 6) {
            S32 exponent = -1;
            // A chunk always needs a texture: a square of the smallest texture size gets one
            // whatever the preference says.
            if (mRenderingCommander || S32(level) <= mTextureMinSquareSize + 2 || level == 2)
                exponent = 7;
            else if (d > 0.001f) {
                const F32 p = projectRadius(d + side / 2, side);
                const U32 bits = U32(getBinLog2(U32(0.75f * F32(S32(p)))) + 1);
                if (bits <= 7)
                    exponent = S32(bits);
            }
            if (exponent >= 0) {
                allocTerrTexture(n->pos, level, U32(exponent), true, d);
                n->texAllocated = true;
                if (mRenderingCommander) {
                    emitTerrChunk(n, 0, 0, false, false, false);
                    continue;
                }
            }
        }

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
        inner[0]->p1 = et->mp;
        inner[0]->p2 = centre;
        inner[1]->p1 = centre;
        inner[1]->p2 = er->mp;
        inner[2]->p1 = centre;
        inner[2]->p2 = eb->mp;
        inner[3]->p1 = el->mp;
        inner[3]->p2 = centre;

        const SquareStackNode parent = *n;
        auto child = [&](S32 cx, S32 cy, EdgeBase* t, EdgeBase* r, EdgeBase* b, EdgeBase* l) {
            stack[sp++] = {f, parent.lightMask, Point2I(cx, cy), level - 1, parent.texAllocated, t, r, b, l};
        };
        // The quarter nearest the camera is pushed last and walked first.
        const bool east = mCamPos.x >= mBlockPos.x + F32((x + h) * S);
        const bool north = mCamPos.y >= mBlockPos.y + F32((y + h) * S);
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

void TerrainRender::chooseLevel(const U16 deviance[3], F32 d, S32& level, F32& g) {
    F32 D[3];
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
    c->next = mCurrentTexture->list;
    mCurrentTexture->list = c;
    c->texture = mCurrentTexture;
    if (mRenderingCommander)
        return c;

    c->top = static_cast<ChunkEdge*>(n->top);
    c->right = static_cast<ChunkEdge*>(n->right);
    c->bottom = static_cast<ChunkEdge*>(n->bottom);
    c->left = static_cast<ChunkEdge*>(n->left);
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

// ---------------------------------------------------------------------------------------------
// Dynamic lights

void TerrainRender::buildLightArray(const LightInfoList& lights) {
    mDynamicLightCount = 0;
    const MatrixF& worldToObj = mCurrentBlock->getWorldTransform();
    for (LightInfo* light : lights) {
        // Past the array the later lights are dropped: the first ones stay.
        if (mDynamicLightCount == MaxTerrainLights)
            break;
        if (!light || light->mType != LightInfo::Point || !light->lkAllowDiffuseZoneLighting(0))
            continue;
        TerrLightInfo& t = mTerrainLights[mDynamicLightCount++];
        t.pos = light->mPosition;
        worldToObj.mulP(t.pos);
        t.radius = light->mRadius;
        t.radiusSquared = light->mRadius * light->mRadius;
        t.r = light->mColor.red;
        t.g = light->mColor.green;
        t.b = light->mColor.blue;
        t.distSquared = (t.pos - mCamPos).lenSquared();
    }
}

U32 TerrainRender::TestSquareLights(GridSquare* sq, int level, const Point2I& pos, U32 mask) {
    const F32 S = F32(mSquareSize);
    Box3F box;
    box.min.set(mBlockPos.x + F32(pos.x) * S, mBlockPos.y + F32(pos.y) * S, F32(sq->minHeight) / 32.0f);
    box.max.set(box.min.x + S * F32(1 << level), box.min.y + S * F32(1 << level), F32(sq->maxHeight) / 32.0f);
    U32 kept = 0;
    for (U32 i = 0; i < 32 && (mask >> i); ++i) {
        if (!(mask & (1u << i)))
            continue;
        const TerrLightInfo& l = mTerrainLights[i];
        if (std::sqrt(box.getSqDistanceToPoint(l.pos)) < l.radius)
            kept |= 1u << i;
    }
    return kept;
}

void TerrainRender::buildLightTri(LightTriangle* tri, const TerrLightInfo* light) {
    Point3F n = mCross(tri->p1 - tri->p2, tri->p3 - tri->p2);
    if (n.lenSquared() < 1e-7f) {
        tri->lit = 0;
        return;
    }
    n.normalize();
    const F32 k = -mDot(n, tri->p2);
    const F32 d = mDot(n, light->pos) + k;
    if (std::fabs(d) >= light->radius) {
        tri->lit = 0;
        return;
    }
    const Point3F c = light->pos - n * d;
    const F32 r = std::sqrt(light->radius * light->radius - d * d);
    const Point3F up(0, 1, 0);
    Point3F u = mCross(n, up);
    Point3F v = mCross(n, u);
    u.normalize();
    v.normalize();
    const F32 ku = -mDot(u, c), kv = -mDot(v, c);
    tri->color.set(light->r, light->g, light->b, (light->radius - std::fabs(d)) / light->radius);
    auto uv = [&](const Point3F& p) {
        return Point2F(0.5f * (1 + (mDot(u, p) + ku) / r), 0.5f * (1 + (mDot(v, p) + kv) / r));
    };
    tri->uv1 = uv(tri->p1);
    tri->uv2 = uv(tri->p2);
    tri->uv3 = uv(tri->p3);
    tri->lit = 1;
}

U16 TerrainRender::convertColor(ColorF c) {
    const U32 r = U32(std::min(c.red, 1.0f) * 31), g = U32(std::min(c.green, 1.0f) * 31),
              b = U32(std::min(c.blue, 1.0f) * 31);
    return U16(b * 2048 + g * 64 + r * 2 + 1);
}

// ---------------------------------------------------------------------------------------------
// Texture cache

U32 TerrainRender::listLength(const AllocatedTexture& head, const AllocatedTexture& tail) {
    U32 n = 0;
    for (const AllocatedTexture* t = head.next; t != &tail; t = t->next)
        ++n;
    return n;
}

AllocatedTexture** TerrainRender::slotOf(S32 x, S32 y, U32 level) {
    return &mTextureGridPtr[level - 2][((y & 255) >> level) * (256 >> level) + ((x & 255) >> level)];
}

void TerrainRender::allocTerrTexture(const Point2I& pos, U32 level, U32 sizeExponent, bool, F32 distance) {
    const S32 gx = pos.x + mBlockOffset.x + mTerrainOffset.x;
    const S32 gy = pos.y + mBlockOffset.y + mTerrainOffset.y;
    AllocatedTexture** slot = slotOf(gx, gy, level);
    AllocatedTexture* t = *slot;
    if (!t) {
        t = new AllocatedTexture;
        t->level = level;
        t->x = gx;
        t->y = gy;
        t->sizeExponent = sizeExponent;
    } else if (t->list && (t->x != gx || t->y != gy)) {
        // The same square in another tile: drawn with the slot's image.
        for (AllocatedTexture* c = t->nextLink; c; c = c->nextLink)
            if (c->x == gx && c->y == gy) {
                mCurrentTexture = c;
                return;
            }
        AllocatedTexture* c = new AllocatedTexture;
        c->level = level;
        c->x = gx;
        c->y = gy;
        c->distance = distance;
        c->sizeExponent = sizeExponent;
        c->nextLink = t->nextLink;
        t->nextLink = c;
        mCurrentTexture = c;
        return;
    } else {
        t->x = gx;
        t->y = gy;
        t->unlink();
    }
    t->linkAfter(&mTextureFrameListHead);
    t->distance = distance;
    *slot = t;
    mCurrentTexture = t;
    if (!t->handle)
        buildBlendMap(t);
}

void TerrainRender::freeTerrTexture(AllocatedTexture* t) {
    if (t->handle)
        mTextureFreeList.push_back(t->handle);
    delete t;
}

TextureHandle TerrainRender::newBlendTexture() {
    // Registered as a caller-owned bitmap: the template stays ours and serves every texture.
    return TextureHandle(TextureManager::registerTexture(nullptr, mBlendBitmap, CallerBitmapTexture, true));
}

void TerrainRender::primeTexturePool() {
    if (mTextureFreeListPrimed)
        return;
    mTextureFreeListPrimed = true;
    while (mTextureFreeList.size() < mFreeListPrimeCount && mBlendBitmap)
        mTextureFreeList.push_back(newBlendTexture());
}

U16 TerrainRender::lightMapTexel(U16 p) {
    return U16(((p >> 11) & 0x1F) | (((p >> 6) & 0x1F) << 5) | (((p >> 1) & 0x1F) << 10) | ((p & 1) << 15));
}

void TerrainRender::prepareBlendedLightMap(TerrainBlock* block) {
    if (block->lightingObject || !block->lightMap)
        return;
    block->lightingObject = new GBitmap(512, 512, false, GBitmap::RGB5551);
    U16* neutral = reinterpret_cast<U16*>(block->lightingObject->getWritableBits());
    std::fill(neutral, neutral + 512 * 512, U16(0x7BDF));
    auto* bmp = new GBitmap(512, 512, false, GBitmap::RGB5551);
    const U16* src = reinterpret_cast<const U16*>(block->lightMap->getBits());
    U16* dst = reinterpret_cast<U16*>(bmp->getWritableBits());
    for (U32 i = 0; i < 512 * 512; ++i)
        dst[i] = lightMapTexel(src[i]);
    block->lightMapTexture = TextureHandle(TextureManager::registerTexture(nullptr, bmp, PlainTexture, false));
}

void TerrainRender::buildBlendMap(AllocatedTexture* t) {
    if (mCurrentBlock && LightManager::lkAllowBlendedTerrainDynamicLighting())
        prepareBlendedLightMap(mCurrentBlock);
    ++mDynamicTextureCount;
    if (!mTextureFreeList.empty()) {
        t->handle = mTextureFreeList.back();
        mTextureFreeList.pop_back();
    } else if (mBlendBitmap) {
        t->handle = newBlendTexture();
    }
    TerrainBlock* b = mCurrentBlock;
    if (b && b->blender && t->handle) {
        const GBitmap* lm = LightManager::lkAllowBlendedTerrainDynamicLighting() ? b->lightingObject : b->lightMap;
        b->blender->blend(t->handle, t->x, t->y, S32(t->level),
                          lm ? reinterpret_cast<const U16*>(lm->getBits()) : nullptr);
    }
}

void TerrainRender::trimTextureCache() {
    AllocatedTexture* t = mTextureFreeListHead.next;
    for (S32 i = 0; i < mTextureSlopSize && t != &mTextureFreeListTail; ++i)
        t = t->next;
    while (t != &mTextureFreeListTail) {
        AllocatedTexture* next = t->next;
        t->unlink();
        AllocatedTexture** slot = slotOf(t->x, t->y, t->level);
        if (*slot == t)
            *slot = nullptr;
        freeTerrTexture(t);
        t = next;
    }
}

void TerrainRender::flushCache() {
    std::fill(std::begin(mTextureGrid), std::end(mTextureGrid), nullptr);
    mTextureFreeList.clear();
    for (AllocatedTexture* head : {&mTextureFreeListHead, &mTextureFreeBigListHead}) {
        AllocatedTexture* tail = head == &mTextureFreeListHead ? &mTextureFreeListTail : &mTextureFreeBigListTail;
        if (!head->next)
            continue; // never initialised
        while (head->next != tail) {
            AllocatedTexture* t = head->next;
            t->unlink();
            delete t;
        }
    }
}

void TerrainRender::flushCacheRect(const RectI& rIn) {
    const RectI r(rIn.point.x - 1, rIn.point.y - 1, rIn.extent.x + 2, rIn.extent.y + 2);
    for (AllocatedTexture*& slot : mTextureGrid) {
        AllocatedTexture* t = slot;
        if (!t)
            continue;
        const S32 side = 1 << t->level;
        if (t->x + side <= r.point.x || t->x >= r.point.x + r.extent.x || t->y + side <= r.point.y ||
            t->y >= r.point.y + r.extent.y)
            continue;
        slot = nullptr;
        t->unlink();
        freeTerrTexture(t);
    }
}

// ---------------------------------------------------------------------------------------------
// The second pass: tessellates the chunks of every texture of the frame in batches and draws each
// batch in up to three passes (emboss, base with fog and light map, detail), then the light
// triangles; returns the textures to the free lists and the frame memory to the allocator.

Point4F TerrainRender::mTexGenS, TerrainRender::mTexGenT;
Point4F TerrainRender::mBumpTexGenS, TerrainRender::mBumpTexGenT;
Point4F TerrainRender::mDetailTexGenS, TerrainRender::mDetailTexGenT;
Point2F TerrainRender::mBumpTextureOffset(0, 0);
U8* TerrainRender::mBumpColors = nullptr;

void TerrainRender::renderBlock(TerrainBlock* block, SceneState* state) {
    LightInfoList lights;
    if (gClientSceneGraph && gClientSceneGraph->getLightManager())
        gClientSceneGraph->getLightManager()->lkGetBestLights(lights);
    renderBlock(block, state, TerrainView::fromGL(), lights);
}

namespace {

constexpr U32 kStride = sizeof(ChunkCornerPoint);
static_assert(kStride == 32, "the vertex cache layout is 32 bytes a vertex");

bool glLive() {
    return zuvedIsStarted();
}

void activeUnit(U32 unit) {
    zuvedActiveTextureARB(GL_TEXTURE0_ARB + unit);
    zuvedClientActiveTextureARB(GL_TEXTURE0_ARB + unit);
}

// Points a unit's coordinate array at the vertex cache, at `offset` bytes into each vertex.
void unitCoords(U32 unit, U32 offset) {
    activeUnit(unit);
    zuvedEnableClientState(GL_TEXTURE_COORD_ARRAY);
    zuvedTexCoordPointer(2, GL_FLOAT, kStride, reinterpret_cast<const U8*>(TerrainRender::mXFVertices) + offset);
}

void unitOff(U32 unit) {
    activeUnit(unit);
    zuvedDisable(GL_TEXTURE_2D);
    zuvedDisable(GL_TEXTURE_GEN_S);
    zuvedDisable(GL_TEXTURE_GEN_T);
    zuvedDisableClientState(GL_TEXTURE_COORD_ARRAY);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

void objectLinear(const Point4F& s, const Point4F& t) {
    const F32 ps[4] = {s.x, s.y, s.z, s.w}, pt[4] = {t.x, t.y, t.z, t.w};
    zuvedTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    zuvedTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    zuvedTexGenfv(GL_S, GL_OBJECT_PLANE, ps);
    zuvedTexGenfv(GL_T, GL_OBJECT_PLANE, pt);
    zuvedEnable(GL_TEXTURE_GEN_S);
    zuvedEnable(GL_TEXTURE_GEN_T);
}

// The texture whose image a (possibly chained) texture is drawn with.
AllocatedTexture* imageOf(AllocatedTexture* t) {
    if (t->handle)
        return t;
    AllocatedTexture* slot = *TerrainRender::slotOf(t->x, t->y, t->level);
    return slot && slot->handle ? slot : nullptr;
}

void texturePlanes(const AllocatedTexture* t, Point4F& s, Point4F& tp) {
    const F32 size = F32(TerrainRender::mSquareSize) * F32(1 << t->level);
    s.set(1.0f / size, 0, 0, -F32(t->x >> t->level));
    tp.set(0, 1.0f / size, 0, -F32(t->y >> t->level));
}

} // namespace

void TerrainRender::doTexGens(const Point4F& s, const Point4F& t) {
    for (U32 i = 0; i < mXFPointCount; ++i) {
        ChunkCornerPoint& v = mXFVertices[i];
        v.texS = s.x * v.x + s.y * v.y + s.z * v.z + s.w;
        v.distance = t.x * v.x + t.y * v.y + t.z * v.z + t.w;
    }
}

void TerrainRender::renderXFCache() {
    zuvedLockArraysEXT(0, S32(mXFPointCount));
    for (U32 r = 0; r < mXFIndexCount;) {
        const U16 mode = mXFIndexBuffer[r], n = mXFIndexBuffer[r + 1];
        zuvedDrawElements(mode, n, GL_UNSIGNED_SHORT, mXFIndexBuffer + r + 2);
        r += 2 + n;
    }
    zuvedUnlockArraysEXT();
}

void TerrainRender::computeEmbossOffset(TerrainBlock* block) {
    mBumpTextureOffset.set(0, 0);
    LightManager* lm = gClientSceneGraph ? dynamic_cast<LightManager*>(gClientSceneGraph->getLightManager()) : nullptr;
    const LightInfo* sunLight = lm ? lm->lkGetSpecialLight(0) : &LightManager::lkDefaultLight;
    const Point3F sun = -sunLight->mDirection;
    // Over an empty square there is no height; 0 stands in for it.
    F32 h[4];
    const Point2F at[4] = {Point2F(0, 255), Point2F(255, 0), Point2F(255, 0), Point2F(0, 255)};
    for (U32 i = 0; i < 4; ++i)
        if (!block->getHeight(at[i], &h[i]))
            h[i] = 0;
    const F32 S = F32(mSquareSize);
    Point3F a(S, h[3] - h[0], 0), c(0, h[1] - h[0], S);
    a.normalize();
    c.normalize();
    mBumpTextureOffset.set(mDot(a, sun) * block->bumpOffset, mDot(c, sun) * block->bumpOffset);
}

void TerrainRender::renderGLBumps(const Point2F& offset, U32 fogTexture) {
    TerrainBlock* b = mCurrentBlock;
    zuvedColor4f(1, 1, 1, 1);
    doTexGens(mBumpTexGenS, mBumpTexGenT);
    activeUnit(0);
    zuvedEnable(GL_TEXTURE_2D);
    zuvedBindTexture(GL_TEXTURE_2D, b->bumpTextureHandle.getGLName());
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    unitCoords(1, 16);
    zuvedEnable(GL_TEXTURE_2D);
    zuvedBindTexture(GL_TEXTURE_2D, b->bumpTextureHandleB.getGLName());
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD);
    zuvedMatrixMode(GL_TEXTURE);
    zuvedPushMatrix();
    zuvedLoadIdentity();
    zuvedTranslatef(offset.x, offset.y, 0);
    zuvedMatrixMode(GL_MODELVIEW);
    renderXFCache();
    zuvedMatrixMode(GL_TEXTURE);
    zuvedPopMatrix();
    zuvedMatrixMode(GL_MODELVIEW);
    // Unit 1 goes back to the fog.
    if (fogTexture) {
        zuvedBindTexture(GL_TEXTURE_2D, fogTexture);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
        unitCoords(1, 24);
    } else {
        unitOff(1);
    }
    activeUnit(0);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    zuvedEnable(GL_BLEND);
}

void TerrainRender::renderBlock(TerrainBlock* block, SceneState* state, const TerrainView& view,
                                const LightInfoList& lights) {
    // A change of lighting mode rebuilds every texture for the new mode.
    const bool blended = LightManager::lkAllowBlendedTerrainDynamicLighting();
    if (blended != mLastBlendedLighting) {
        mLastBlendedLighting = blended;
        delete block->lightingObject;
        block->lightingObject = nullptr;
        block->lightMapTexture = TextureHandle();
        flushCache();
    }
    const bool gl = glLive();
    primeTexturePool();
    ++mFrameIndex;
    setupFrame(block, state, view, lights);

    // Detail planes: one detail texture repeats every w / 62 units, the coordinates kept small near
    // the camera.
    const U32 detailW = block->detailTextureHandle ? block->detailTextureHandle.getWidth() : 0;
    const U32 detailH = block->detailTextureHandle ? block->detailTextureHandle.getHeight() : 0;
    const bool detailTexture = detailW && detailH;
    if (detailTexture) {
        const F32 fx = 62.0f / F32(detailW), fy = 62.0f / F32(detailH);
        mDetailTexGenS.set(fx, 0, 0, -std::trunc(mCamPos.x * fx));
        mDetailTexGenT.set(0, fy, 0, -std::trunc(mCamPos.y * fy));
    }
    const bool bumpTexture = block->bumpTextureHandle && block->bumpTextureHandleB;
    if (mEnableTerrainEmbossBumps && bumpTexture)
        computeEmbossOffset(block);
    const F32 W = mWorldToScreen;
    const S32 S = mSquareSize;
    mZeroDetailDistance = F32(S) * W / 64.0f - F32(S / 2);
    mZeroBumpDistance = F32(S) * W / F32(1 << block->zeroBumpScale) - F32(S / 2);

    trimTextureCache();
    allocVertexCache();
    mBumpColors = frameNew<U8>(VertexCacheSize * 4);

    TextureHandle fog = gClientSceneGraph ? gClientSceneGraph->getFogTexture() : TextureHandle();
    const U32 fogName = gl ? fog.getGLName() : 0;
    const U32 fogUnit = blended ? 2 : 1;
    const bool lightMapUnit = blended && block->lightMapTexture;
    if (gl) {
        zuvedFrontFace(GL_CW);
        zuvedCullFace(GL_BACK);
        zuvedEnable(GL_CULL_FACE);
        zuvedEnableClientState(GL_VERTEX_ARRAY);
        zuvedVertexPointer(3, GL_FLOAT, kStride, mXFVertices);
        if (fogName) {
            unitCoords(fogUnit, 24);
            zuvedEnable(GL_TEXTURE_2D);
            zuvedBindTexture(GL_TEXTURE_2D, fogName);
            zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
        }
        unitCoords(0, 16);
        zuvedEnable(GL_TEXTURE_2D);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        zuvedDisable(GL_BLEND);
        zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }

    AllocatedTexture* chained = nullptr;
    while (mTextureFrameListHead.next != &mTextureFrameListTail) {
        AllocatedTexture* head = mTextureFrameListHead.next;
        ++mStaticTextureCount;
        head->unlink();
        head->linkAfter(head->level == 6 ? &mTextureFreeBigListHead : &mTextureFreeListHead);
        for (AllocatedTexture* t = head; t;) {
            texturePlanes(t, mTexGenS, mTexGenT);
            const F32 bumpScale = block->bumpScale != 0 ? 32.0f / block->bumpScale : 0.0f;
            mBumpTexGenS = mTexGenS;
            mBumpTexGenT = mTexGenT;
            for (F32* p : {&mBumpTexGenS.x, &mBumpTexGenS.y, &mBumpTexGenS.z, &mBumpTexGenS.w, &mBumpTexGenT.x,
                           &mBumpTexGenT.y, &mBumpTexGenT.z, &mBumpTexGenT.w})
                *p *= bumpScale;
            // Batches of at least 100 points; a texture with more chunks takes several.
            while (t->list) {
                startBatch();
                bool details = false, bumps = false;
                while (t->list && mXFPointCount < BatchPointLimit) {
                    EmitChunk* c = t->list;
                    t->list = c->next;
                    details |= c->renderDetails && mEnableTerrainDetails;
                    bumps |= c->renderBumps && mEnableTerrainEmbossBumps;
                    if (mRenderingCommander)
                        renderChunkCommander(c);
                    else
                        renderChunkOutline(c);
                }
                if (gl && mXFIndexCount)
                    drawBatch(head, details && detailTexture, bumps && bumpTexture, fogName, lightMapUnit);
            }
            AllocatedTexture* next = t->nextLink;
            if (t != head) {
                t->nextLink = chained;
                chained = t;
            }
            t = next;
        }
        head->nextLink = nullptr;
    }

    if (gl) {
        if (mEnableTerrainDynLights && mCurrLightTris)
            renderLightTriangles(blended);
        zuvedDisableClientState(GL_VERTEX_ARRAY);
        zuvedDisableClientState(GL_COLOR_ARRAY);
        for (U32 u = 3; u-- > 0;)
            unitOff(u);
        zuvedDisable(GL_BLEND);
        zuvedBlendFunc(GL_ONE, GL_ZERO);
        zuvedDisable(GL_CULL_FACE);
    }
    while (chained) {
        AllocatedTexture* next = chained->nextLink;
        delete chained;
        chained = next;
    }
    FrameAllocator::setWaterMark(mWaterMark);
}

void TerrainRender::drawBatch(AllocatedTexture* head, bool details, bool bumps, U32 fogName, bool lightMapUnit) {
    TerrainBlock* b = mCurrentBlock;
    // Per-vertex fades, while the distances are still in the vertices.
    if (details) {
        for (U32 i = 0; i < mXFPointCount; ++i) {
            ChunkCornerPoint& v = mXFVertices[i];
            const F32 haze = mSceneState ? mSceneState->getHazeAndFog(v.distance, v.z - mCamPos.z) : 0.0f;
            const F32 f = std::clamp((mZeroDetailDistance - v.distance) / mZeroDetailDistance, 0.0f, 1.0f);
            const U32 c = U32((1 - haze) * f * 255 + 0.5f);
            v.color = c | c << 8 | c << 16 | c << 24;
        }
    }
    if (bumps) {
        for (U32 i = 0; i < mXFPointCount; ++i) {
            const F32 f = std::clamp(mXFVertices[i].distance / mZeroBumpDistance, 0.0f, 1.0f);
            U8* c = mBumpColors + 4 * i;
            c[0] = c[1] = c[2] = 127;
            c[3] = f > 0.75f ? U8((f - 0.75f) * 4 * 255 + 0.5f) : 0;
        }
        // The emboss is the base of the passes after it: it replaces what the frame holds there.
        zuvedDisable(GL_BLEND);
        renderGLBumps(mBumpTextureOffset, fogName);
        // Far vertices fade to neutral grey.
        activeUnit(0);
        zuvedDisable(GL_TEXTURE_2D);
        activeUnit(1);
        zuvedDisable(GL_TEXTURE_2D);
        zuvedEnable(GL_BLEND);
        zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        zuvedEnableClientState(GL_COLOR_ARRAY);
        zuvedColorPointer(4, GL_UNSIGNED_BYTE, 4, mBumpColors);
        renderXFCache();
        zuvedDisableClientState(GL_COLOR_ARRAY);
        if (fogName)
            zuvedEnable(GL_TEXTURE_2D);
        activeUnit(0);
        zuvedEnable(GL_TEXTURE_2D);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        // The base is laid over the emboss by a doubling modulation.
        zuvedBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
        zuvedColor4f(1, 1, 1, 1);
    } else {
        zuvedDisable(GL_BLEND);
    }

    // Base pass.
    doTexGens(mTexGenS, mTexGenT);
    unitCoords(0, 16);
    zuvedBindTexture(GL_TEXTURE_2D, head->handle.getGLName());
    if (lightMapUnit) {
        activeUnit(1);
        zuvedEnable(GL_TEXTURE_2D);
        zuvedBindTexture(GL_TEXTURE_2D, b->lightMapTexture.getGLName());
        LightManager::lkSetupExposureRendering();
        const F32 inv = 1.0f / (256.0f * F32(mSquareSize));
        objectLinear(Point4F(inv, 0, 0, 0), Point4F(0, inv, 0, 0));
        activeUnit(0);
    }
    renderXFCache();

    // Detail pass: result = detail x a + 0.5 x (1 - a), a the vertex fade, modulating the frame.
    if (details) {
        TextureHandle& detail = b->detailTextureHandle;
        doTexGens(mDetailTexGenS, mDetailTexGenT);
        if (lightMapUnit)
            unitOff(1);
        if (fogName) {
            activeUnit(lightMapUnit ? 2 : 1);
            zuvedDisable(GL_TEXTURE_2D);
        }
        activeUnit(0);
        zuvedEnableClientState(GL_COLOR_ARRAY);
        zuvedColorPointer(4, GL_UNSIGNED_BYTE, kStride, reinterpret_cast<const U8*>(mXFVertices) + 12);
        zuvedBindTexture(GL_TEXTURE_2D, detail.getGLName());
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, GL_INTERPOLATE_ARB);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB, GL_TEXTURE);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB_ARB, GL_SRC_COLOR);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB + 1, GL_CONSTANT_ARB);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB_ARB + 1, GL_SRC_COLOR);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB + 2, GL_PRIMARY_COLOR_ARB);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB_ARB + 2, GL_SRC_ALPHA);
        const F32 half[4] = {0.5f, 0.5f, 0.5f, 0.5f};
        zuvedTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, half);
        zuvedEnable(GL_BLEND);
        zuvedBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
        renderXFCache();
        zuvedDisableClientState(GL_COLOR_ARRAY);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        zuvedDisable(GL_BLEND);
        if (fogName) {
            activeUnit(lightMapUnit ? 2 : 1);
            zuvedEnable(GL_TEXTURE_2D);
            activeUnit(0);
        }
    } else if (lightMapUnit) {
        unitOff(1);
        activeUnit(0);
    }
}

void TerrainRender::renderLightTriangles(bool blended) {
    TerrainBlock* b = mCurrentBlock;
    zuvedDisableClientState(GL_VERTEX_ARRAY);
    for (U32 u = 3; u-- > 1;)
        unitOff(u);
    activeUnit(0);
    zuvedDisableClientState(GL_TEXTURE_COORD_ARRAY);
    zuvedDisableClientState(GL_COLOR_ARRAY);
    zuvedEnable(GL_TEXTURE_2D);
    zuvedDepthMask(GL_FALSE);
    zuvedEnable(GL_BLEND);
    zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    zuvedBindTexture(GL_TEXTURE_2D, b->dynLightTexture.getGLName());
    if (blended) {
        activeUnit(1);
        zuvedEnable(GL_TEXTURE_2D);
        LightManager::lkSetupExposureRendering();
        activeUnit(0);
    }
    for (LightTriangle* tri = mCurrLightTris; tri; tri = tri->next) {
        if (!tri->lit)
            continue;
        Point4F s, t;
        AllocatedTexture* image = blended && tri->texture ? imageOf(tri->texture) : nullptr;
        if (image) {
            texturePlanes(tri->texture, s, t);
            activeUnit(1);
            zuvedBindTexture(GL_TEXTURE_2D, image->handle.getGLName());
            activeUnit(0);
        }
        zuvedBegin(GL_TRIANGLES);
        zuvedColor4f(tri->color.red, tri->color.green, tri->color.blue, tri->color.alpha);
        const Point2F* uv[3] = {&tri->uv1, &tri->uv2, &tri->uv3};
        const Point3F* p[3] = {&tri->p1, &tri->p2, &tri->p3};
        for (U32 k = 0; k < 3; ++k) {
            zuvedMultiTexCoord2fARB(GL_TEXTURE0_ARB, uv[k]->x, uv[k]->y);
            if (image)
                zuvedMultiTexCoord2fARB(GL_TEXTURE0_ARB + 1, s.x * p[k]->x + s.w, t.y * p[k]->y + t.w);
            zuvedVertex3f(p[k]->x, p[k]->y, p[k]->z);
        }
        zuvedEnd();
    }
    zuvedDepthMask(GL_TRUE);
    zuvedDisable(GL_BLEND);
    zuvedBlendFunc(GL_ONE, GL_ZERO);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    if (blended)
        unitOff(1);
    activeUnit(0);
}

// ---------------------------------------------------------------------------------------------
// Chunk tessellation into the vertex cache

ChunkCornerPoint* TerrainRender::mXFVertices = nullptr;
U16* TerrainRender::mXFIndexBuffer = nullptr;
U32 TerrainRender::mXFPointCount = 0;
U32 TerrainRender::mXFIndexCount = 0;
U16* TerrainRender::mXFIndexPtr = nullptr;
U32 TerrainRender::mXFIndex = 0;
LightTriangle* TerrainRender::mCurrLightTris = nullptr;

namespace {

F32 gridHeight(S32 x, S32 y) {
    return F32(TerrainRender::mCurrentBlock->heightMap[terrainIndex(U32(x) & 255, U32(y) & 255)]) / 32.0f;
}

// Distance and fog coordinates of a vertex from its position.
void finishVertex(ChunkCornerPoint* v) {
    const Point3F d(v->x - TerrainRender::mCamPos.x, v->y - TerrainRender::mCamPos.y, v->z - TerrainRender::mCamPos.z);
    v->distance = d.len();
    v->color = 0;
    v->texS = 0;
    if (gClientSceneGraph)
        gClientSceneGraph->getFogCoordPair(v->distance, v->z, v->fogS, v->fogT);
    else
        v->fogS = v->fogT = 0;
}

void gridVertex(ChunkCornerPoint* v, S32 x, S32 y) {
    v->x = F32(x * TerrainRender::mSquareSize);
    v->y = F32(y * TerrainRender::mSquareSize);
    v->z = gridHeight(x, y);
    finishVertex(v);
}

const ChunkCornerPoint* asVertex(const EdgePoint* p) {
    return reinterpret_cast<const ChunkCornerPoint*>(p);
}

// The point a fraction of the way along a-b: position and fog interpolated, distance from the new
// position.
void onSegment(ChunkCornerPoint* v, const ChunkCornerPoint& a, const ChunkCornerPoint& b) {
    v->x = (a.x + b.x) * 0.5f;
    v->y = (a.y + b.y) * 0.5f;
    v->z = (a.z + b.z) * 0.5f;
    const Point3F d(v->x - TerrainRender::mCamPos.x, v->y - TerrainRender::mCamPos.y, v->z - TerrainRender::mCamPos.z);
    v->distance = d.len();
    v->color = 0;
    v->texS = 0;
    v->fogS = (a.fogS + b.fogS) * 0.5f;
    v->fogT = (a.fogT + b.fogT) * 0.5f;
}

// Clockwise ring around a quarter centre, starting at the corner offset (-1, 1).
const S32 kRing[8][2] = {{-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}};

} // namespace

void TerrainRender::allocVertexCache() {
    mXFVertices = frameNew<ChunkCornerPoint>(VertexCacheSize);
    mXFIndexBuffer = frameNew<U16>(IndexBufferSize);
    mXFIndex = 0;
    mXFPointCount = 0;
    mXFIndexCount = 0;
    mXFIndexPtr = mXFIndexBuffer;
    mCurrLightTris = nullptr;
}

void TerrainRender::startBatch() {
    ++mXFIndex;
    mXFPointCount = 0;
    mXFIndexCount = 0;
    mXFIndexPtr = mXFIndexBuffer;
}

U32 TerrainRender::emitCornerPoint(EdgePoint* p) {
    if (p->xfIndex != mXFIndex) {
        std::memcpy(&mXFVertices[mXFPointCount], p, sizeof(ChunkCornerPoint));
        p->pointIndex = mXFPointCount++;
        p->xfIndex = mXFIndex;
    }
    return p->pointIndex;
}

void TerrainRender::addEdge(ChunkEdge* edge) {
    edge->pointIndex = mXFPointCount;
    if (edge->pointCount == 1)
        mXFVertices[mXFPointCount++] = edge->pt[1];
    else
        for (U32 i = 0; i < edge->pointCount; ++i)
            mXFVertices[mXFPointCount++] = edge->pt[i];
}

U32 TerrainRender::constructPoint(int x, int y) {
    gridVertex(&mXFVertices[mXFPointCount], x, y);
    return mXFPointCount++;
}

void TerrainRender::fixEdge(ChunkEdge* edge, int x, int y, int dx, int dy) {
    S32 m, M;
    F32 g;
    if (edge->c1 && edge->c2) {
        m = std::min(edge->c1->subDivLevel, edge->c2->subDivLevel);
        M = std::max(edge->c1->subDivLevel, edge->c2->subDivLevel);
        if (edge->c1->subDivLevel == edge->c2->subDivLevel)
            g = std::max(edge->c1->growFactor, edge->c2->growFactor);
        else
            g = edge->c1->subDivLevel > edge->c2->subDivLevel ? edge->c1->growFactor : edge->c2->growFactor;
    } else {
        const EmitChunk* c = edge->c1 ? edge->c1 : edge->c2;
        m = M = c->subDivLevel;
        g = c->growFactor;
    }
    edge->pointCount = 0;
    if (m == 2)
        return;

    const ChunkCornerPoint& a = *asVertex(edge->p1);
    const ChunkCornerPoint& b = *asVertex(edge->p2);
    ChunkCornerPoint& mid = edge->pt[1];
    if (M == 2) {
        onSegment(&mid, a, b);
    } else {
        gridVertex(&mid, x + 2 * dx, y + 2 * dy);
        if (M == 1) {
            const F32 h = mid.z;
            mid.z = h + g * ((a.z + b.z) * 0.5f - h);
            mid.fogS += g * ((a.fogS + b.fogS) * 0.5f - mid.fogS);
            mid.fogT += g * ((a.fogT + b.fogT) * 0.5f - mid.fogT);
        }
    }
    if (m >= 0) {
        edge->pointCount = 1;
        return;
    }
    edge->pointCount = 3;
    if (M >= 0) {
        onSegment(&edge->pt[0], a, mid);
        onSegment(&edge->pt[2], mid, b);
        return;
    }
    gridVertex(&edge->pt[0], x + dx, y + dy);
    gridVertex(&edge->pt[2], x + 3 * dx, y + 3 * dy);
    if (g != 0) {
        const ChunkCornerPoint* ends[2] = {&a, &b};
        for (U32 k = 0; k < 2; ++k) {
            ChunkCornerPoint& q = edge->pt[k * 2];
            ChunkCornerPoint mean;
            onSegment(&mean, *ends[k], mid);
            q.z += g * (mean.z - q.z);
            q.fogS += g * (mean.fogS - q.fogS);
            q.fogT += g * (mean.fogT - q.fogT);
        }
    }
}

void TerrainRender::renderChunkOutline(EmitChunk* chunk) {
    const S32 x = chunk->x, y = chunk->y;
    ChunkEdge* edges[4] = {chunk->top, chunk->right, chunk->bottom, chunk->left};
    // Start (local) and direction of each edge.
    static const S32 starts[4][4] = {{0, 4, 1, 0}, {4, 4, 0, -1}, {0, 0, 1, 0}, {0, 4, 0, -1}};
    // Vertex indices of the chunk's 5 x 5 grid points; -1 where the level has none.
    S32 local[5][5];
    for (auto& row : local)
        for (S32& v : row)
            v = -1;
    for (U32 e = 0; e < 4; ++e) {
        ChunkEdge* edge = edges[e];
        const S32 sx = starts[e][0], sy = starts[e][1], dx = starts[e][2], dy = starts[e][3];
        if (edge->xfIndex != mXFIndex) {
            if (edge->xfIndex == 0)
                fixEdge(edge, x + sx, y + sy, dx, dy);
            addEdge(edge);
            edge->xfIndex = mXFIndex;
        }
        if (edge->pointCount == 1)
            local[sx + 2 * dx][sy + 2 * dy] = S32(edge->pointIndex);
        else
            for (U32 k = 0; k < edge->pointCount; ++k)
                local[sx + S32(k + 1) * dx][sy + S32(k + 1) * dy] = S32(edge->pointIndex + k);
    }
    local[0][4] = S32(emitCornerPoint(chunk->top->p1));
    local[4][4] = S32(emitCornerPoint(chunk->top->p2));
    local[4][0] = S32(emitCornerPoint(chunk->right->p2));
    local[0][0] = S32(emitCornerPoint(chunk->bottom->p1));
    const U32 centre = constructPoint(x + 2, y + 2);
    local[2][2] = S32(centre);
    const F32 g = chunk->growFactor;

    const U32 firstRecord = mXFIndexCount;
    auto beginRecord = [&](U16 mode) {
        U16* head = mXFIndexPtr;
        head[0] = mode;
        head[1] = 0;
        mXFIndexPtr += 2;
        mXFIndexCount += 2;
        return U32(head - mXFIndexBuffer);
    };
    auto put = [&](U32 start, S32 index) {
        *mXFIndexPtr++ = U16(index);
        ++mXFIndexCount;
        ++mXFIndexBuffer[start + 1];
    };
    auto endFan = [&](U32 start) {
        if (chunk->farClip)
            clip(start);
    };

    static const S32 quarter[4][3] = {{1, 3, 0}, {3, 3, 2}, {3, 1, 4}, {1, 1, 6}}; // centre, ring start
    auto quadrantBits = [&](S32 qx, S32 qy) {
        U32 bits = 0;
        for (S32 r = qy - 1; r <= qy; ++r)
            for (S32 c = qx - 1; c <= qx; ++c)
                bits |= 1u << (c + 4 * r);
        return bits;
    };

    if (chunk->subDivLevel >= 1) {
        static const S32 outline[16][2] = {{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}, {4, 3}, {4, 2}, {4, 1},
                                           {4, 0}, {3, 0}, {2, 0}, {1, 0}, {0, 0}, {0, 1}, {0, 2}, {0, 3}};
        const U32 rec = beginRecord(6);
        put(rec, S32(centre));
        for (const auto& o : outline)
            if (local[o[0]][o[1]] >= 0)
                put(rec, local[o[0]][o[1]]);
        put(rec, local[0][4]);
        endFan(rec);
    } else {
        const ChunkCornerPoint c = mXFVertices[centre];
        for (const auto& q : quarter) {
            const S32 qx = q[0], qy = q[1];
            const S32 cx = qx + kRing[q[2]][0], cy = qy + kRing[q[2]][1];
            ChunkCornerPoint& v = mXFVertices[mXFPointCount];
            gridVertex(&v, x + qx, y + qy);
            if (chunk->subDivLevel == 0) {
                const F32 mean = (mXFVertices[local[cx][cy]].z + c.z) * 0.5f;
                v.z += g * (mean - v.z);
                finishVertex(&v);
            }
            local[qx][qy] = S32(mXFPointCount++);
        }
        if (chunk->subDivLevel == -1) {
            // Inner points between the centre and each edge midpoint.
            static const S32 inner[4][4] = {{2, 3, 2, 4}, {3, 2, 4, 2}, {2, 1, 2, 0}, {1, 2, 0, 2}};
            for (const auto& in : inner) {
                ChunkCornerPoint& v = mXFVertices[mXFPointCount];
                gridVertex(&v, x + in[0], y + in[1]);
                const F32 mean = (mXFVertices[local[in[2]][in[3]]].z + c.z) * 0.5f;
                v.z += g * (mean - v.z);
                finishVertex(&v);
                local[in[0]][in[1]] = S32(mXFPointCount++);
            }
        }
        for (const auto& q : quarter) {
            const S32 qx = q[0], qy = q[1];
            const U32 bits = quadrantBits(qx, qy);
            const U32 empty = chunk->emptyFlags & bits;
            if (empty == bits)
                continue;
            auto ringAt = [&](S32 j) {
                const auto& o = kRing[(q[2] + j) & 7];
                return local[qx + o[0]][qy + o[1]];
            };
            if (chunk->subDivLevel == -1 && empty) {
                const U32 rec = beginRecord(4);
                for (S32 j = 0; j < 8; j += 2) {
                    const auto& o = kRing[(q[2] + j) & 7];
                    const S32 col = qx + (o[0] < 0 ? -1 : 0), row = qy + (o[1] < 0 ? -1 : 0);
                    if (chunk->emptyFlags & (1u << (col + 4 * row)))
                        continue;
                    put(rec, local[qx][qy]);
                    put(rec, ringAt(j - 1));
                    put(rec, ringAt(j));
                    put(rec, local[qx][qy]);
                    put(rec, ringAt(j));
                    put(rec, ringAt(j + 1));
                }
                continue;
            }
            const U32 rec = beginRecord(6);
            put(rec, local[qx][qy]);
            for (S32 j = 0; j < 8; ++j)
                if (ringAt(j) >= 0)
                    put(rec, ringAt(j));
            put(rec, ringAt(0));
            endFan(rec);
        }
    }

    // Light triangles of every record this chunk wrote.
    if (!mEnableTerrainDynLights || !chunk->lightMask)
        return;
    for (U32 i = 0; i < 32 && i < mDynamicLightCount; ++i) {
        if (!(chunk->lightMask & (1u << i)))
            continue;
        for (U32 r = firstRecord; r < mXFIndexCount;) {
            const U16 mode = mXFIndexBuffer[r], n = mXFIndexBuffer[r + 1];
            const U16* ix = mXFIndexBuffer + r + 2;
            auto tri = [&](U16 a, U16 b, U16 c) {
                if (FrameAllocator::getFree() < sizeof(LightTriangle) + 16)
                    return;
                LightTriangle* t = new (frameNew<LightTriangle>()) LightTriangle{};
                t->p1.set(mXFVertices[a].x, mXFVertices[a].y, mXFVertices[a].z);
                t->p2.set(mXFVertices[b].x, mXFVertices[b].y, mXFVertices[b].z);
                t->p3.set(mXFVertices[c].x, mXFVertices[c].y, mXFVertices[c].z);
                t->texture = chunk->texture;
                t->next = mCurrLightTris;
                mCurrLightTris = t;
                buildLightTri(t, &mTerrainLights[i]);
            };
            if (mode == 6)
                for (U16 k = 1; k + 1 < n; ++k)
                    tri(ix[0], ix[k], ix[k + 1]);
            else
                for (U16 k = 0; k + 2 < n; k += 3)
                    tri(ix[k], ix[k + 1], ix[k + 2]);
            r += 2 + n;
        }
    }
}

void TerrainRender::renderChunkCommander(EmitChunk* chunk) {
    const S32 x = chunk->x, y = chunk->y;
    // Row j (0, 4, ..., 64): nine points on rows that are multiples of 8, else eight.
    U32 rowStart[17];
    for (S32 j = 0, r = 0; j <= 64; j += 4, ++r) {
        rowStart[r] = mXFPointCount;
        if (j % 8 == 0)
            for (S32 i = 0; i <= 64; i += 8)
                constructPoint(x + i, y + j);
        else
            for (S32 i = 4; i <= 60; i += 8)
                constructPoint(x + i, y + j);
    }
    auto corner = [&](S32 c, S32 k) { return U16(rowStart[2 * k] + U32(c)); };
    for (S32 k = 0; k < 8; ++k)
        for (S32 c = 0; c < 8; ++c) {
            U16* p = mXFIndexPtr;
            p[0] = 6;
            p[1] = 6;
            p[2] = U16(rowStart[2 * k + 1] + U32(c));
            p[3] = corner(c, k);
            p[4] = corner(c, k + 1);
            p[5] = corner(c + 1, k + 1);
            p[6] = corner(c + 1, k);
            p[7] = corner(c, k);
            mXFIndexPtr += 8;
            mXFIndexCount += 8;
        }
}

U32 TerrainRender::clipPoint(const ChunkCornerPoint* p, const ChunkCornerPoint* q, F32 distance) {
    const F32 t = (distance - p->distance) / (q->distance - p->distance);
    ChunkCornerPoint& v = mXFVertices[mXFPointCount];
    v.x = p->x + (q->x - p->x) * t;
    v.y = p->y + (q->y - p->y) * t;
    v.z = p->z + (q->z - p->z) * t;
    v.color = 0;
    v.texS = 0;
    v.distance = distance;
    v.fogS = p->fogS + (q->fogS - p->fogS) * t;
    v.fogT = p->fogT + (q->fogT - p->fogT) * t;
    return mXFPointCount++;
}

void TerrainRender::clip(U32 start) {
    U16* rec = mXFIndexBuffer + start;
    const U16 n = rec[1];
    const U16 centre = rec[2];
    // The outline without its closing repeat.
    U16 outline[64];
    const U32 wn = U32(n) - 2;
    for (U32 k = 0; k < wn; ++k)
        outline[k] = rec[3 + k];
    const F32 far = mFarDistance;
    const ChunkCornerPoint* V = mXFVertices;
    auto crossing = [&](U16 p, U16 q) { return U16(clipPoint(&V[p], &V[q], far)); };

    U16 out[192];
    U32 count = 0;
    if (V[centre].distance <= far) {
        auto inside = [&](U16 w) { return V[w].distance <= far; };
        for (U32 k = 0; k < wn; ++k) {
            const U16 a = outline[k], b = outline[(k + 1) % wn];
            if (inside(a) != inside(b))
                out[count++] = inside(a) ? crossing(a, b) : crossing(b, a);
            out[count++] = inside(b) ? b : crossing(centre, b);
        }
        rec[1] = U16(count + 2);
        rec[2] = centre;
        for (U32 k = 0; k < count; ++k)
            rec[3 + k] = out[k];
        rec[3 + count] = out[0];
        mXFIndexPtr = rec + 2 + rec[1];
        mXFIndexCount = start + 2 + rec[1];
        return;
    }
    auto inside = [&](U16 w) { return V[w].distance < far; };
    for (U32 k = 0; k < wn; ++k) {
        const U16 a = outline[k], b = outline[(k + 1) % wn];
        const bool ia = inside(a), ib = inside(b);
        if (ia && ib) {
            const U16 sa = crossing(a, centre), sb = crossing(b, centre);
            const U16 tris[6] = {sb, sa, a, b, sb, a};
            for (U16 v : tris)
                out[count++] = v;
        } else if (ib) {
            const U16 sb = crossing(b, centre), xab = crossing(b, a);
            const U16 tris[3] = {b, sb, xab};
            for (U16 v : tris)
                out[count++] = v;
        } else if (ia) {
            const U16 sa = crossing(a, centre), xab = crossing(a, b);
            const U16 tris[3] = {a, xab, sa};
            for (U16 v : tris)
                out[count++] = v;
        }
    }
    if (!count) {
        mXFIndexPtr = rec;
        mXFIndexCount = start;
        return;
    }
    rec[0] = 4;
    rec[1] = U16(count);
    for (U32 k = 0; k < count; ++k)
        rec[2 + k] = out[k];
    mXFIndexPtr = rec + 2 + count;
    mXFIndexCount = start + 2 + count;
}

// ---------------------------------------------------------------------------------------------
// The block's render hooks

bool TerrainBlock::prepRenderImage(SceneState* state, U32 stateKey, U32, bool) {
    if (isLastState(state, stateKey))
        return false;
    setLastState(state, stateKey);
    // A choice of lights never outlives the frame it was made in: its lights may be gone by the
    // next, and a new state may stand at the old one's address.
    mFrameLights.clear();
    mFrameLightsState = nullptr;
    if (state->isTerrainOverridden() || state->isObjectRendered(this)) {
        for (S32 sort : {S32(SceneRenderImage::SortTerrain), S32(SceneRenderImage::SortPrepass)}) {
            auto* image = new SceneRenderImage;
            image->object = this;
            image->sortType = sort;
            state->insertRenderImage(image);
        }
    }
    return false;
}

void TerrainBlock::renderObject(SceneState* state, SceneRenderImage* image) {
    RectI viewport;
    dglGetViewport(&viewport);
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPushMatrix();
    if (state->isTerrainOverridden())
        state->setupBaseProjection();
    else
        state->setupObjectProjection(this);
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPushMatrix();
    dglMultMatrix(&getRenderTransform());
    zuvedScalef(getScale().x, getScale().y, getScale().z);

    // The first pass gives each chunk its light mask, the second draws light triangles for the
    // masked lights, so both must index the same list (chosen by the first pass from whatever the
    // manager last held, no chunk was ever lit). The texture pass chooses; the drawing pass of
    // the same state takes its choice, as nothing that moves a light runs between the two.
    LightManager* lm = gClientSceneGraph ? dynamic_cast<LightManager*>(gClientSceneGraph->getLightManager()) : nullptr;
    const bool prepass = image->sortType == SceneRenderImage::SortPrepass;
    if (!lm) {
        mFrameLights.clear();
    } else if (prepass || mFrameLightsState != state) {
        lm->lkSetupLights(this, state->getCameraPosition(), Point3F(0, 0, 0), state->getVisibleDistance(), 31);
        lm->lkGetBestLights(mFrameLights);
    } else {
        // The set-up's reset, without choosing again.
        lm->lkResetLights();
    }
    mFrameLightsState = prepass ? state : nullptr;
    if (prepass)
        TerrainRender::buildTextures(this, state, TerrainView::fromGL(), mFrameLights);
    else
        TerrainRender::renderBlock(this, state, TerrainView::fromGL(), mFrameLights);
    if (!prepass)
        mFrameLights.clear();
    if (lm)
        lm->lkResetLights();

    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPopMatrix();
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPopMatrix();
    zuvedMatrixMode(GL_MODELVIEW);
    dglSetViewport(viewport);
    dglSetCanonicalState();
}
