// TSShape: the shared, immutable description of one 3-D model, and its file.
//
// Shape file (.dts), little-endian, versions 19 to 25 (older bodies: tsShapeOldRead.cpp):
//   0   U32  version word: bits 0-7 version (25), bits 16-31 exporter version (signed)
//   4   U32  block size in words
//   8   U32  start16: word where the 16-bit part begins
//   12  U32  start8: word where the byte part begins
//   16  block size x 4 bytes: data block (32-bit part, 16-bit part, byte part; the last two padded
//       to whole words), laid out as assembleShape reads it
//   then U32 sequence count and the sequence records, then the material list (TSMaterialList).
// Sequence record (version 25): U32 nameIndex, U32 flags, S32 numKeyframes, F32 duration,
//   S32 priority, firstGroundFrame, numGroundFrames, baseRotation, baseTranslation, baseScale,
//   baseObjectState, baseDecalState, firstTrigger, numTriggers, F32 exportStartTime, then the sets
//   rotation, translation, scale, decal, ifl, visibility, meshFrame, materialFrame.
#pragma once

#include "core/res/resManager.h"
#include "math/mBox.h"
#include "math/mPoint.h"
#include "ts/tsIntegerSet.h"
#include "ts/tsMaterialList.h"
#include "ts/tsMesh.h"
#include "ts/tsShapeAlloc.h"
#include "ts/tsTransform.h"

#include <string>
#include <vector>

class ConvexFeature;
class MatrixF;
class Stream;
class TSLastDetail;
class TSShapeInstance;

class TSShape : public ResourceInstance {
public:
    struct Node {
        S32 nameIndex, parent, firstObject, firstChild, nextSibling;
    };
    struct Object {
        S32 nameIndex, meshCount, firstMesh, node, nextSibling, firstDecal;
    };
    struct Decal {
        S32 nameIndex, meshCount, firstMesh, object, nextSibling;
    };
    struct IflMaterial {
        S32 nameIndex, materialSlot, firstFrame, firstFrameTime, frameCount;
    };
    struct Detail {
        S32 nameIndex, subtree, objectDetail;
        F32 size, averageError, maxError;
        S32 polyCount;
    };
    struct ObjectState {
        F32 visibility;
        S32 meshFrame, materialFrame;
    };
    struct DecalState {
        S32 frame;
    };
    struct Trigger {
        enum : U32 { StateOn = 1u << 31, InvertOnReverse = 1u << 30, StateMask = (1u << 30) - 1 };
        U32 state;
        F32 pos;
    };
    struct Sequence {
        enum : U32 {
            UniformScale = 1,
            AlignedScale = 2,
            ArbitraryScale = 4,
            Blend = 8,
            Cyclic = 0x10,
            MakePath = 0x20,
            AnyScale = 7,
        };
        enum : U32 {
            DirtyNode = 1,
            DirtyVis = 2,
            DirtyMeshFrame = 4,
            DirtyMatFrame = 8,
            DirtyDecal = 0x10,
            DirtyIfl = 0x20
        };
        S32 nameIndex = -1;
        S32 numKeyframes = 0;
        F32 duration = 0.0f;
        S32 baseRotation = 0, baseTranslation = 0, baseScale = 0, baseObjectState = 0, baseDecalState = 0;
        S32 firstGroundFrame = 0, numGroundFrames = 0;
        S32 firstTrigger = 0, numTriggers = 0;
        F32 exportStartTime = 0.0f;
        TSIntegerSet rotationSet, translationSet, scaleSet;
        TSIntegerSet visibilitySet, meshFrameSet, materialFrameSet;
        TSIntegerSet decalSet, iflSet;
        S32 priority = 0;
        U32 flags = 0;
        U32 dirtyFlags = 0;

        bool testFlags(U32 mask) const { return (flags & mask) != 0; }
        bool animatesUniformScale() const { return testFlags(UniformScale); }
        bool animatesAlignedScale() const { return testFlags(AlignedScale); }
        bool animatesArbitraryScale() const { return testFlags(ArbitraryScale); }
        bool animatesScale() const { return testFlags(AnyScale); }
        bool isBlend() const { return testFlags(Blend); }
        bool isCyclic() const { return testFlags(Cyclic); }
        bool makePath() const { return testFlags(MakePath); }
        // Versions 19 to 25 (and the older rules of tsShapeOldRead.cpp); false on a stream error.
        bool read(Stream* s, bool readNameIndex = true);
        bool write(Stream* s, bool writeNameIndex = true) const;
        bool operator==(const Sequence& o) const;
    };
    // A detail's hull welded once, so that collision finds a support point among its distinct
    // vertices and the faces around it without walking the meshes. Each vertex's feature string
    // lists its neighbourhood (tsShapeAccelerator.cpp): its count of vertices and their indices,
    // its count of edges and their ends, its count of faces and each face's normal and corners,
    // one byte each. A value that does not fit a byte leaves the string empty.
    struct ConvexHullAccelerator {
        S32 vertexCount = 0;
        std::vector<Point3F> vertices;
        std::vector<Point3F> faceNormals;
        std::vector<std::vector<U8>> featureStrings;

