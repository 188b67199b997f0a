// Meshes of a shape: the drawable geometry of one object at one detail level, assembled from the
// shape's data block (W = 32-bit part, H = 16-bit part, B = byte part).
//
// Standard record (after the U32 mesh type the loader reads):
//   W,H,B guard | W frameCount | W matFrameCount | W parentMesh | W 6 bounds | W 3 center
//   W radius (integer) | W V | W 3V positions* | W T | W 2T uvs* | W 3V normals*
//   B V encoded normals* (version >= 22, passed over) | W P | H 2P (first, count) | W P materials
//   W I | H I indices | W M | H M merge targets | W frameVertexCount | W flags | W,H,B guard
//   (* only when parentMesh < 0; a child shares the arrays of slot parentMesh)
// Skinned record: standard record, then W N | W 3N positions* | W 3N normals* | B N* (>= 22)
//   W K | W 16K transforms* | W R | W R vertex indices* | W R bone indices* | W R weights*
//   W B | W B node indices* | W,H,B guard
// Sorted record: standard record, then W C | W 8C clusters | W F | W F | W G | W G | W H | W H
//   W U | W U | W writeDepth | W,H,B guard
// Decal record: [< 20] guard and 15 words | W P | H 2P | W P | W I | H I | [< 20] 3 words, guard
//   W S | W S start primitives | [>= 19] W 4S S planes, W 4S T planes | W material | guard
#pragma once

#include "math/mBox.h"
#include "math/mMatrix.h"
#include "math/mPoint.h"
#include "platform/types.h"

#include <vector>

class AbstractPolyList;
class ConvexFeature;
struct RayInfo;
class TSShape;
class TSShapeAlloc;
class TSMaterialList;
struct TSMeshInstance;

// A non-owning view of an array in the shape block (or in another mesh).
template <class T> class ToolVector {
public:
    T* addr = nullptr;
    U32 count = 0;

    void set(T* a, U32 n) {
        addr = a;
        count = n;
    }
    U32 size() const { return count; }
    bool empty() const { return count == 0; }
    T* address() const { return addr; }
    T& operator[](U32 i) const { return addr[i]; }
    T* begin() const { return addr; }
    T* end() const { return addr + count; }
};

// A float truncated to an integer as the file formats store it; values beyond the range of S32
// (and NaN, as 0) are held at its ends.
inline S32 truncToS32(F32 f) {
    if (!(f == f))
        return 0;
    if (f >= 2147483647.0f)
        return 0x7fffffff;
    if (f <= -2147483648.0f)
        return S32(-0x7fffffff - 1);
    return S32(f);
}

struct TSVert {
    Point3F position;
    Point3F normal;
    F32 skinWeights[2] = {0.0f, 0.0f};
};
static_assert(sizeof(TSVert) == 32, "one vertex per cache block");

struct TSDrawPrimitive {
    enum : U32 {
        Triangles = 0x00000000,
        Strip = 0x40000000,
        Fan = 0x80000000,
        TypeMask = 0xC0000000,
        Indexed = 0x20000000,
        NoMaterial = 0x10000000,
        MaterialMask = 0x0FFFFFFF,
    };
    U16 firstIndex = 0;
    U16 indexCount = 0;
    U32 materialAndType = 0;
};
static_assert(sizeof(TSDrawPrimitive) == 8, "two words per primitive");

// Display lists of one mesh: entry m + 1 draws the primitives of material m (0 while unrecorded).
struct TSDisplayListHeader {
    std::vector<U32> lists;
    U32 extraList = 0;
    bool colorArrayRecorded = false;

    // Releases every recorded list, then makes room for materialCount materials.
    void reset(U32 materialCount);
    void release();
};

// Per-vertex colour of baked lighting.
struct TSVertexColor {
    U8 r, g, b, a;
};
typedef std::vector<TSVertexColor> TSMeshLightInstance;

// What one shape instance keeps for one mesh slot.
struct TSMeshInstance {
    class TSMesh* mesh = nullptr;
    TSMeshLightInstance* vertexColors = nullptr;
    TSDisplayListHeader displayLists;
    TSMaterialList* materialList = nullptr;
    S32 frame = 0, matFrame = 0;
    std::vector<TSVert> skinVerts;
    U32 skinVertCount = 0;
    U32 skinHalf = 0;
    S32 singleMaterial = -1;
    bool perMaterialState = false;
    bool useMeshLists = false;
    bool listsColorArray = false;

    TSMeshInstance() = default;
    explicit TSMeshInstance(TSMesh* m) : mesh(m) {}
    TSMeshInstance(const TSMeshInstance&) = delete;
    TSMeshInstance& operator=(const TSMeshInstance&) = delete;
    TSMeshInstance(TSMeshInstance&& o) noexcept;
    ~TSMeshInstance();
};

