// One detail level of a BSP building: planes, points and surface windings; the BSP tree that
// sorts space into solid leaves and zones; zones and the portals between them; rendered and
// collision-only surfaces; light maps and animated lights; the general and vehicle collision
// hulls; the static meshes placed in the building. Read once from an interior file and then
// shared, unchanged, by every placed instance.
//
// Index encodings used everywhere interior geometry is walked:
//   plane reference (U16)   bits 0-14 plane index, bit 15 the plane is used flipped
//   BSP child (U32), v>=14  bit 19 leaf, bit 18 solid leaf, payload the low 16 bits
//   BSP child (U32), v<14   bit 15 leaf, bit 14 solid leaf, payload the low 14 bits
//                           (old records are not converted: every test consults mFileVersion)
//   empty-leaf zone 0x0FFF  the leaf lies outside every zone
//   surface reference (U32) bit 31 null surface (low 31 bits; low 30 in vehicle lists)
#pragma once

#include "core/color.h"
#include "core/tVector.h"
#include "interior/interiorDetailMapping.h"
#include "math/mBox.h"
#include "math/mPlane.h"
#include "math/mPoint.h"
#include "math/mSphere.h"
#include "platform/types.h"

class Stream;
class GBitmap;
class MaterialList;
class TextureHandle;
class InteriorSubObject;
class ConstructorSimpleMesh;
class AbstractPolyList;
class InteriorPolytope;
class SceneState;
class SurfaceHash;
class MatrixF;
struct RayInfo;
struct RectD;
struct LightInfo;
class SceneObject;
class ZoneVisDeterminer;

struct ItrPaddedPoint {
    Point3F point;
    F32 unused = 0.0f;
};

// One entry of the coordinate-bin grid over the bounding box.
struct HullBin {
    U32 binStart;
    U32 binCount;
};

class Interior {
public:
    enum { NumCoordBins = 16 };
    enum SurfaceFlags {
        SurfaceDetail = 0x01,
        SurfaceAmbiguous = 0x02,
        SurfaceOrphan = 0x04,
        SurfaceOutsideVisible = 0x10,
        NullSurfaceRayPass = 0x20,
        SurfaceHidden = 0x40,
    };
    enum LightType {
        TriggerableRamp = 0,
        AmbientBit = 1,
        TriggerableLoop = 2,
        AmbientLooping = 3,
        TriggerableFlicker = 4,
        AmbientFlicker = 5,
        LightTypeMask = 7,
    };
    enum { OutsideZone = 0x0FFF, NoLMHandle = 0xFFFFFFFF, NoIntensityMap = 0xFFFFFFFF };

    struct TexGenPlanes {
        PlaneF planeS;
        PlaneF planeT;
    };
    // The first and third indexes are carried unchanged; normalIndex < 0 means no vertex normal.
    struct TexMatrix {
        S32 index0;
        S32 normalIndex;
        S32 index2;
    };
    struct IBSPNode {
        U16 planeIndex;
        U32 frontIndex;
        U32 backIndex;
        U16 subtreeZone;
    };
    struct IBSPLeafSolid {
        U32 surfaceIndex;
        U16 surfaceCount;
    };
    struct TriFan {
        U32 windingStart;
        U32 windingCount;
    };
    struct Surface {
        U32 windingStart;
        U16 planeIndex;
        U16 textureIndex;
        U32 texGenIndex;
        U16 lightCount;
        U8 surfaceFlags;
        U32 windingCount;
        U32 collisionFanMask;
        U32 lightSlotStart;
        U32 lightMapX;
        U32 lightMapY;
        U32 lightMapWidth;
        U32 lightMapHeight;
        bool reservedFlag;
    };
    struct NullSurface {
        U32 windingStart;
        U16 planeIndex;
        U8 surfaceFlags;
        U32 windingCount;
    };
    struct Edge {
        S32 values[4];
    };
    struct Zone {
        U16 portalStart;
        U16 portalCount;
        U32 surfaceStart;
        U32 planeStart;
        U16 surfaceCount;
        U16 planeCount;
        U32 staticMeshStart;
        U32 staticMeshCount;
        U16 flags;
    };
    struct Portal {
        U16 planeIndex;
        U16 triFanCount;
        U32 triFanStart;
        U16 frontZone;
        U16 backZone;
    };
    struct AnimatedLight {
        U32 nameIndex;
        U32 stateIndex;
        U16 stateCount;
        U16 flags;
        U32 duration;
    };
    struct LightState {
        U8 red;
        U8 green;
        U8 blue;
        U32 stateTime;
        U32 dataIndex;
        U16 dataCount;
    };
    struct LightStateData {
        U32 surfaceIndex;
        U32 intensityMapOffset;
        U16 lightSlot;
    };
    struct ConvexHull {
        F32 minX, maxX;
        F32 minY, maxY;
        F32 minZ, maxZ;
        U32 hullStart;
        U32 surfaceStart;
        U32 planeStart;
        U16 hullCount;
        U16 surfaceCount;
        U32 polyListPlaneStart;
        U32 polyListPointStart;
        U32 polyListStringStart;
        U16 queryStamp;
        bool staticMesh;
    };