        // The first vertex with the largest dot product with v; -1 when there are none.
        S32 supportIndex(const Point3F& v) const;
        // Adds the neighbourhood of vertex `vertex` to cf: vertices through mat, normals through
        // its rotation, edges and faces indexing the vertices added. False, with cf untouched,
        // when the vertex has no usable string.
        bool emitFeature(S32 vertex, const MatrixF& mat, ConvexFeature* cf) const;
    };
    enum : U32 {
        UniformScale = 1,
        AlignedScale = 2,
        ArbitraryScale = 4,
        AnyScale = 7,
        IflInit = 0x40,
        HasTranslucency = 0x80
    };

    // Block arrays: inside dataBlock, never resized.
    ToolVector<Node> nodes;
    ToolVector<Object> objects;
    ToolVector<Decal> decals;
    ToolVector<IflMaterial> iflMaterials;
    ToolVector<ObjectState> objectStates;
    ToolVector<DecalState> decalStates;
    ToolVector<S32> subtreeFirstNode, subtreeFirstObject, subtreeFirstDecal;
    ToolVector<S32> subtreeNumNodes, subtreeNumObjects, subtreeNumDecals;
    ToolVector<Detail> details;
    ToolVector<Quat16> defaultRotations;
    ToolVector<Point3F> defaultTranslations;
    U32 meshFrameCount = 0, materialFrameCount = 0;
    ToolVector<S32> subtreeFirstTranslucentObject;
    ToolVector<TSMesh*> meshes;
    ToolVector<F32> alphaIn, alphaOut;

    // Owned vectors.
    std::vector<Sequence> sequences;
    std::vector<Quat8> nodeRotations;
    std::vector<Point3F> nodeTranslations;
    std::vector<F32> nodeUniformScales;
    std::vector<Point3F> nodeAlignedScales;
    std::vector<Quat16> nodeArbitraryScaleRotations;
    std::vector<Point3F> nodeArbitraryScaleFactors;
    std::vector<Quat8> groundRotations;
    std::vector<Point3F> groundTranslations;
    std::vector<Trigger> triggers;
    std::vector<F32> iflFrameEndTimes;
    std::vector<TSLastDetail*> billboardDetails;
    std::vector<ConvexHullAccelerator*> accelerators;
    std::vector<const char*> names;

    U8* dataBlock = nullptr;
    TSMaterialList* materialList = nullptr;
    F32 radius = 0.0f;
    F32 secondaryRadius = 0.0f;
    Point3F center;
    Box3F bounds;
    S32 exporterVersion = 0;
    F32 smallestVisibleSize = 0.0f;
    S32 smallestVisibleDetail = 0;
    S32 readVersion = -1;
    U32 flags = 0;
    bool sequencesConstructed = false;
    S32 vertexBufferHandle = -1;
    S32 textureCallbackKey = -1;
    std::vector<S32> objectBufferSlots;
    S32 mergeBufferSize = 0;

    static const S32 smVersion = 25;
    static S32 smReadVersion;
    static const S32 smMostRecentExporterVersion = 124;
    static bool smInitOnRead;
    static S32 smNumSkipLoadDetails;
    static F32 smAlphaOutLastDetail;
    static F32 smAlphaInBillboard;
    static F32 smAlphaOutBillboard;
    static F32 smAlphaInDefault;
    static F32 smAlphaOutDefault;
    static TSShapeAlloc alloc;

    TSShape() = default;
    ~TSShape() override;
    TSShape(const TSShape&) = delete;
    TSShape& operator=(const TSShape&) = delete;

    const char* getName(S32 index) const;
    S32 findName(const char* name) const;
    S32 findNode(S32 nameIndex) const;
    S32 findObject(S32 nameIndex) const;
    S32 findDecal(S32 nameIndex) const;
    S32 findIflMaterial(S32 nameIndex) const;
    S32 findDetail(S32 nameIndex) const;
    S32 findSequence(S32 nameIndex) const;
    S32 findNode(const char* name) const { return findNode(findName(name)); }
    S32 findDetail(const char* name) const { return findDetail(findName(name)); }
    S32 findSequence(const char* name) const { return findSequence(findName(name)); }
    // Appends the (interned) name when the shape does not hold it yet; returns its index.
    S32 addName(const char* name);

