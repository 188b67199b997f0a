// A brush map placed in the world as it is: the .map file's convex brushes drawn face by face with
// their textures, one convex per brush for collision, and ray casts brush by brush. Nothing is
// converted to the BSP interior format.
//
// packUpdate, after NetObject's (F32 and U32 4 bytes little-endian, string at most 255
// characters):
//   flag PlacementMask [affine transform, scale x y z, File]
//   flag RenderModeMask [U32 render mode]
#pragma once

#include "collision/convex.h"
#include "core/res/resManager.h"
#include "core/stringTable.h"
#include "gfx/gTexManager.h"
#include "interior/interiorMapRes.h"
#include "scene/sceneObject.h"

class InteriorMap;

// One brush of a placed map as a collision piece. Brush maps collide through poly lists only:
// the support point is the origin and there are no features.
class InteriorMapConvex : public Convex {
    typedef Convex Parent;

public:
    InteriorMapConvex() { type = BrushInteriorConvexType; }
    ~InteriorMapConvex() override = default;

    Box3F getBoundingBox() const override;
    Box3F getBoundingBox(const MatrixF& mat, const Point3F& scale) const override;
    Point3F support(const Point3F& v) const override;
    void getFeatures(const MatrixF& mat, const Point3F& n, ConvexFeature* cf) override;
    void getPolyList(AbstractPolyList* list) override;
    // Appends the edge (base + min, base + max) unless the feature holds it from `base` on.
    void addEdge(U32 a, U32 b, U32 base, ConvexFeature* feature);

    Box3F box; // the brush's bounds in the map's object space
    InteriorMap* interiorMap = nullptr;
    U32 brushIndex = 0;
};

class InteriorMap : public SceneObject {
    typedef SceneObject Parent;

public:
    DECLARE_CLASS_RECORD(InteriorMap)
    static void initPersistFields();
    static void consoleInit() {}
    static void registerClasses();
    static void init() {}
    static void destroy() {}

    enum UpdateMaskBits : U32 {
        PlacementMask = 1u << 0,
        RenderModeMask = 1u << 1,
    };

    InteriorMap();
    ~InteriorMap() override;

    bool onAdd() override;
    void onRemove() override;
    void inspectPostApply() override;
    void onEditorEnable() override {}
    void onEditorDisable() override {}
    U32 packUpdate(NetConnection* conn, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* conn, BitStream* stream) override;

    void buildConvex(const Box3F& box, Convex* convex) override;
    bool castRay(const Point3F& start, const Point3F& end, RayInfo* info) override;

    bool prepRenderImage(SceneState* state, U32 stateKey, U32 startZone, bool modifyBaseState) override;
    void renderObject(SceneState* state, SceneRenderImage* image) override;
    // Draws the brushes in the current modelview (object space); always true.
    bool render();

    // Stores the file name and derives the file and texture directories; always true.
    bool setPath(const char* file);
    bool loadTextures();
    // Divides each face's texture generators by its texture's size and applies the geometry
    // scale; false for a map whose texture format is neither Valve 220 nor classic.
    bool calcTexgenDiv();

    // Brush and texture queries for editing tools.
    void removeBrush(S32 index);
    S32 getBrushIndex(U32 id) const;
    S32 getTextureCount() const;
    const char* getTextureName(S32 index) const;
    StringTableEntry getTexturePathway() const { return mTexPath; }
    Point2I getTextureSize(S32 index) const;

    const Resource<InteriorMapResource>& getResource() const { return mInteriorRes; }
    StringTableEntry getFile() const { return mFileName; }
    StringTableEntry getFilePath() const { return mFilePath; }
    void setFile(const char* file) { mFileName = StringTable->insert(file ? file : ""); }
    U32 getRenderMode() const { return mRenderMode; }
    // Render modes come only through replication; tests set them here.
    void setRenderMode(U32 mode) { mRenderMode = mode; }
    Convex* getConvexList() const { return mConvexList; }

private:
    bool isDrawnBrush(const ConvexBrush* brush) const;

    TextureHandle* mTextures = nullptr; // one per texture name, made on the first load
    U32 mTextureCount = 0;
    TextureHandle* mWhiteTexture = nullptr;
    StringTableEntry mFileName = nullptr;
    StringTableEntry mFilePath = nullptr;
    StringTableEntry mTexPath = nullptr;
    U32 mRenderMode = 0;
    Resource<InteriorMapResource> mInteriorRes;
    Convex* mConvexList = nullptr;
};