    // Statics shared by every interior.
    static U32 smFileVersion;
    static U32 smRenderMode;
    static bool smFocusedDebug;
    static bool smUseVertexLighting;
    static bool smUseTexturedFog;
    // The scene's lighting ray mode: the ambient probe and the light-map builder set one flag.
    static bool& smLightingCastRays;
    static bool smLightingBuildPolyList;
    static bool smRenderEnvironmentMaps;
    static bool smLockArrays;

    Interior();
    ~Interior();
    Interior(const Interior&) = delete;
    Interior& operator=(const Interior&) = delete;

    // ---- the file record ----
    bool read(Stream& stream);
    bool write(Stream& stream) const;
    bool readVehicleCollision(Stream& stream);
    bool writeVehicleCollision(Stream& stream) const;
    bool readPlaneVector(Stream& stream);
    bool writePlaneVector(Stream& stream) const;
    bool readLMapTexGen(Stream& stream, PlaneF& planeS, PlaneF& planeT);
    bool writeLMapTexGen(Stream& stream, const PlaneF& planeS, const PlaneF& planeT) const;

    // ---- built after reading, in this order (interiorZoneSetup.cpp, then buildGeometry) ----
    // Each zone's ascending list of the planes its surfaces lie on, and its range in mZonePlanes.
    void setupZonePlanes();
    // Every node whose leaves all lie in one zone (or are all solid) gets that zone as shortcut.
    void truncateZoneTree();
    // mSurfaceZone: per surface its zone minus one (-1 for the outside zone and unlisted ones).
    void buildSurfaceZones();
    // The render arrays: one base and one light-map coordinate per winding entry of every drawn
    // surface, shared where point and texgen agree.
    void buildGeometry();

    // ---- accessors ----
    const PlaneF& getPlane(U16 ref) const { return mPlanes[ref & 0x7FFF]; }
    PlaneF getFlippedPlane(U16 ref) const {
        PlaneF plane = mPlanes[ref & 0x7FFF];
        if (planeIsFlipped(ref))
            plane.neg();
        return plane;
    }
    static bool planeIsFlipped(U16 ref) { return (ref & 0x8000) != 0; }
    static U16 getPlaneIndex(U16 ref) { return U16(ref & 0x7FFF); }
    bool areEqualPlanes(U16 a, U16 b) const { return (a & 0x7FFF) == (b & 0x7FFF); }

    bool isBSPLeafIndex(U32 index) const { return mFileVersion >= 14 ? (index & 0x80000) != 0 : (index & 0x8000) != 0; }
    bool isBSPSolidLeaf(U32 index) const { return mFileVersion >= 14 ? (index & 0x40000) != 0 : (index & 0x4000) != 0; }
    bool isBSPEmptyLeaf(U32 index) const { return !isBSPSolidLeaf(index); }
    U32 getBSPSolidLeafIndex(U32 index) const { return mFileVersion >= 14 ? (index & 0xFFFF) : (index & 0x3FFF); }
    U32 getBSPEmptyLeafZone(U32 index) const { return mFileVersion >= 14 ? (index & 0xFFFF) : (index & 0x3FFF); }

    static bool isNullSurfaceIndex(U32 index) { return (index & 0x80000000) != 0; }
    static U32 getNullSurfaceIndex(U32 index) { return index & 0x7FFFFFFF; }
    static U32 getVehicleNullSurfaceIndex(U32 index) { return index & 0x3FFFFFFF; }

    const Box3F& getBoundingBox() const { return mBoundingBox; }
    U32 getDetailLevel() const { return mDetailLevel; }
    U32 getLMHandle() const { return mLMHandle; }
    U32 getLightMapBorderSize() const { return mLightMapBorderSize; }
    bool hasAlarmState() const { return mHasAlarmState; }
    MaterialList* getMaterialList() const { return mMaterialList; }
    U32 getFileVersion() const { return mFileVersion; }

