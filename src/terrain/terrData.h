// The terrain block: the scene object that puts one terrain file into the world, a 256 by 256 grid
// of squares of `squareSize` units centred on the origin, with holes, blended materials and the
// collision, height and normal queries that everything standing on the ground asks.
#pragma once

#include "collision/convex.h"
#include "gfx/gTexManager.h"
#include "scene/sceneEnvironment.h"
#include "terrain/terrFile.h"

class Blender;
class GBitmap;
class Stream;
class TerrainConvex;

class TerrainBlock : public SceneTerrain {
    typedef SceneTerrain Parent;

public:
    DECLARE_CLASS_RECORD(TerrainBlock)

    // Type-mask bits the block carries besides the terrain bit; bit 28 marks static shadow casters.
    enum : U32 {
        StaticObjectType = 1u << 0,
        StaticRenderedObjectType = 1u << 26,
        ShadowCasterBit = 1u << 28,
    };
    enum DirtyBits : U32 { InitMask = 1u << 0, EmptyMask = 1u << 2 };
    enum { MaxEmptyRunPairs = 100 };
    // One collision query (convexes, polygon list, BSP tree) covers at most this many squares,
    // a whole block's worth; a wider box is refused with a console error and finds nothing, so
    // one call's work stays bounded however far a repeating block reaches.
    enum { MaxQuerySquares = 256 * 256 };
    // Vertex count of the renderer's vertex cache, asked of the GL's vertex buffers.
    enum { VertexCacheSize = 5225 };

    TerrainBlock();
    ~TerrainBlock() override;

    static void initPersistFields();
    static void registerClass();
    static void consoleInit();

    bool onAdd() override;
    void onRemove() override;
    void inspectPostApply() override;
    void onEditorEnable() {}
    void onEditorDisable() {}
    U32 packUpdate(NetConnection* connection, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* connection, BitStream* stream) override;
    void setTransform(const MatrixF& mat) override;

    // Two render images a frame: the first picks textures and levels, the second draws.
    bool prepRenderImage(SceneState* state, U32 stateKey, U32 startZone, bool modifyBaseZoneState) override;
    void renderObject(SceneState* state, SceneRenderImage* image) override;

    // ---- collision ----
    void buildConvex(const Box3F& box, Convex* convex) override;
    bool buildPolyList(AbstractPolyList* list, const Box3F& box, const SphereF& sphere) override;
    bool castRay(const Point3F& start, const Point3F& end, RayInfo* info) override;
    bool collideBox(const Point3F& start, const Point3F& end, RayInfo* info) override;
    BSPNode* buildCollisionBSPTree(Chunker<BSPNode>* chunker, const Box3F& box, const SphereF& sphere) override;
    // The root of the solid under an object-space box, or null.
    BSPNode* buildCollisionBSPTree(Chunker<BSPNode>* chunker, const Box3F& box);
    bool castRayI(const Point3F& start, const Point3F& end, RayInfo* info, bool collideEmpty);
    // Clips a ray to where terrain can be: within its heights, over its own block or (tiled)
    // TiledBlockExtent blocks each way; false when nothing of it is left.
    bool clipRay(const Point3F& start, const Point3F& end, F32& t0, F32& t1);
    // Debug drawing of the last ray: its part from t0 to t1 and a 4-unit tick at t1, in colours
    // that alternate from call to call (black and white, or green and red with `flag`).
    void drawLineTest(F32 t0, F32 t1, bool flag);

    // ---- SceneTerrain ----
    F32 getSquareSize() const override { return F32(squareSize); }
    const GBitmap* getLightMap() const override { return lightMap; }
    U16 getMinHeight() const override;
    U16 getMaxHeight() const override;

    // ---- height and normal queries, block coordinates ----
    bool getHeight(const Point2F& pos, F32* height) override;
    bool getNormal(const Point2F& pos, Point3F* normal, bool normalize = true);
    bool getNormalAndHeight(const Point2F& pos, Point3F* normal, F32* height, bool normalize = true);
    // The material-property index of the strongest material at the sample nearest a world point.
    S32 getTerrainMapIndex(const Point3F& pos);