// Billboard orientation of the current modelview matrix (full, or about its Z axis).
void forceFaceCamera();
void forceFaceCameraZAxis();

class TSMesh {
public:
    enum : U32 {
        StandardMeshType = 0,
        SkinMeshType = 1,
        DecalMeshType = 2,
        SortedMeshType = 3,
        NullMeshType = 4,
        TypeMask = 7,
        Billboard = 0x80000000,
        BillboardZAxis = 0x20000000,
        UseEncodedNormals = 0x10000000,
    };

    struct UVList {
        U32 set = 0;
        ToolVector<Point2F> uvs;
    };

    TSShape* shape = nullptr;
    std::vector<U8> usedMaterialBytes;
    U32 usedMaterialBits = 0;
    U32 typeAndFlags = 0;
    Box3F bounds;
    Point3F center;
    F32 radius = 0.0f;
    S32 parentMesh = -1;
    S32 frameCount = 0;
    S32 matFrameCount = 0;
    S32 frameVertexCount = 0;
    ToolVector<TSVert> vertices;
    ToolVector<TSDrawPrimitive> primitives;
    ToolVector<U8> encodedNormals;
    ToolVector<S16> indices;
    ToolVector<U16> mergeTargets;
    std::vector<UVList> uvSets;
    std::vector<Point3F> hullPlaneNormals;
    std::vector<F32> hullPlaneConstants;
    std::vector<U32> hullPlaneMaterials;
    S32 hullPlanesPerFrame = 0;
    S32 mergeSlot = 0;

    static bool smUseTriangles;
    static bool smUseOneStrip;
    static bool smUseEncodedNormals;
    static S32 smMinStripSize;
    static F32 overrideFadeVal;
    static S32 vertexCount;
    // Merge save areas of the detail level being drawn.
    static std::vector<Point3F> smSaveVerts;
    static std::vector<Point3F> smSaveNorms;
    static std::vector<Point2F> smSaveTVerts;
    // The mesh's own display lists, shared by instances drawing it at frame 0.
    TSDisplayListHeader displayLists;
    // Vertex records drawn (a skinned instance's output); null draws `vertices`.
    TSVert* renderVerts = nullptr;
    U32 renderVertCount = 0;
    // Merging in progress: saveMergeVerts morphed the shared positions and texture coordinates,
    // and the records whose normals saveMergeNormals morphed; the restores put back only these.
    bool mergedVerts = false;
    TSVert* mergedNormals = nullptr;
    // 256 fixed unit vectors; an encoded normal is an index into them.
    static const Point3F* getNormalTable();

    // Per mesh slot of the shape being loaded: the arrays later meshes may share, with their
    // lengths so that a child never reads past its parent.
    struct SlotData {
        const TSVert* verts = nullptr;
        U32 vertCount = 0;
        const Point2F* tverts = nullptr;
        U32 tvertCount = 0;
        bool dataCopied = false;
        bool recorded = false;
        // Skinned meshes.
        const TSVert* initialVerts = nullptr;
        U32 initialVertCount = 0;
        const S32* arrays[5] = {};
        U32 arrayCounts[5] = {};
    };
    static std::vector<SlotData> smSlots;
    // Slot being assembled (a parent must come before it).
    static S32 smCurrentSlot;

    TSMesh() { bounds = Box3F(); }
    virtual ~TSMesh();
    TSMesh(const TSMesh&) = delete;
    TSMesh& operator=(const TSMesh&) = delete;

    // Creates and assembles the mesh of one slot; null for an empty slot (type 4 or above) and
    // on damaged data (the allocator is then marked failed).
    static TSMesh* assembleMesh(U32 meshType, bool skip);
    virtual void assemble(bool skip);
    virtual void disassemble() const;
    virtual void init();
    virtual S32 getNumPolys() const;
    virtual void computeBounds(const MatrixF& mat, Box3F& out, S32 frame, Point3F* center, F32* radius) const;
    void computeBounds();
    static void computeBounds(const TSVert* verts, S32 count, const MatrixF& mat, Box3F& out, Point3F* center,
                              F32* radius);