    U32 getSurfaceCount() const { return mSurfaces.size(); }
    U32 getNumZones() const { return mZones.size(); }
    U32 getStaticMeshCount() const { return mStaticMeshes.size(); }
    const Surface& getSurface(U32 i) const { return mSurfaces[i]; }
    const Point3F& getPoint(U32 i) const { return mPoints[i].point; }
    U32 getWinding(U32 i) const { return mWindings[i]; }
    const TexGenPlanes& getLMTexGenEQ(U32 i) const { return mLMTexGenEQs[i]; }
    U32 getNormalLMapIndex(U32 i) const { return mNormalLMapIndices[i]; }
    ConstructorSimpleMesh* getStaticMesh(U32 i) const { return mStaticMeshes[i]; }
    // The zero-terminated name at that byte offset (the empty name when the offset is outside).
    const char* getName(U32 offset) const;
    bool isSurfaceOutsideVisible(U32 surface) const {
        return (mSurfaces[surface].surfaceFlags & SurfaceOutsideVisible) != 0;
    }
    Point3F getPointNormal(U32 surface, U32 entry) const;
    static const char* getLightTypeString(LightType type);
    // The animated lights open with the triggerable ones; how many there are.
    U32 getTriggerableLightCount() const {
        return mTriggerableLightCount < mAnimatedLights.size() ? mTriggerableLightCount : mAnimatedLights.size();
    }

    // ---- zones, portals and collision queries (interiorZones.cpp, interiorRayCast.cpp,
    // interiorPolyList.cpp, interiorHullPolyList.cpp) ----
    // The most winding entries a surface outline holds; longer windings are cut to it.
    static constexpr U32 MaxSurfacePoints = 32;

    // The zone of an object-space point; 0xFFFFFFFF in solid, outside every zone or with no tree.
    U32 getZoneForPoint(const Point3F& p) const;
    // Portal traversal: which zones are seen, through which frustum and viewport. Results stay in
    // the module's traversal statics (interiorZones.h) until the next traversal.
    bool prepRender(SceneState* state, int containingZone, int baseZone, unsigned int zoneOffset,
                    const MatrixF& transform, const Point3F& scale, bool modifyBaseZoneState,
                    bool dontRestrictOutside, bool flipClipPlanes);
    void prepTempRender(SceneState* state, int containingZone, int baseZone, const MatrixF& transform,
                        const Point3F& scale, bool flipClipPlanes);
    // The traversal's matrices from a projection, the view's modelview and the placement.
    static void setupTraversalMatrices(const MatrixF& projection, const MatrixF& modelview, const MatrixF& transform,
                                       const Point3F& scale);
    void zoneTraversal(int baseZone, bool flip);
    void traverseZone(const RectD* rects, unsigned int count, unsigned int zone, Vector<unsigned int>& zoneStack);
    bool projectClipAndBoundFan(unsigned int fan, double* bounds);
    // Marks the zones seen from an object-space point; returns the outside zone's mark.
    bool scopeZones(int baseZone, const Point3F& point, bool* visible);

    // The first solid cell start-end enters, with its hit point, normal, surface and material.
    bool castRay(const Point3F& start, const Point3F& end, RayInfo* info) const;
    bool castRay_r(U32 node, U16 planeIndex, const Point3F& start, const Point3F& end, RayInfo* info) const;
    // A surface's strip-ordered winding as an outline (0, odd positions up, even positions down),
    // all of it or only the entries its collision fan mask selects.
    void collisionFanFromSurface(const Surface& surface, U32* fanIndices, U32* numIndices) const;
    void fullWindingFromSurface(const Surface& surface, U32* windingIndices, U32* numIndices) const;

    bool buildPolyList(AbstractPolyList* list, const Box3F& box, const MatrixF& transform, const Point3F& scale);
    bool buildLightPolyList(U32* lightSurfaces, U32* numLightSurfaces, const Box3F& box, const MatrixF& transform,
                            const Point3F& scale) const;
    void buildPolyList_r(InteriorPolytope& polytope, SurfaceHash& hash) const;
    // Hull queries append to hulls from *numHulls on; the caller gives room for one entry per hull.
    bool getIntersectingHulls(const Box3F& box, U16* hulls, U32* numHulls);
    bool getIntersectingVehicleHulls(const Box3F& box, U16* hulls, U32* numHulls) const;
    // Zone queries append distinct zones; the caller gives room for one entry per zone.
    bool scanZones(const Box3F& box, const MatrixF& transform, U16* zones, U32* numZones) const;
    void scanZone_r(U32 node, const Point3F& center, const Point3F& axisX, const Point3F& axisY,
                    const Point3F& axisZ, U16* zones, U32* numZones) const;
    void scanZoneNew(InteriorPolytope& polytope, U16* zones, U32* numZones) const;

