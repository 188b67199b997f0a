// The renderer's stages live in src/terrain/render: the frame and quadtree walk (terrRenderFrame),
// dynamic lights, the texture cache, the draw passes, chunk tessellation and the block's render
// hooks; terrRenderInternal.h holds what they share. The block it draws is in terrData.h.
//
// The terrain renderer: a static two-pass drawer. The first pass walks the block's square quadtree,
// culls, picks the cached blended textures and emits 4 x 4 chunks with a subdivision level and a
// morph factor; the second pass draws what the first emitted. Everything a frame builds comes from
// the frame allocator and lives from the start of the first pass to the end of the second.
#pragma once

#include "core/tVector.h"

#include "gfx/gTexManager.h"
#include "math/mMatrix.h"
#include "math/mPlane.h"
#include "math/mPoint.h"
#include "math/mRect.h"
#include "platform/types.h"
#include "scene/lightInfo.h"
#include <vector>

class GBitmap;
class SceneState;
class TerrainBlock;
struct GridSquare;
struct EmitChunk;

// A terrain vertex; the first eight fields are the vertex-cache layout.
struct EdgePoint {
    F32 x, y, z;
    U32 color;
    F32 texS;
    F32 distance;
    F32 fogS, fogT;
    U32 pointIndex;
    U32 xfIndex;
};

struct EdgeBase {
    EdgePoint* p1;
    EdgePoint* p2;
};

// An edge of a square above chunk size; split once and shared by both squares beside it.
struct EdgeParent : EdgeBase {
    EdgePoint* mp;
    EdgeBase* e1;
    EdgeBase* e2;
};

// A vertex of the vertex-cache layout.
struct ChunkCornerPoint {
    F32 x, y, z;
    U32 color;
    F32 texS;
    F32 distance;
    F32 fogS, fogT;
};

// The edge of a chunk, with the inner points that join the chunks on both sides without cracks.
struct ChunkEdge : EdgeBase {
    U32 xfIndex;
    U32 pointIndex;
    U32 pointCount;
    ChunkCornerPoint pt[3];
    EmitChunk* c1; // the chunk whose right or bottom edge this is
    EmitChunk* c2; // the chunk whose top or left edge this is
};

struct SquareStackNode {
    U32 clipFlags;
    U32 lightMask;
    Point2I pos;
    U32 level;
    bool texAllocated;
    EdgeBase* top;
    EdgeBase* right;
    EdgeBase* bottom;
    EdgeBase* left;
};

struct AllocatedTexture;

struct EmitChunk {
    ChunkEdge* top;
    ChunkEdge* right;
    ChunkEdge* bottom;
    ChunkEdge* left;
    S32 subDivLevel;
    F32 growFactor;
    S32 x, y;
    S32 gridX, gridY;
    U32 emptyFlags;
    bool farClip;
    U32 lightMask;
    EmitChunk* next;
    bool renderDetails;
    bool renderBumps;
    AllocatedTexture* texture;
};

// One cached blended terrain texture.
struct AllocatedTexture {
    U32 level = 0;
    S32 x = 0, y = 0;
    F32 distance = 0;
    EmitChunk* list = nullptr;
    TextureHandle handle;
    AllocatedTexture* next = nullptr;
    AllocatedTexture* prev = nullptr;
    AllocatedTexture* nextLink = nullptr;
    U32 sizeExponent = 0;

    void unlink() {
        if (prev)
            prev->next = next;
        if (next)
            next->prev = prev;
        next = prev = nullptr;
    }
    void linkAfter(AllocatedTexture* t) {
        prev = t;
        next = t->next;
        t->next->prev = this;
        t->next = this;
    }
};

// One light in block space.
struct TerrLightInfo {
    Point3F pos;
    F32 radius;
    F32 radiusSquared;
    F32 r, g, b;
    F32 distSquared;
};

// One terrain triangle lit by one light.
struct LightTriangle {
    ColorF color;
    Point2F uv1;
    Point3F p1;
    Point2F uv2;
    Point3F p2;
    Point2F uv3;
    Point3F p3;
    LightTriangle* next;
    U32 lit;
    AllocatedTexture* texture;
};