    // ---- the file ----
    void setFile(const Resource<TerrainFile>& file);
    Resource<TerrainFile> getFile() const { return mFile; }
    TerrainFile* file() const { return mFile.getObject(); }
    bool save(const char* fileName);
    U16* getHeightAddress(U32 x, U32 y) { return &heightMap[terrainIndex(x, y)]; }
    SquareMaterial* getMaterial(U32 x, U32 y) { return &materialMap[x + (y << TerrainBlockShift)]; }
    GridSquare* findSquare(U32 level, S32 x, S32 y) {
        return gridMap[level] + ((x & TerrainBlockMask) >> level) +
               (((y & TerrainBlockMask) >> level) << (TerrainBlockShift - level));
    }
    U8* getMaterialAlphaMap(U32 slot) { return file()->getOrMakeAlphaMap(slot); }
    void getMaterialAlpha(const Point2I& pos, U8 alphas[TerrainMaterialSlots]);
    void setMaterialAlpha(const Point2I& pos, const U8 alphas[TerrainMaterialSlots]);
    S32 getMaterialAlphaIndex(const char* name);
    void setBaseMaterials(S32 count, const char** names);
    void buildMaterialMap();
    void setBaseMaterial(U32, U32, U8) {}
    void refreshMaterialLists() {}

    // ---- holes ----
    void packEmptySquares();
    bool unpackEmptySquares();
    void rebuildEmptyFlags();
    // Whether every run lies inside the block; the first bad one is reported.
    static bool checkEmptyRuns(const Vector<S32>& runs);

    // Fills the light map with sunlight and cast shadows; lightDirection points from the light.
    void relight(const ColorF& lightColor, const ColorF& ambient, const Point3F& lightDirection);

    // ---- editing ----
    void setHeight(const Point2I& pos, F32 height);
    void updateGrid(const Point2I& min, const Point2I& max);
    void updateGridMaterials(const Point2I& min, const Point2I& max);
    void buildGridMap() { file()->buildGridMap(); }
    void buildChunkDeviance(S32 cx, S32 cy) { file()->buildChunkDeviance(cx, cy); }

    // The renderer's texture-cache flush and the material blender set-up; the renderer installs
    // them. Without a renderer nothing is cached and set-up succeeds.
    static void (*smFlushCache)();
    static void (*smFlushCacheRect)(const Point2I& pos, const Point2I& size);
    static bool (*smInitBlender)(TerrainBlock* block);
    void flushCache() {
        if (smFlushCache)
            smFlushCache();
    }
    bool initMMXBlender() { return smInitBlender ? smInitBlender(this) : true; }
    void processTextureEvent(U32 code);
    // Drops the neutral light map and the light-map texture, so that the next draw in blended mode
    // makes them again.
    void dropBlendedLightMaps();
    static void textureEventCallback(U32 code, void* block);
    // Evens out the texels on both sides of the seams at 0 and at the middle, in every mip level
    // but the four smallest, so that a material tiles without a visible line.
    static void tweakTerrainBmp(GBitmap* bmp);

