// One view of the scene for one frame: camera, frustum, viewport, the visibility of each zone in
// this view, the view's fog, and the render images objects prepared for it, drawn in a fixed
// order with a small BSP tree for the translucent ones.
#pragma once

#include <unordered_set>
#include <vector>

#include "core/color.h"
#include "core/tVector.h"
#include "gfx/gTexManager.h"
#include "math/mMatrix.h"
#include "math/mPlane.h"
#include "math/mRect.h"
#include "scene/sceneGraph.h"

class SceneObject;

// One drawable piece of an object. After insertRenderImage accepts it the view owns it, and its
// flags and sort type must already be set, since they choose the list.
class SceneRenderImage {
public:
    // Among opaque images the number is the drawing order. For translucent ones it picks a list
    // instead, so SortFirst precedes the tree despite its high value.
    enum SortType {
        SortPrepass = 0,
        SortSky = 1,
        SortTerrain = 2,
        SortNormal = 3,
        SortPoint = 4,
        SortPlane = 5,
        SortLast = 6,
        SortFirst = 7,
    };

    virtual ~SceneRenderImage() = default;

    // May be null, in which case nothing is drawn for the image.
    SceneObject* object = nullptr;
    bool isTranslucent = false;
    bool tieBreaker = false;
    bool spareFlag = false;
    S32 sortType = SortNormal;
    // Splits the tree when this is a translucent plane image.
    PlaneF plane;
    // Plane images use all four corners to choose a side of a node; point images use just the
    // first, as their position.
    Point3F poly[4];
    F32 polyArea = 0;
    // Squared distance to the camera, filled in while drawing.
    F32 pointDist = 0;
    // Wide enough for a render-state record's address, which shapes use as their key.
    uintptr_t textureSortKey = 0;
    // Links the point images of one tree leaf.
    SceneRenderImage* nextInLeaf = nullptr;
};

// Owns its images and sub states and deletes them with itself.
class SceneState {
public:
    typedef SceneGraph::FogVolume FogVolume;

    struct ZoneState {
        bool render = false;
        // Left, right, bottom, top, measured at the near plane.
        F64 frustum[4] = {0, 0, 0, 0};
        RectI viewport;
        // False makes isObjectRendered rebuild the planes from the frustum on next use.
        bool clipPlanesValid = false;
        PlaneF clipPlanes[5];
    };

    struct TransformPortal {
        SceneObject* owner;
        U32 portalIndex;
        // The zone whose frustum and viewport bound the portal in this view.
        U32 globalZone;
        // Where the search for the starting zone of the view behind the portal begins.
        Point3F traverseStart;
        bool flipCull;
    };

    // One layer of height, counted outward from the camera; a clear gap has isFog false and factor
    // 0.
    struct FogBand {
        bool isFog;
        // Thickness of the layer, not a world height.
        F32 cap;
        F32 factor;
        ColorF color;
    };

    // A leaf while both indices are 0xFFFF, when riList holds its point images; otherwise an inner
    // node, where rimage may be null because a split image is drawn on one side only.
    struct RenderBSPNode {
        PlaneF plane;
        SceneRenderImage* riList = nullptr;
        U16 frontIndex = 0xFFFF;
        U16 backIndex = 0xFFFF;
        SceneRenderImage* rimage = nullptr;
    };

    // The translucent tree's most nodes; plane images beyond it are drawn by distance instead.
    static constexpr U32 csmMaxBSPNodes = 16384;

    SceneState(SceneState* parent, U32 numZones, F64 left, F64 right, F64 bottom, F64 top, F64 nearPlane,
               F64 farPlane, const RectI& viewport, const Point3F& camPos, const MatrixF& modelview, F32 fogDistance,
               F32 visibleDistance, const ColorF& fogColor, U32 numFogVolumes, const FogVolume* fogVolumes,
               const TextureHandle& envMap, F32 visFactor);
    ~SceneState();
    // A copy would delete the same images and sub states again.
    SceneState(const SceneState&) = delete;
    SceneState& operator=(const SceneState&) = delete;

    // Takes ownership; false (and the image is not taken) when it was inserted before.
    bool insertRenderImage(SceneRenderImage* image);
    void insertTransformPortal(SceneObject* owner, U32 portalIndex, U32 globalZone, const Point3F& traversalStart,
                               bool flipCull);
    // Gives the view its portal: drawing then clips at the portal's plane. A view with a parent
    // needs this, because traverseSceneTree calls the owner unchecked.
    void setPortal(SceneObject* owner, U32 index) {
        mPortalOwner = owner;
        mPortalIndex = index;
    }
    void setImageRefPoint(SceneObject* obj, SceneRenderImage* image) const;
    bool isObjectRendered(const SceneObject* obj);