    void init();
    void initMaterialList();
    // Billboards of the details without a sub-shape, photographed through si (tsLastDetail.cpp).
    void setupBillboardDetails(TSShapeInstance* si);
    void destroyBillboardDetails();
    bool preloadMaterialList();
    void computeBounds(S32 detail, Box3F& out) const;
    // The detail's hull accelerator, built on first request; null for a detail out of range.
    ConvexHullAccelerator* getAccelerator(S32 detail);
    void computeAccelerator(S32 detail);
    // What building the detail's hull accelerator takes at its peak, counted from its meshes.
    U64 acceleratorCost(S32 detail) const;
    // Builds the accelerators of `details` as a load of the shape's file: one the heaps cannot hold
    // is refused by the file's name and the cost of the hulls, and the caller answers as for a bad
    // shape. Those built before the refusal stay, as any first request would keep them.
    bool loadAccelerators(const std::vector<S32>& details);
    // The file the shape came from ("folder/name"), or "shape" when it has none: for messages.
    std::string fileName() const;
    bool checkSkip(S32 meshNum, S32& curObject, S32& curDecal, S32 skipDetail) const;
    bool getSequencesConstructed() const { return sequencesConstructed; }
    // Sequence entries a shape constructor has imported, so that none is imported twice.
    bool hasConstructedEntry(const char* entry) const;
    void addConstructedEntry(const char* entry) { constructedEntries.push_back(entry); }
    void setSequencesConstructed(bool v) { sequencesConstructed = v; }
    void clearDynamicData() {}
    // The folder of the file the shape came from (empty when it has none).
    const char* getPath() const;

    // Reading and writing (tsShapeRead.cpp). A read is a load: what the heaps cannot hold refuses
    // it by name and gives back what it took; names are interned only once the file is accepted.
    bool read(Stream* s);
    bool write(Stream* s) const;
    bool assembleShape();
    void disassembleShape() const;
    static void fixEndian(S32* p32, S16* p16, S8* p8, S32 count32, S32 count16, S32 count8);
    void readIflMaterials(const char* path);

    // Old versions and sequence files (tsShapeOldRead.cpp).
    bool readOldShape(Stream* s, std::vector<S32>& parts32, std::vector<S16>& parts16, std::vector<S8>& parts8);
    bool importSequences(Stream* s);
    bool exportSequences(Stream* s) const;
    S32 readName(Stream* s, bool addName);
    bool writeName(Stream* s, S32 nameIndex) const;
    bool fixupOldSkins(S32 numMeshes, S32 numSkins, S32 numDetails, const S32* detFirstSkin, const S32* detNumSkins);
    static void rearrangeStates(S32 start, S32 members, S32 keyframes, U8* data, S32 size);
    // An old sequence's bases taken from keyframe `firstKeyframe` of the old keyframe records, and
    // its keys put member-major. A null array is the shape's own (with its own record size); a
    // given array needs its record count in `held` (rotations, translations, object states, decal
    // states), and a negative size is 8, 12, 12 or 4 bytes. In the shape's own arrays the keys may
    // not be moved where the default states or an earlier sequence read. False, with nothing
    // moved, when the keyframes or the keys lie outside what the arrays hold or would move others'.
    bool rearrangeKeyframeData(Sequence& seq, S32 firstKeyframe, U8* rotations = nullptr, U8* translations = nullptr,
                               U8* objectStates = nullptr, U8* decalStates = nullptr, S32 rotationSize = -1,
                               S32 translationSize = -1, S32 objectStateSize = -1, S32 decalStateSize = -1,
                               const S64* held = nullptr);

    // Every count, index and range the loaded data holds, checked once; false on the first fault.
    bool validate() const;
    // Every billboard detail's word within what a billboard may cost; false, naming the file and
    // the detail, when one asks more.
    bool billboardsAffordable() const;

private:
    bool readAccepted(Stream* s);
    void releaseRead();

    void freeBlock();
    bool assembleMeshes(S32 numMeshes, S32 numSkins, S32 skipDL, std::vector<TSMesh*>& slots);

    // Scratch of the old reader: one record of first node, object and decal states per keyframe.
    struct OldKeyframe {
        S32 firstNodeState, firstObjectState, firstDecalState;
    };
    std::vector<OldKeyframe> mOldKeyframes;
    std::vector<S32> mOldKfStart;
    std::vector<S32> mOldMeshList;
    std::vector<const char*> constructedEntries;
    friend struct TSShapeAssembler;
};

ResourceInstance* constructTSShape(Stream& stream);
// Adds an offset to an index read from a file without overflow; validation rejects what comes out.
inline void offsetIndex(S32& index, S64 offset) {
    index = S32(U32(S64(index) + offset));
}
// Registers ".dts" with the resource manager.
void registerShapeResources();