// ---- the console render path ----

// One of the 257 x 257 shared vertices: position, and the alphas of materials 0-3 as colour.
struct TerrainVertex {
    F32 x, y, z;
    U8 r, g, b, a;
};
static_assert(sizeof(TerrainVertex) == 16, "a terrain vertex is 16 bytes");

struct TerrainRenderHeader {
    S32 x, y;
    S32 level;
    F32 distance;
    U32 lightMask;
    bool farClip, renderDetails, renderBumps;
};

struct TerrainLODHeader {
    S32 x, y;
    S32 level;
    F32 growFactor;
};

struct SquareStackNode2 {
    U32 clipFlags;
    U32 lightMask;
    Point2I pos;
    U32 level;
    U8 unused;
};

// What the frame set-up reads of the GL state: the camera-to-block matrix, the frustum and the
// world-to-screen scale. renderObject takes it from the GL; tests hand it in directly.
struct TerrainView {
    MatrixF cameraToObject;
    F64 frustum[6]; // left, right, bottom, top, near, far
    F32 worldToScreen;
    static TerrainView fromGL();
};

class TerrainRender {
public:
    enum { MaxTerrainLights = 64, TextureSlots = 5456, StackSize = 32 };

    static TerrainBlock* mCurrentBlock;
    static SceneState* mSceneState;
    static S32 mSquareSize;
    static MatrixF mCameraToObject;
    static Point3F mCamPos;
    static ColorF mFogColor;
    static PlaneF mClipPlane[8];
    static U32 mNumClipPlanes;
    static F32 mScreenError;
    static F32 mPixelError;
    static F32 mWorldToScreen;
    static F32 mFarDistance;
    static S32 mTextureMinSquareSize;
    static bool mEnableTerrainDetails;
    static bool mEnableTerrainEmbossBumps;
    static bool mEnableTerrainDynLights;
    static F32 mScreenSize;
    static U32 mFrameIndex;
    static Point2F mBlockPos;
    static Point2I mBlockOffset;
    static Point2I mTerrainOffset;
    static bool mRenderingCommander;
    static AllocatedTexture* mCurrentTexture;
    static U32 mWaterMark;
    // Squares the last frame left out because frame memory ran short.
    static U32 mSquaresLeftOut;
    static F32 mZeroDetailDistance;
    static F32 mZeroBumpDistance;

    static TerrLightInfo mTerrainLights[MaxTerrainLights];
    static U32 mDynamicLightCount;

    static AllocatedTexture mTextureFrameListHead, mTextureFrameListTail;
    static AllocatedTexture mTextureFreeListHead, mTextureFreeListTail;
    static AllocatedTexture mTextureFreeBigListHead, mTextureFreeBigListTail;
    static AllocatedTexture* mTextureGrid[TextureSlots];
    static AllocatedTexture** mTextureGridPtr[5];
    static std::vector<TextureHandle> mTextureFreeList;
    static S32 mTextureSlopSize;
    static GBitmap* mBlendBitmap;
    static S32 mDynamicTextureCount;
    static S32 mStaticTextureCount;
    static bool mTextureFreeListPrimed;
    static U32 mFreeListPrimeCount;
    static bool mLastBlendedLighting;

    static void init();
    static void shutdown();
    // Links the list ends and clears the slots; part of init, usable alone.
    static void initTextureCache();

    static void buildTextures(TerrainBlock* block, SceneState* state);
    static void buildTextures(TerrainBlock* block, SceneState* state, const TerrainView& view,
                              const LightInfoList& lights);
    static void renderBlock(TerrainBlock* block, SceneState* state);
    static void renderBlock(TerrainBlock* block, SceneState* state, const TerrainView& view,
                            const LightInfoList& lights);

    // Steps shared by both passes.
    static void setupFrame(TerrainBlock* block, SceneState* state, const TerrainView& view,
                           const LightInfoList& lights);
    // The view planes in block space from the view's frustum; `flip` negates them.
    static void buildClippingPlanes(const TerrainView& view, bool flip);
    // The tile range the frame walks: [lo, hi) in both axes.
    static void getTileRange(Point2I& lo, Point2I& hi);