    // Drawing (tsMeshRender.cpp).
    virtual void render(TSMeshInstance& inst, S32 frame, S32 matFrame, bool buildListsOnly);
    static void setMaterialFlags(S32 word, TSMaterialList* list);
    static void setMaterialTexture(S32 word, TSMaterialList* list);
    static void setVertexColor(bool selfIlluminated);
    static void enableLighting();
    static void disableLighting();
    static void setFade(F32 v);
    static void clearFade();
    static void setOverrideFade(F32 v) { overrideFadeVal = v; }
    static F32 getOverrideFade() { return overrideFadeVal; }
    void saveMergeVerts();
    void restoreMergeVerts();
    void saveMergeNormals();
    void restoreMergeNormals();
    TSVert* drawVerts() const { return renderVerts ? renderVerts : vertices.address(); }
    // The silhouette of frame `frame` in a dim x dim one-bit mask (tsShadow.cpp): x and y of a
    // vertex are rows 0 and 2 of toShadow applied to it, truncated and held inside the mask.
    virtual void renderShadow(TSMeshInstance& inst, S32 frame, const MatrixF& toShadow, S32 dim, U32* bits,
                              TSMaterialList* ml);

    // Queries (tsMeshQuery.cpp), in mesh space unless a transform is given.
    virtual bool buildPolyList(TSMeshInstance& inst, S32 frame, AbstractPolyList* list, U32& surfaceKey);
    virtual void getFeatures(S32 frame, const MatrixF& mat, const Point3F& n, ConvexFeature* cf, U32& surfaceKey);
    virtual void support(S32 frame, const Point3F& v, F32* currentMaxDot, Point3F* cp);
    virtual bool castRay(S32 frame, const Point3F& start, const Point3F& end, RayInfo* info);
    virtual bool buildConvexHull();
    bool addToHull(U32 a, U32 b, U32 c);
    // Every triangle of the primitives (strips unwound); degenerate strip triangles are skipped
    // when skipDegenerate. fn(a, b, c, materialAndType).
    template <class Fn> void forEachTriangle(bool skipDegenerate, Fn fn) const {
        for (const TSDrawPrimitive& p : primitives) {
            const U32 first = p.firstIndex, n = p.indexCount;
            if (first + n > indices.size())
                continue;
            const S16* idx = &indices[first];
            if (!(p.materialAndType & TSDrawPrimitive::TypeMask)) {
                for (U32 k = 0; k + 2 < n; k += 3)
                    fn(U16(idx[k]), U16(idx[k + 1]), U16(idx[k + 2]), p.materialAndType);
                continue;
            }
            for (U32 k = 0; k + 2 < n; ++k) {
                const U16 a = U16(idx[(k & 1) ? k + 1 : k]), b = U16(idx[(k & 1) ? k : k + 1]), c = U16(idx[k + 2]);
                if (skipDegenerate && (a == b || b == c || a == c))
                    continue;
                fn(a, b, c, p.materialAndType);
            }
        }
    }

    U32 getMeshType() const { return typeAndFlags & TypeMask; }
    void setFlags(U32 f) { typeAndFlags |= f; }
    U32 getFlags(U32 mask = 0xFFFFFFFF) const { return typeAndFlags & mask; }
    bool hasMaterial(S32 m) const {
        return m >= 0 && U32(m) < usedMaterialBits && (usedMaterialBytes[m >> 3] & (1u << (m & 7)));
    }
    bool getUVs(U32 set, ToolVector<Point2F>& out) const;
    bool setUVs(U32 set, ToolVector<Point2F> uvs);
    static U8 encodeNormal(const Point3F& n);
    static S32 getVertexCount() { return vertexCount; }

    // Load-time primitive converters. With null outputs they only count. False when the output
    // cannot be addressed with 16-bit first indices.
    typedef bool (*Converter)(const S16* pairs, const S32* mats, const S16* indices, S32 numPrims, S32& outPrims,
                              S32& outIndices, TSDrawPrimitive* outPrimData, S16* outIndexData);
    static bool convertToTris(const S16* pairs, const S32* mats, const S16* indices, S32 numPrims, S32& outPrims,
                              S32& outIndices, TSDrawPrimitive* outPrimData, S16* outIndexData);
    static bool convertToSingleStrip(const S16* pairs, const S32* mats, const S16* indices, S32 numPrims, S32& outPrims,
                                     S32& outIndices, TSDrawPrimitive* outPrimData, S16* outIndexData);
    static bool leaveAsMultipleStrips(const S16* pairs, const S32* mats, const S16* indices, S32 numPrims,
                                      S32& outPrims, S32& outIndices, TSDrawPrimitive* outPrimData, S16* outIndexData);
    static Converter selectConverter();
    // Records the arrays of an assembled slot for later children.
    static void recordSlot(S32 slot, const TSMesh* mesh, bool skip);
    static void resetSlots(S32 count);
    static void unwindStrip(const S16* indices, S32 count, std::vector<S16>& out);