    // Rebuild the hull poly lists (planes, points and strings) from the hull surfaces; false,
    // with the lists left as they were, when a hull does not fit the string's fields.
    bool processHullPolyLists();
    bool processVehicleHullPolyLists();

    // ---- render preparation (interiorPrepRender.cpp) ----
    // Loads the materials relative to the file's path, registers the light maps, loads the
    // environment maps and the shared lighting textures, builds the detail maps. False, with
    // nothing kept, when a material's texture is missing; true once prepared.
    bool prepForRendering(const char* path);
    void setupAveTexGenLength();
    // The fog texture's two object-space planes for this draw (mFogDistancePlane, mFogHeightPlane)
    // and the environment-mapped surfaces for the second pass.
    void setupActivePolyList(ZoneVisDeterminer& determiner, SceneState* state, const Point3F& osCamPoint,
                             const Point3F& osFallbackDir, const Point3F& osUp, F32 worldZ, const Point3F& scale);
    // One colour per winding entry, looked up in the instance's light maps.
    void rebuildVertexColors(U32 instanceHandle, Vector<ColorI>* normalColors, Vector<ColorI>* alarmColors);
    static bool useFogCoord();
    // Drops the collision data of a level drawn only (the storage stays).
    void purgeLODData();

    // ---- drawing (interiorRender.cpp) ----
    void setupFog(SceneState* state);
    void clearFog();
    void setOSCamPosition(const Point3F& pos);
    void renderPrepList();
    // Draws one zone; the vertex colours are not used by this renderer.
    void render(U32 zone, bool alarmState, MaterialList* materials, U32 instanceLMHandle,
                const Vector<ColorI>* normalVertexColors, const Vector<ColorI>* alarmVertexColors);
    void renderARB(U32 zone, bool alarmState, MaterialList* materials, U32 instanceLMHandle);
    void renderPostList();
    void renderLights(LightInfo* light, const MatrixF& worldToObject, const Point3F& scale, const Vector<U32>& surfaces);
    // The static meshes lit for one placed instance (its transform and scale, its light maps).
    void renderStaticMeshes(SceneObject* instance, U32 instanceLMHandle);
    // The static meshes in interior space, both passes, without lights.
    void renderStaticMeshesSimple(bool bindTextures, bool bindLightMaps, U32 instanceLMHandle);
    void renderAsShape() {}
    // The sphere-map coordinate of an eye vector reflected about a unit normal.
    static Point2F sphereMapCoord(const Point3F& normal, const Point3F& eye);
    // Whether a point light (object space) reaches a surface: in front of its facing plane unless
    // the light lights both sides, and nearer than its radius. The plane distance goes to distance.
    bool lightFacesSurface(const LightInfo& light, const Point3F& osLight, U32 surface, F32* distance) const;

    // ---- debug views (interiorDebug.cpp) ----
    void debugRender(MaterialList* materials, U32 lightMapHandle);
    void debugNormalRenderLines();
    void debugShowDetail();
    void debugShowAmbiguous();
    void debugShowOrphan();
    void debugShowLightmaps(U32 lightMapHandle);
    void debugShowTexturesOnly(MaterialList* materials);
    void debugShowPortalZones();
    void debugRenderPortals();
    void debugShowOutsideVisible();
    void debugShowCollisionFans();
    void debugShowStrips();
    void debugShowNullSurfaces(MaterialList* materials);
    void debugShowLargeTextures(MaterialList* materials);
    void debugShowHullSurfaces();
    void debugShowVehicleHullSurfaces(MaterialList* materials);
    void debugShowDetailLevel();
    void debugShowVertexNormals();
    void debugShowOrphansFinish() {}

private:
    // Every index of the record against its table (BSP children in range and acyclic, planes,
    // windings, surfaces, zones, portals, hulls, string offsets, light-map rectangles, light
    // slots); false, after a message, at the first that is not.
    bool validate() const;
    bool validateVehicle() const;
    bool castRayLeaf(U32 leaf, U16 planeIndex, const Point3F& start, const Point3F& end, RayInfo* info) const;
    static bool hullOverlaps(const ConvexHull& hull, const Box3F& box);

public:
    // ---- data (fields in order of declaration) ----
    Vector<Point2F> mTexCoords;
    Vector<Point2F> mLMTexCoords;
    Vector<U32> mTexCoordIndices;
    Vector<U32> mLMTexCoordIndices;

