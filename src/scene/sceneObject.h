// The base of everything placed in the 3-D world: a placement (transform, scale, boxes), an
// interpolated render placement, membership of one container and one scene graph, a
// collision-disable count, lighting settings and the virtual operations through which
// collision, rendering, scoping and zone management reach every kind of object.
#pragma once

#include "core/color.h"
#include "core/dataChunker.h"
#include "math/mBox.h"
#include "math/mMatrix.h"
#include "math/mPlane.h"
#include "math/mRect.h"
#include "math/mSphere.h"
#include "net/netObject.h"
#include "scene/container.h"

class AbstractPolyList;
class Convex;
class NetConnection;
class SceneGraph;
class SceneState;
class SceneRenderImage;
struct BSPNode;
struct LightInfo;

class SceneObject : public NetObject, public Container::Link {
    typedef NetObject Parent;
    friend class Container;
    friend class SceneGraph;

public:
    DECLARE_CLASS_RECORD(SceneObject)

    // The ambient colour sampled from the surface under the object.
    struct LightingInfo {
        bool sampleValid = false;
        bool dirty = false;
        ColorF sampledColor{0, 0, 0, 1};
        bool blendStarted = false;
        ColorF blendedColor{0, 0, 0, 1};
        U32 blendTime = 0;
    };

    // Scratch state of the scene traversal.
    struct TraversalState {
        F32 pointZone[2] = {0, 0};
        U32 key = 0;
        bool foundTerrain = false;
    };

    SceneObject();
    ~SceneObject() override;

    static void initPersistFields();
    static void registerClass();

    bool onAdd() override;
    void onRemove() override;
    void inspectPostApply() override;

    void addToScene();
    void removeFromScene();
    // Out of the scene graph and the container, if still placed there.
    void leaveScene();

    // ---- placement ----
    const MatrixF& getTransform() const { return mObjToWorld; }
    const MatrixF& getWorldTransform() const { return mWorldToObj; }
    const MatrixF& getRenderTransform() const { return mRenderObjToWorld; }
    const MatrixF& getRenderWorldTransform() const { return mRenderWorldToObj; }
    const Point3F& getScale() const { return mObjScale; }
    const Box3F& getObjBox() const { return mObjBox; }
    void setObjBox(const Box3F& box) { mObjBox = box; }
    const Box3F& getWorldBox() const { return mWorldBox; }
    const SphereF& getWorldSphere() const { return mWorldSphere; }
    const Box3F& getRenderWorldBox() const { return mRenderWorldBox; }
    const SphereF& getRenderWorldSphere() const { return mRenderWorldSphere; }
    Point3F getBoxCenter() const { return mWorldBox.getCenter(); }
    Point3F getPosition() const { return mObjToWorld.getPosition(); }
    Point3F getRenderPosition() const { return mRenderObjToWorld.getPosition(); }
    void setPosition(const Point3F& pos);
    void setGlobalBounds();
    bool isGlobalBounds() const { return mGlobalBounds; }
    void resetWorldBox();
    void resetRenderWorldBox();

    // ---- membership ----
    Container* getContainer() const { return mContainer; }
    U32 getTypeMask() const { return getType(); }
    void setTypeMask(U32 mask) { mTypeMask = mask; }
    bool isCollisionEnabled() const { return mCollisionCount == 0; }
    U32 getCollisionCount() const { return mCollisionCount; }
    SceneGraph* getSceneManager() const { return mSceneManager; }
    bool isManagingZones() const { return mZoneRangeStart != 0xFFFFFFFF; }
    U32 getZoneRangeStart() const { return mZoneRangeStart; }
    U32 getNumCurrZones() const { return mNumCurrZones; }
    U32 getCurrZone(U32 index) const;
    U32 getContainerSeqKey() const { return mContainerSeqKey; }
    void setContainerSeqKey(U32 key) { mContainerSeqKey = key; }
    bool isLastState(SceneState* state, U32 key) const { return mLastState == state && mLastStateKey == key; }
    void setLastState(SceneState* state, U32 key) {
        mLastState = state;
        mLastStateKey = key;
    }
    // The preparation of an object drawn as one image of its own: once per state and key, and
    // only when the state draws the object. Answers false (no zones of its own to traverse).
    bool prepOwnRenderImage(SceneState* state, U32 stateKey, bool translucent, S32 sortType);
    TraversalState& getTraversalState() { return mTraversalState; }
    void setTraversalState(const TraversalState& s) { mTraversalState = s; }
    const SceneObjectRef* getZoneRefHead() const { return mZoneRefHead; }
    const SceneObjectRef* getBinRefHead() const { return mBinRefHead; }
    void getBinRange(U32& minX, U32& maxX, U32& minY, U32& maxY) const {
        minX = mBinMinX, maxX = mBinMaxX, minY = mBinMinY, maxY = mBinMaxY;
    }
    const char* scriptThis() const;