    // Shared-array rules for an array of n words of the mesh's parent (or of the part).
    static const S32* getSharedData32(S32 parent, S32 words, const S32* parentData, U32 parentWords, bool skip);
    static const S32* copySharedData32(S32 parent, S32 words, const S32* parentData, U32 parentWords, bool skip);

    // Writes the record (without the type word) into the writer's buffers.
    void disassembleStandard() const;
    // Primitive count, primitives and indices, as both the standard and the decal record hold them.
    void disassemblePrimitives() const;

protected:
    // Reads the common part; the sorted mesh reads it with both converter switches off.
    void assembleStandard(bool skip, bool allowConversion);
    static TSVert* vertexRoom(const S32* positions, const S32* normals, S32 count, bool skip);
    // Skipped meshes keep their vertex records here until the load ends, for children to copy.
    static std::vector<std::vector<TSVert>> smScratch;
    friend class TSShape;
};

class TSSkinMesh : public TSMesh {
public:
    ToolVector<TSVert> initialVerts;
    ToolVector<MatrixF> initialTransforms;
    ToolVector<S32> vertexIndex;
    ToolVector<S32> boneIndex;
    ToolVector<F32> weight;
    ToolVector<S32> nodeIndex;

    // Vertices bound to the same bones, skinned together (at most 127 a run).
    struct BoneEntry {
        S32 vertexCount, firstBone, boneCount;
    };
    std::vector<BoneEntry> boneEntries;
    std::vector<S32> boneList;
    // Weights of the vertices with three or more bones, in run order.
    std::vector<F32> multiWeights;
    // Vertices in run order, and the first two weights of each (the others are in multiWeights).
    std::vector<S32> vertexOrder;
    std::vector<F32> pairWeights;
    // A mesh whose bones name nodes the shape lacks draws nothing.
    bool badSkin = false;
    static const S32 smMaxRun = 127;

    TSSkinMesh() { typeAndFlags = SkinMeshType; }
    void init() override;
    void updateSkin(TSMeshInstance& inst);
    bool buildPolyList(TSMeshInstance& inst, S32 frame, AbstractPolyList* list, U32& surfaceKey) override;
    bool castRay(S32, const Point3F&, const Point3F&, RayInfo*) override { return false; }
    bool buildConvexHull() override { return false; }
    void assemble(bool skip) override;
    void disassemble() const override;
    void computeBounds(const MatrixF& mat, Box3F& out, S32 frame, Point3F* center, F32* radius) const override;
    void render(TSMeshInstance& inst, S32 frame, S32 matFrame, bool buildListsOnly) override;
    void renderShadow(TSMeshInstance& inst, S32 frame, const MatrixF& toShadow, S32 dim, U32* bits,
                      TSMaterialList* ml) override;
    // Morphs the merged vertices' skinned positions in the output just skinned (tsMeshRender.cpp).
    void mergeSkinnedVerts();
};

class TSSortedMesh : public TSMesh {
public:
    struct Cluster {
        S32 firstPrimitive;
        S32 endPrimitive;
        Point3F normal;
        F32 constant;
        S32 frontCluster;
        S32 backCluster;
    };
    ToolVector<Cluster> clusters;
    ToolVector<S32> frameFirstCluster;
    ToolVector<S32> frameFirstVertex;
    ToolVector<S32> frameVertexSpan;
    ToolVector<S32> matFrameFirstUV;
    bool writeDepth = false;

    TSSortedMesh() { typeAndFlags = SortedMeshType; }
    void assemble(bool skip) override;
    void disassemble() const override;
    void render(TSMeshInstance& inst, S32 frame, S32 matFrame, bool buildListsOnly) override;
    bool castRay(S32, const Point3F&, const Point3F&, RayInfo*) override { return false; }
    bool buildConvexHull() override { return false; }
    S32 getNumPolys() const override;

private:
    bool indicesWithin(const TSDrawPrimitive& prim, S32 span) const;
};

// Decal meshes are loaded and written back; their own draw and material set-up draw nothing, and
// the decal pass only leaves the state it may have touched as the next draw expects it.
class TSDecalMesh : public TSMesh {
public:
    ToolVector<S32> startPrimitive;
    ToolVector<Point4F> texgenS;
    ToolVector<Point4F> texgenT;
    S32 materialIndex = 0;
    // The mesh the decal lies on (not owned), set when an instance of the shape is built.
    TSMesh* targetMesh = nullptr;

    TSDecalMesh() { typeAndFlags = DecalMeshType; }
    void renderDecal(S32 /*frame*/, S32 /*decalFrame*/, TSMaterialList*) {}
    static void initDecalMaterials() {}
    static void resetDecalMaterials();
    void assemble(bool skip) override;
    void disassemble() const override;
    S32 getNumPolys() const override { return 0; }
};