    F32 mFogDistancePlane[4] = {0, 0, 0, 0};
    F32 mFogHeightPlane[4] = {0, 0, 0, 0};

    U32 mLightMapBorderSize = 0;
    U32 mLMHandle = NoLMHandle;
    U32 mFileVersion = 0;
    U32 mDetailLevel = 0;
    U32 mMinPixels = 0;
    F32 mAveTexGenLength = 0.0f;
    Box3F mBoundingBox;
    SphereF mBoundingSphere;

    Vector<PlaneF> mPlanes;
    Vector<ItrPaddedPoint> mPoints;
    Vector<U8> mPointFlags;
    Vector<Point3F> mNormals;
    Vector<TexMatrix> mTexMatrices;
    Vector<U32> mTexMatrixIndices;

    ColorF mNormalAmbient;
    ColorF mAlarmAmbient;

    Vector<IBSPNode> mBSPNodes;
    Vector<IBSPLeafSolid> mBSPSolidLeaves;

    bool mRenderPrepared = false;
    MaterialList* mMaterialList = nullptr;
    TextureHandle* mWhiteTexture = nullptr;
    TextureHandle* mWhiteNoAlphaTexture = nullptr;
    TextureHandle* mLightFalloffTexture = nullptr;
    Vector<TextureHandle*> mEnvironmentMaps;
    Vector<F32> mEnvironmentFactors;
    U32 mEnvironmentMapCount = 0;

    Vector<U32> mWindings;
    Vector<TexGenPlanes> mTexGenEQs;
    Vector<TexGenPlanes> mLMTexGenEQs;
    Vector<TriFan> mTriFans;
    Vector<Surface> mSurfaces;
    Vector<NullSurface> mNullSurfaces;
    Vector<U32> mSolidLeafSurfaceRefs;
    Vector<Edge> mEdges;

    Vector<Zone> mZones;
    Vector<U16> mZonePlanes;
    Vector<U16> mZoneSurfaces;
    Vector<U16> mZonePortals;
    Vector<Portal> mPortals;
    Vector<U32> mZoneStaticMeshes;
    Vector<S32> mSurfaceZone;

    Vector<InteriorSubObject*> mSubObjects;

    bool mHasAlarmState = false;
    U32 mLightSlotCount = 0;

    Vector<GBitmap*> mAlarmLightMaps;
    Vector<GBitmap*> mLightMaps;
    Vector<bool> mLightMapKeep;
    Vector<U32> mNormalLMapIndices;
    Vector<U32> mAlarmLMapIndices;

    U32 mTriggerableLightCount = 0;
    Vector<AnimatedLight> mAnimatedLights;
    Vector<LightState> mLightStates;
    Vector<LightStateData> mStateData;
    Vector<U8> mLightIntensityData;
    Vector<char> mNameText;

    Vector<ConvexHull> mConvexHulls;
    Vector<U8> mHullFeatureStrings;
    Vector<U32> mHullIndices;
    Vector<U32> mHullFeatureOffsets;
    Vector<U32> mHullSurfaceIndices;
    Vector<U16> mHullPlaneIndices;
    Vector<U16> mPolyListPlanes;
    Vector<U32> mPolyListPoints;
    Vector<U8> mPolyListStrings;

    HullBin mHullBins[NumCoordBins * NumCoordBins] = {};
    Vector<U16> mHullBinIndices;
    U32 mHullBinMode = 0;

    Vector<ConvexHull> mVehicleConvexHulls;
    Vector<U8> mVehicleHullFeatureStrings;
    Vector<U32> mVehicleHullIndices;
    Vector<U32> mVehicleHullFeatureOffsets;
    Vector<U32> mVehicleHullSurfaceIndices;
    Vector<U16> mVehicleHullPlaneIndices;
    Vector<U16> mVehiclePolyListPlanes;
    Vector<U32> mVehiclePolyListPoints;
    Vector<U8> mVehiclePolyListStrings;
    Vector<ItrPaddedPoint> mVehiclePoints;
    Vector<NullSurface> mVehicleNullSurfaces;
    Vector<PlaneF> mVehiclePlanes;
    Vector<U32> mVehicleWindings;
    Vector<TriFan> mVehicleWindingIndices;

    VectorPtr<ConstructorSimpleMesh*> mStaticMeshes;

    U16 mHullQueryStamp = 0;

    lkDetailMapping mDetailMapping;
};