    // ---- fields ----
    Blender* blender = nullptr;
    GBitmap* lightMap = nullptr;
    GBitmap* lightingObject = nullptr;
    TextureHandle lightMapTexture;
    // Set when the heaps could not hold the light maps a draw in blended mode makes: the block is
    // drawn without them until they are dropped (a relight, a change of lighting mode).
    bool lightMapsRefused = false;
    TextureHandle dynLightTexture;
    TextureHandle detailTextureHandle;
    TextureHandle bumpTextureHandle;
    TextureHandle bumpTextureHandleB;
    TextureHandle consoleTextures[TerrainMaterialSlots];
    StringTableEntry* materialFileName = nullptr;
    U8* baseMaterialMap = nullptr;
    SquareMaterial* materialMap = nullptr;
    U16* heightMap = nullptr;
    U16* flagMap = nullptr;
    StringTableEntry detailTextureName = nullptr;
    StringTableEntry bumpTextureName = nullptr;
    F32 bumpScale = 1.0f;
    F32 bumpOffset = 0.01f;
    S32 zeroBumpScale = 8;
    // Two to the zero-bump scale, the distance divisor within which bumps fade; the scale is taken
    // within what a 32-bit shift holds, whatever the field was given.
    F32 zeroBumpDivisor() const { return F32(1u << (zeroBumpScale < 0 ? 0 : zeroBumpScale > 30 ? 30 : zeroBumpScale)); }
    StringTableEntry terrainFileName = nullptr;
    Vector<S32> emptySquareRuns;
    U32 textureCallbackKey = 0;
    S32 materialPropertyIndex[TerrainMaterialSlots];
    S32 vertexBuffer = -1;
    bool tile = true;
    GridSquare* gridMap[TerrainLevels] = {};
    ChunkRecord* chunkMap = nullptr;
    U32 crc = 0;
    S32 squareSize = 8;
    // The renderer and the lighting multiply grid coordinates (up to 256 per block) by the square
    // size in 32 bits; at 2^16 a block is 2^24 units wide, which those products and an F32 hold
    // exactly.
    static constexpr S32 MaxSquareSize = 1 << 16;
    // Tiled copies reach this many blocks each way from the origin (2^20 squares): beyond, an F32
    // keeps less than 1/16 of a square of a point's place in its square.
    static constexpr S32 TiledBlockExtent = 4096;
    Chunker<BSPNode>* bspAllocator = nullptr;
    U32 queryLowHeight = 0;
    U32 queryHighHeight = 0;

    // Ray state, kept for the debug drawing.
    bool calcInterceptX = false;
    bool calcInterceptY = false;
    Point3F lineStart;
    Point3F lineEnd;
    S32 lineCount = 0;

private:
    // The surface under a point; over a hole only when throughHoles is set.
    bool surfaceAt(const Point2F& pos, Point3F* normal, F32* height, bool normalize, bool throughHoles);
    bool castRayBlock(const Point3F& start, const Point3F& end, const Point2I& blockOrigin, U32 level, F32 invDeltaX,
                      F32 invDeltaY, F32 tIn, F32 tOut, RayInfo* info, bool collideEmpty);
    BSPNode* buildSquareTree(S32 y, S32 x);
    BSPNode* buildXTree(S32 y, S32 xStart, S32 xEnd);
    BSPNode* newNode();
    // The object-space square range and height band of a box; false when nothing can be touched.
    void setHeightBand(const Box3F& box);
    bool squarePasses(S32 x, S32 y) const;
    bool buildPolyStrip(AbstractPolyList* list, S32 x0, S32 x1, S32 y0, S32 y1);
    void lookUpMaterialProperties();

    Resource<TerrainFile> mFile;
    // The lights the texture pass chose for the state it drew, kept for that state's drawing pass:
    // both passes index the same list, and the choice is made once a frame.
    LightInfoList mFrameLights;
    SceneState* mFrameLightsState = nullptr;
    // Keys of texture-event registrations start at 0, so the key alone cannot say.
    bool mTextureCallbackRegistered = false;
};

// Every terrain convex, its garbage collected at the start of each convex build.
extern Convex sTerrainConvexList;

class TerrainConvex : public Convex {
public:
    TerrainConvex();
    TerrainConvex(const TerrainConvex& other);

    Box3F getBoundingBox() const override { return box; }
    Box3F getBoundingBox(const MatrixF&, const Point3F&) const override { return box; }
    Point3F support(const Point3F& v) const override;
    void getFeatures(const MatrixF& mat, const Point3F& n, ConvexFeature* cf) override;
    void getPolyList(AbstractPolyList* list) override;

    // The corners this convex holds, in order; the faces as plane number and three corners.
    U32 cornerCount() const;
    const U8* corners() const;

    TerrainConvex* pair = nullptr;
    bool halfA = true;
    bool split45 = false;
    S32 squareId = 0;
    S32 material = 0;
    Point3F point[4];
    Point3F normal[2];
    Box3F box;
};

F32 custom_dot(const Point4F& plane, const Point3F& p);
// The number of halvings that bring n to 0.
S32 getPower(S32 n);

// Registers the ".ter" extension with the resource manager.
void registerTerrainResources();