    static int TestSquareVisibility(Point3F& min, Point3F& max, int mask, F32 expand);
    static F32 getSquareDistance(const Point3F& min, const Point3F& max, F32* zDiff);
    static void processCurrentBlock(SceneState* state, EdgeParent* top, EdgeParent* right, EdgeParent* bottom,
                                    EdgeParent* left);
    static EmitChunk* emitTerrChunk(SquareStackNode* n, F32 distance, U32 lightMask, bool farClip, bool renderDetails,
                                    bool renderBumps);
    // The subdivision level and morph factor of a chunk at distance d with those deviances.
    static void chooseLevel(const U16 deviance[3], F32 d, S32& level, F32& growFactor);
    static void allocRenderEdges(U32 count, EdgeBase** out, bool chunkEdges);
    static EdgePoint* allocInitialPoint(const Point3F& pos);
    static EdgePoint* allocPoint(const Point2I& pos);
    static void subdivideEdge(EdgeParent* edge, const Point2I& mid, bool chunkEdges);

    // ---- dynamic lights ----
    static void buildLightArray(const LightInfoList& lights);
    static U32 TestSquareLights(GridSquare* sq, int level, const Point2I& pos, U32 mask);
    static void buildLightTri(LightTriangle* tri, const TerrLightInfo* light);
    static U16 convertColor(ColorF c);

    // ---- texture cache ----
    static AllocatedTexture** slotOf(S32 x, S32 y, U32 level);
    static void allocTerrTexture(const Point2I& pos, U32 level, U32 sizeExponent, bool, F32 distance);
    static void freeTerrTexture(AllocatedTexture* t);
    static void buildBlendMap(AllocatedTexture* t);
    // The light map's texel with its fields moved into the texture's order (bits 15-11 to 4-0,
    // 10-6 to 9-5, 5-1 to 14-10, 0 to 15).
    static U16 lightMapTexel(U16 p);
    // In blended lighting the block gets its neutral light map and its light map as a texture.
    static void prepareBlendedLightMap(TerrainBlock* block);
    static void trimTextureCache();
    static void primeTexturePool();
    static TextureHandle newBlendTexture();
    static void flushCache();
    static void flushCacheRect(const RectI& r);
    // ---- chunk tessellation ----
    enum { VertexCacheSize = 5225, IndexBufferSize = 16384, BatchPointLimit = 100 };
    static ChunkCornerPoint* mXFVertices;
    static U16* mXFIndexBuffer;
    static U32 mXFPointCount;
    static U32 mXFIndexCount;
    static U16* mXFIndexPtr;
    static U32 mXFIndex;
    static LightTriangle* mCurrLightTris;

    // Takes the vertex cache and primitive stream from frame memory and starts batch numbering.
    static void allocVertexCache();
    static void startBatch();
    static U32 emitCornerPoint(EdgePoint* p);
    static void addEdge(ChunkEdge* edge);
    static U32 constructPoint(int x, int y);
    static void fixEdge(ChunkEdge* edge, int x, int y, int dx, int dy);
    static void renderChunkOutline(EmitChunk* chunk);
    static void renderChunkCommander(EmitChunk* chunk);
    static void clip(U32 start);

    // ---- drawing ----
    static Point4F mTexGenS, mTexGenT;
    static Point4F mBumpTexGenS, mBumpTexGenT;
    static Point4F mDetailTexGenS, mDetailTexGenT;
    static Point2F mBumpTextureOffset;
    static U8* mBumpColors;
    // Writes every cached vertex's texture coordinates from two planes.
    static void doTexGens(const Point4F& s, const Point4F& t);
    // One indexed draw per record of the current batch.
    static void renderXFCache();
    static void renderGLBumps(const Point2F& offset, U32 fogTexture);
    // The emboss shift of the bump texture from the sun's direction.
    static void computeEmbossOffset(TerrainBlock* block);
    static void drawBatch(AllocatedTexture* head, bool details, bool bumps, U32 fogName, bool lightMapUnit);
    static void renderLightTriangles(bool blended);
    static U32 clipPoint(const ChunkCornerPoint* p, const ChunkCornerPoint* q, F32 distance);