    // The index is not checked; compare it with getZoneCount first.
    const ZoneState& getZoneState(U32 zone) const { return mZoneStates[zone]; }
    ZoneState& getZoneStateNC(U32 zone) { return mZoneStates[zone]; }
    const ZoneState& getBaseZoneState() const { return mBaseZoneState; }
    ZoneState& getBaseZoneStateNC() { return mBaseZoneState; }
    U32 getZoneCount() const { return U32(mZoneStates.size()); }
    void setupClipPlanes(ZoneState& zone);
    void enableTerrainOverride() { mTerrainOverride = true; }
    bool isTerrainOverridden() const { return mTerrainOverride; }

    void renderCurrentImages();
    void sortRenderImages();
    void buildTranslucentBSP();
    void insertIntoNode(U32 node, SceneRenderImage* image, bool rendered);
    void renderNode(U32 node);
    void setupBaseProjection();
    void setupZoneProjection(U32 zone);
    void setupObjectProjection(const SceneObject* obj);

    F32 getHaze(F32 dist) const;
    F32 getHazeAndFog(F32 dist, F32 dz) const;
    F32 getFog(F32 dist, F32 dz) const;
    F32 getFog(F32 dist, F32 dz, S32 band) const;
    // Writes at most maxCount colours; count is the number of fog bands met.
    void getFogs(F32 dist, F32 dz, ColorF* colors, U32& count, U32 maxCount = 2) const;
    // dist is the distance to the box, while top and bottom are world heights.
    bool isBoxFogVisible(F32 dist, F32 top, F32 bottom) const;
    void setupFog();

    const Point3F& getCameraPosition() const { return mCamPosition; }
    F64 getNearPlane() const { return mNearPlane; }
    F64 getFarPlane() const { return mFarPlane; }
    // Clip planes already cached for a zone do not follow this change.
    void setFarPlane(F64 f) { mFarPlane = f; }
    const ColorF& getFogColor() const { return mFogColor; }
    F32 getFogDistance() const { return mFogDistance; }
    F32 getVisibleDistance() const { return mVisibleDistance; }
    F32 getFogScale() const { return mFogScale; }
    const Vector<FogBand>& getPosFogBands() const { return mPosFogBands; }
    const Vector<FogBand>& getNegFogBands() const { return mNegFogBands; }
    TextureHandle getEnvironmentMap() const { return mEnvironmentMap; }
    const MatrixF& getModelview() const { return mModelview; }
    bool isFlipCull() const { return mFlipCull; }
    void setFlipCull(bool f) { mFlipCull = f; }
    SceneState* getParent() const { return mParent; }
    SceneObject* getPortalOwner() const { return mPortalOwner; }
    U32 getPortalIndex() const { return mPortalIndex; }
    // A state added here is deleted with this one, so it must be heap allocated and have no other
    // owner.
    Vector<SceneState*>& getSubStates() { return mSubStates; }
    Vector<TransformPortal>& getTransformPortals() { return mTransformPortals; }
    const std::vector<RenderBSPNode>& getBSPNodes() const { return mBSPNodes; }

    // Called when drawing passes from a shape to anything else; the shapes set it.
    static void (*smResetShapeRenderState)();

private:
    void renderImage(SceneRenderImage* image);

    // Children are referred to by index, since growth moves the nodes.
    std::vector<RenderBSPNode> mBSPNodes;
    // Indexed by the scene graph's zone number.
    std::vector<ZoneState> mZoneStates;
    Vector<SceneRenderImage*> mOpaqueImages;
    Vector<SceneRenderImage*> mPlaneImages;
    Vector<SceneRenderImage*> mPointImages;
    Vector<SceneRenderImage*> mFirstImages;
    Vector<SceneRenderImage*> mLastImages;
    Vector<SceneRenderImage*> mOverflowImages; // plane images past the node limit
    // Remembers the images taken, to refuse repeats.
    std::unordered_set<SceneRenderImage*> mInserted;
    bool mTerrainOverride = false;
    Vector<SceneState*> mSubStates;
    Vector<TransformPortal> mTransformPortals;
    // Layers above the camera, nearest first; mNegFogBands holds those below in the same outward
    // order.
    Vector<FogBand> mPosFogBands;
    Vector<FogBand> mNegFogBands;
    ZoneState mBaseZoneState;
    Point3F mCamPosition;
    F64 mNearPlane;
    F64 mFarPlane;
    F32 mVisFactor;
    // Null for the root view, which is drawn without opening a portal.
    SceneState* mParent;
    SceneObject* mPortalOwner = nullptr;
    U32 mPortalIndex = 0xFFFFFFFF;
    ColorF mFogColor;
    F32 mFogDistance;
    F32 mVisibleDistance;
    F32 mFogScale = 0;
    U32 mNumFogVolumes;
    // Not owned.
    const FogVolume* mFogVolumes;
    TextureHandle mEnvironmentMap;
    bool mFlipCull = false;
    // World to camera; its inverse places the frustum corners in the world.
    MatrixF mModelview;
};