    // ---- virtual operations ----
    virtual void disableCollision() { mCollisionCount++; }
    virtual void enableCollision() {
        if (mCollisionCount)
            mCollisionCount--;
    }
    virtual bool isDisplacable() const { return false; }
    virtual Point3F getMomentum() const { return Point3F(0, 0, 0); }
    virtual void setMomentum(const Point3F&) {}
    virtual F32 getMass() const { return 1.0f; }
    virtual bool displaceObject(const Point3F&) { return false; }
    virtual void setTransform(const MatrixF& mat);
    virtual void setScale(const Point3F& scale);
    virtual void setRenderTransform(const MatrixF& mat);
    virtual void buildConvex(const Box3F&, Convex*) {}
    virtual bool buildPolyList(AbstractPolyList*, const Box3F&, const SphereF&) { return false; }
    // Builds into the chunker the solid under the box and answers whether there is one;
    // buildCollisionBSPTree gives its root to callers that walk it.
    virtual bool buildCollisionBSP(Chunker<BSPNode>* chunker, const Box3F& box, const SphereF& sphere) {
        return buildCollisionBSPTree(chunker, box, sphere) != nullptr;
    }
    virtual BSPNode* buildCollisionBSPTree(Chunker<BSPNode>*, const Box3F&, const SphereF&) { return nullptr; }
    // start and end are in unscaled object space.
    virtual bool castRay(const Point3F&, const Point3F&, RayInfo*) { return false; }
    virtual bool collideBox(const Point3F& start, const Point3F& end, RayInfo* info);
    virtual Point3F getVelocity() const { return Point3F(0, 0, 0); }
    virtual void setVelocity(const Point3F&) {}
    virtual bool getOverlappingZones(SceneObject* obj, U32* zones, U32* numZones);
    virtual U32 getPointZone(const Point3F& p);
    virtual bool scopeObject(const Point3F&, F32, bool*) { return false; }
    virtual void renderObject(SceneState*, SceneRenderImage*) {}
    virtual void renderShadow(SceneState*, SceneRenderImage*) {}
    virtual bool prepRenderImage(SceneState*, U32, U32, bool) { return false; }
    virtual bool onSceneAdd(SceneGraph* graph);
    virtual void onSceneRemove();
    virtual void onScaleChanged() {}
    virtual void transformModelview(U32 portalIndex, const MatrixF& oldMV, MatrixF* newMV);
    virtual void transformPosition(U32 portalIndex, Point3F& point);
    virtual bool computeNewFrustum(U32 portalIndex, const F64* oldFrustum, F64 nearPlane, F64 farPlane,
                                   const RectI& oldViewport, F64* newFrustum, RectI& newViewport, bool flippedMatrix);
    virtual void openPortal(U32 portalIndex, SceneState* currState, SceneState* parentState);
    virtual void closePortal(U32 portalIndex, SceneState* currState, SceneState* parentState);
    virtual void getWSPortalPlane(U32 portalIndex, PlaneF* plane);
    // Samples the baked light under the object (once per move) and eases towards it.
    virtual bool getLightingAmbientColor(ColorF* color);
    // The clock the ambient colour eases by; tests replace it.
    static U32 (*smAmbientClock)();
    void findLightGroup(NetConnection* connection);
    void findLights(const char* name, NetConnection* connection);
    // Whether an object is a light object of the lighting kit; the kit sets it.
    static bool (*smIsLightObject)(SimObject* obj);
    // Whether the object draws through a shape instance, whose render state must be reset
    // before anything else draws.
    virtual bool isShapeKind() const { return false; }

    // ---- lighting settings ----
    bool receiveLMLighting = true;
    bool receiveSunLight = true;
    bool useAdaptiveSelfIllumination = false;
    bool useCustomAmbientLighting = false;
    bool customAmbientSelfIllumination = false;
    ColorF customAmbientLighting{0, 0, 0, 1};
    const char* lightGroupName = nullptr;
    Vector<S32> lightGroupIds;
    bool lightOcclusionTest = true;
    U32 transformChangeCount = 0;
    Vector<LightInfo*> cachedBestLights;
    Vector<LightInfo*> cachedLightSet;
    U32 cachedLightKey = 0;
    Box3F cachedLightBox;
    LightingInfo lightingInfo;

protected:
    Container* mContainer = nullptr;
    MatrixF mObjToWorld{true};
    MatrixF mWorldToObj{true};
    Point3F mObjScale{1, 1, 1};
    Box3F mObjBox;
    Box3F mWorldBox;
    SphereF mWorldSphere;
    MatrixF mRenderObjToWorld{true};
    MatrixF mRenderWorldToObj{true};
    Box3F mRenderWorldBox;
    SphereF mRenderWorldSphere;
    SceneObjectRef* mZoneRefHead = nullptr;
    SceneObjectRef* mBinRefHead = nullptr;
    U32 mBinMinX = 0xFFFFFFFF, mBinMaxX = 0xFFFFFFFF, mBinMinY = 0xFFFFFFFF, mBinMaxY = 0xFFFFFFFF;
    U32 mContainerSeqKey = 0;
    U32 mCollisionCount = 0;
    bool mGlobalBounds = false;
    SceneGraph* mSceneManager = nullptr;
    U32 mZoneRangeStart = 0xFFFFFFFF;
    U32 mNumCurrZones = 0;
    TraversalState mTraversalState;
    SceneState* mLastState = nullptr;
    U32 mLastStateKey = 0;
};

// The scene graphs of the two sides; null until game start-up creates them.
extern SceneGraph* gClientSceneGraph;
extern SceneGraph* gServerSceneGraph;

// Installs the scene's answers to the collision layer's questions about objects.
void installSceneCollisionHooks();