    // ---- the console render path: one shared vertex array, heights moved in place, a display
    // list per step exponent; nothing in the game calls it ----
    enum { KioVertexSide = 257, KioCacheSize = 10000, KioRegionLevel = 4 };
    static TerrainVertex* mTerrainVertex;
    static U8 mSubDivideGrid[4096];
    static std::vector<TerrainRenderHeader> mRenderHeader;
    static U32 mRenderHeaderCount;
    static std::vector<TerrainLODHeader> mLODHeader;
    static U32 mLODHeaderCount;
    static U32 mGlListCache[8];
    static U32 mDetailColorCache[KioCacheSize];
    static U32 mDetailColorCacheIndex;
    static Point2F mFogCoordCache[KioCacheSize];
    static U32 mFogCoordCacheIndex;
    static U32 mZeroColor[256 * 4];
    static U32 mLightingTE, mFogTE, mDetailTE;
    static S32 mTranslateX, mTranslateY;
    static bool mMatrixPushed;
    // Per region of 16 x 16 squares, the height error of drawing it with step 2^(j + 1).
    static U16 mRegionDeviance[256][4];

    static void init(TerrainBlock* block);
    static void destroy();
    static void renderBlockKio(TerrainBlock* block, SceneState* state, const TerrainView& view,
                               const LightInfoList& lights);
    static void buildLightmap();
    static void initMaterials();
    static void renderOneBlock(S32 tileX, S32 tileY);
    static void processTerrChunk(SquareStackNode2* node, F32 distance, U32 lightMask, bool farClip, bool renderDetails,
                                 bool renderBumps);
    static U8 getSubDivideLevel(S32 x, S32 y) { return mSubDivideGrid[((y >> 2) & 63) * 64 + ((x >> 2) & 63)]; }
    static U32 getStepSize(S32 x, S32 y, U32) { return 1u << getSubDivideLevel(x, y); }
    static U32 getStepSize(U8 e, U32) { return 1u << e; }
    static void interpolateSquare(S32 x, S32 y, S32 size, S32 step, F32 grow);
    static void renderTerrChunk(const TerrainRenderHeader* h);
    static void buildList(U32 list, U32 fog, S32 size, S32 step);
    static F32 getZ(const PlaneF& p, F32 x, F32 y) { return -(p.x * x + p.y * y + p.d) / p.z; }
    static void flushSquare(const Point2I& pos, U32 size);
    // Helpers of the console path kept for level-of-detail changes region by region; the frame
    // above does its changes through interpolateSquare alone.
    static void updateTerrLOD(const TerrainLODHeader* h);
    static void connectTerrLOD(const TerrainLODHeader* h);
    static void interpolateEdgeX(S32 x, S32 y, S32 size, S32 step, F32 grow);
    static void interpolateEdgeY(S32 x, S32 y, S32 size, S32 step, F32 grow);
    static void drawHorizStrip(S32 row, S32 n, S32, U32* vertexIndex, U32* textureIndex);
    static void drawVertStrip(S32 column, S32 n, S32, U32* vertexIndex, U32* textureIndex);
    // Texture planes giving the fog coordinates (s from the distance along the view direction, t
    // from the height) of block-space points, or of points given from the box's low corner.
    static void buildFogTexgen(const Box3F& box, Point4F& s, Point4F& t);
    static void buildFogTexgen(Point4F& s, Point4F& t);

    static bool listEmpty(const AllocatedTexture& head, const AllocatedTexture& tail) { return head.next == &tail; }
    static U32 listLength(const AllocatedTexture& head, const AllocatedTexture& tail);

private:
    static F32 projectRadius(F32 dist, F32 radius) { return mWorldToScreen * radius / dist; }
    static void fillPoint(EdgePoint* p);
};
