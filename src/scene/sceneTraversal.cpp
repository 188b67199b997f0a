// One frame of the client graph: the scene tree built outward from the camera's zone, the
// potential render list, the visit of objects after their zone managers, terrain occlusion,
// transform portals, and the drawing of the state tree.
#include <algorithm>
#include <cmath>

#include "console/console.h"
#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "platform/profiler.h"
#include "scene/lkUtil.h"
#include "scene/sceneEnvironment.h"
#include "scene/sceneGraph.h"
#include "scene/sceneState.h"

// Defined in sceneState.cpp.
bool sceneBoxInsidePlanes(const SceneObject* obj, const PlaneF* planes);

namespace {

// Working marks an object whose zone owners are still being visited. As recursion enters only
// Pending objects, a ring of owners cannot loop forever.
enum TraversalStates : U32 { Pending = 0, Working = 1, Done = 2 };

U32 traversalOf(SceneObject* obj) { return obj->getTraversalState().key; }
void setTraversal(SceneObject* obj, U32 s) { obj->getTraversalState().key = s; }

// A point inside the box comes back unchanged, which gives distance 0.
Point3F nearestInBox(const Box3F& box, const Point3F& p) {
    return Point3F(std::clamp(p.x, box.min.x, box.max.x), std::clamp(p.y, box.min.y, box.max.y),
                   std::clamp(p.z, box.min.z, box.max.z));
}

// Gathers the objects worth visiting. The container search uses the box around the frustum, then
// the callback tests distance, fog and clip planes in turn.
struct PotentialRenderList {
    Point3F farLeftUp, farLeftDown, farRightUp, farRightDown;
    Point3F viewPoint;
    F32 farDistSquared = 0;
    Box3F box;
    Vector<SceneObject*> list;
    PlaneF clipPlanes[5];
    SceneState* state = nullptr;

    // Reads the base zone's frustum, so that must hold the view's own values at this point.
    // Near-plane edges are scaled by far / near and carried to the world.
    void setupClipPlanes(SceneState* s) {
        state = s;
        viewPoint = s->getCameraPosition();
        const SceneState::ZoneState& base = s->getBaseZoneState();
        const F32 k = F32(s->getFarPlane() / s->getNearPlane());
        const F32 far = F32(s->getFarPlane());
        const F32 l = F32(base.frustum[0]) * k, r = F32(base.frustum[1]) * k;
        const F32 b = F32(base.frustum[2]) * k, t = F32(base.frustum[3]) * k;
        farLeftUp.set(l, far, t);
        farLeftDown.set(l, far, b);
        farRightUp.set(r, far, t);
        farRightDown.set(r, far, b);
        MatrixF inv = s->getModelview();
        inv.inverse();
        for (Point3F* p : {&farLeftUp, &farLeftDown, &farRightUp, &farRightDown})
            inv.mulP(*p);
        // Starts at the eye and grows to the four far corners, enclosing the whole view pyramid.
        box = Box3F(viewPoint, viewPoint);
        for (const Point3F* p : {&farLeftUp, &farLeftDown, &farRightUp, &farRightDown})
            box.extend(*p);
        lkUtil::lkOrientClipPlanes(clipPlanes, viewPoint, farLeftUp, farLeftDown, farRightUp, farRightDown);
    }

    void insertObject(SceneObject* obj) {
        if (obj->isGlobalBounds() || sceneBoxInsidePlanes(obj, clipPlanes))
            list.push_back(obj);
    }

    static void prlInsertionCallback(SceneObject* obj, void* key) {
        PotentialRenderList* prl = static_cast<PotentialRenderList*>(key);
        if (obj->isGlobalBounds()) {
            prl->insertObject(obj);
            return;
        }
        const Box3F& wb = obj->getWorldBox();
        // Measured to the nearest point of the box, so a large object counts as near even when its
        // centre is far away.
        const F32 d2 = (nearestInBox(wb, prl->viewPoint) - prl->viewPoint).lenSquared();
        if (d2 >= prl->farDistSquared)
            return;
        // Fog comes before the plane test, so an object fully hidden by fog never reaches the
        // list.
        if (prl->state->isBoxFogVisible(std::sqrt(d2), wb.max.z, wb.min.z))
            prl->insertObject(obj);
    }
};

} // namespace

// True when the object is hidden behind the terrain as seen from the camera.
bool terrCheck(SceneTerrain* terrain, SceneObject* obj, const Point3F& cameraPosition) {
    // Works in terrain space on the four upper corners of the object's box. At a fraction of the
    // way to them, both diagonals must run underground; the sight lines then enter the ground
    // before reaching the object. Any doubt returns false, and the object is drawn.
    if (obj->isGlobalBounds())
        return false;
    const MatrixF& toTerrain = terrain->getWorldTransform();
    Point3F cam;
    toTerrain.mulP(cameraPosition, &cam);
    F32 h = 0;
    terrain->getHeight(Point2F(cam.x, cam.y), &h);
    // With the camera under the surface the test would mean nothing.
    if (cam.z < h)
        return false;
    const Box3F& ob = obj->getObjBox();
    if (std::min(ob.len_x(), ob.len_y()) > 85)
        return false;
    const Box3F& wb = obj->getWorldBox();
    Point3F A(wb.min.x, wb.min.y, wb.max.z), B(wb.min.x, wb.max.y, wb.max.z), C(wb.max.x, wb.min.y, wb.max.z),
        D(wb.max.x, wb.max.y, wb.max.z);
    for (Point3F* p : {&A, &B, &C, &D})
        toTerrain.mulP(*p);
    RayInfo info;
    // The planes tried lie at three quarters, half and a quarter of the way: for a corner 200
    // units off, at 150, 100 and 50.
    for (F32 f : {0.75f, 0.5f, 0.25f}) {
        const Point3F p = cam + (A - cam) * f, q = cam + (D - cam) * f;
        // A hit means the diagonal crosses the surface, so part of it is above ground.
        if (terrain->castRay(p, q, &info))
            continue;
        F32 ph = 0;
        terrain->getHeight(Point2F(p.x, p.y), &ph);
        // No crossing alone could also mean that the diagonal is wholly above ground; the height
        // at one end settles which.
        if (ph <= p.z)
            continue;
        const Point3F p2 = cam + (B - cam) * f, q2 = cam + (C - cam) * f;
        // The second diagonal meets the first at its middle, so without a crossing it is
        // underground too and needs no height check.
        if (terrain->castRay(p2, q2, &info))
            continue;
        if (terrain->castRay(cam, (p2 + q2) * 0.5f, &info))
            return true;
    }
    return false;
}

void SceneGraph::treeTraverseVisit(SceneObject* obj, SceneState* state, U32 stateKey) {
    // An object in no zone is finished at once and prepares no image.
    if (obj->getNumCurrZones() == 0) {
        setTraversal(obj, Done);
        return;
    }
    setTraversal(obj, Working);
    // Owners of the object's zones come first, so their preparation for this view is done before
    // the object's own.
    for (const SceneObjectRef* ref = obj->getZoneRefHead(); ref; ref = ref->nextInObj) {
        SceneObject* owner = getZoneOwner(ref->zone);
        if (owner && traversalOf(owner) == Pending)
            treeTraverseVisit(owner, state, stateKey);
    }
    setTraversal(obj, Done);
    // Occlusion is tried only for objects of limited extent whose zone references are all to zone
    // 0.
    if (mCurrentTerrain && obj->getWorldBox().min.x > -100000 && !obj->isGlobalBounds()) {
        bool outside = true;
        for (const SceneObjectRef* ref = obj->getZoneRefHead(); ref; ref = ref->nextInObj)
            outside &= ref->zone == 0;
        if (outside && terrCheck(mCurrentTerrain, obj, state->getCameraPosition()))
            return;
    }
    // Called with no zone and false, unlike the walk in buildSceneTree, which passes the zone and
    // true.
    obj->prepRenderImage(state, stateKey, 0xFFFFFFFF, false);
}

void SceneGraph::buildSceneTree(SceneState* state, SceneObject* baseObject, U32 baseZone, U32 depth,
                                U32 objectMask) {
    // A fresh key for this view, handed to each prepRenderImage call made for it.
    const U32 key = ++smStateKey;
    const SceneState::ZoneState savedBase = state->getBaseZoneState();

    SceneObject* obj = baseObject;
    U32 zone = baseZone;
    // Moves outward from the camera's zone, from owner to owner, until one returns false or there
    // is no further owner. The guard ends the walk if owners form a ring.
    for (U32 guard = 0; obj && guard <= mZoneManagers.size(); guard++) {
        if (!obj->prepRenderImage(state, key, zone, true))
            break;
        if (obj->getNumCurrZones() != 1)
            Con::errorf("Error, must have one and only one zone to be a traversal root.  %s has %d",
                        obj->getName() ? obj->getName() : "", S32(obj->getNumCurrZones()));
        if (!obj->getZoneRefHead())
            break;
        zone = obj->getZoneRefHead()->zone;
        obj = getZoneOwner(zone);
    }
    // Undoes changes the walk may have made to the base zone; the clip planes set up next depend
    // on it.
    state->getBaseZoneStateNC() = savedBase;

    PotentialRenderList prl;
    prl.setupClipPlanes(state);
    const F32 far = mVisibleDistance * smVisibleDistanceMod;
    prl.farDistSquared = far * far;
    // If the walk stopped at an object, nothing outside its box is searched for; with no object
    // left the search is not narrowed.
    if (obj)
        prl.box.intersect(obj->getWorldBox());
    prl.box.min -= Point3F(5, 5, 5);
    prl.box.max += Point3F(5, 5, 5);
    gClientContainer.findObjects(prl.box, objectMask, PotentialRenderList::prlInsertionCallback, &prl);

    // Marking takes a pass of its own: an owner may be visited early through another object, and
    // marking it Pending later would visit it twice.
    for (U32 i = 0; i < prl.list.size(); i++)
        setTraversal(prl.list[i], Pending);
    for (U32 i = 0; i < prl.list.size(); i++)
        if (traversalOf(prl.list[i]) == Pending)
            treeTraverseVisit(prl.list[i], state, key);

    // Ends the nesting when portals see one another; renderScene starts at depth 1.
    if (depth >= csmMaxTraversalDepth)
        return;
    Vector<SceneState::TransformPortal>& portals = state->getTransformPortals();
    for (U32 i = 0; i < portals.size(); i++) {
        const SceneState::TransformPortal portal = portals[i];
        if (portal.globalZone >= state->getZoneCount())
            continue;
        const SceneState::ZoneState& zs = state->getZoneState(portal.globalZone);
        Point3F cam = state->getCameraPosition();
        portal.owner->transformPosition(portal.portalIndex, cam);
        MatrixF mv, newMV;
        dglGetModelview(&mv);
        portal.owner->transformModelview(portal.portalIndex, mv, &newMV);
        F64 newFrustum[4];
        RectI newViewport;
        // False means the portal shows nothing in this view, so no sub state is made.
        if (!portal.owner->computeNewFrustum(portal.portalIndex, zs.frustum, state->getNearPlane(),
                                             state->getFarPlane(), zs.viewport, newFrustum, newViewport,
                                             state->isFlipCull()))
            continue;
        SceneState* sub = new SceneState(state, mZoneIdEnd, newFrustum[0], newFrustum[1], newFrustum[2],
                                         newFrustum[3], state->getNearPlane(), state->getFarPlane(), newViewport, cam,
                                         newMV, mFogDistance, mVisibleDistance, mFogColor, mFogVolumeCount,
                                         mFogVolumes, state->getEnvironmentMap(), smVisibleDistanceMod);
        // Two flips cancel: a flipping portal seen through another flipping one gives true ^ true
        // = false, normal culling.
        sub->setFlipCull(state->isFlipCull() ^ portal.flipCull);
        sub->setPortal(portal.owner, portal.portalIndex);
        zuvedMatrixMode(GL_MODELVIEW);
        zuvedPushMatrix();
        // Must be current during the recursion, because the nested call reads it with
        // dglGetModelview for its own portals.
        dglLoadMatrix(&newMV);
        SceneObject* owner;
        U32 startZone;
        findZone(portal.traverseStart, owner, startZone);
        buildSceneTree(sub, owner, startZone, depth + 1, objectMask);
        zuvedMatrixMode(GL_MODELVIEW);
        zuvedPopMatrix();
        // Ownership passes to the parent state, whose destructor frees it.
        state->getSubStates().push_back(sub);
    }
}

void SceneGraph::traverseSceneTree(SceneState* state) {
    Vector<SceneState*>& subs = state->getSubStates();
    // Views behind portals are drawn first, the deepest before the rest.
    for (U32 i = 0; i < subs.size(); i++)
        traverseSceneTree(subs[i]);
    if (!state->getParent()) {
        state->renderCurrentImages();
        return;
    }
    // The viewport and projection of the enclosing view are saved here and restored below, since
    // opening the portal may replace them.
    RectI viewport;
    dglGetViewport(&viewport);
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPushMatrix();
    SceneState* parent = state->getParent();
    state->getPortalOwner()->openPortal(state->getPortalIndex(), state, parent);
    // A flipped view reverses the winding of its faces, so the other side is culled until the
    // images are drawn.
    if (state->isFlipCull())
        zuvedCullFace(GL_FRONT);
    state->renderCurrentImages();
    if (state->isFlipCull())
        zuvedCullFace(GL_BACK);
    state->getPortalOwner()->closePortal(state->getPortalIndex(), state, parent);
    dglSetViewport(viewport);
    // Drawing leaves the modelview mode selected; without this the pop would hit the wrong stack.
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPopMatrix();
    zuvedMatrixMode(GL_MODELVIEW);
}

void SceneGraph::renderScene(U32 objectMask) {
    PROFILE_SCOPE(SceneGraphRender);
    smRenderCount++;
    // Keeps the visible range between half and full distance.
    smVisibleDistanceMod = std::clamp(smVisibleDistanceMod, 0.5f, 1.0f);
    MatrixF modelview;
    dglGetModelview(&modelview);
    MatrixF inv = modelview;
    inv.inverse();
    // The modelview takes world to camera, so the position in its inverse is the camera's.
    mBaseCameraPosition = inv.getPosition();
    F64 l, r, b, t, n, f;
    dglGetFrustum(&l, &r, &b, &t, &n, &f);
    RectI viewport;
    dglGetViewport(&viewport);
    TextureHandle envMap;
    if (mCurrentSky)
        envMap = mCurrentSky->getEnvironmentMap();
    // Serves as both far plane and visible distance: 1000 with a factor of 0.5 gives 500.
    const F32 V = mVisibleDistance * smVisibleDistanceMod;
    SceneState* state = new SceneState(nullptr, mZoneIdEnd, l, r, b, t, n, V, viewport, mBaseCameraPosition,
                                       modelview, mFogDistance * smVisibleDistanceMod, V, mFogColor,
                                       mFogVolumeCount, mFogVolumes, envMap, smVisibleDistanceMod);
    {
        PROFILE_SCOPE(BuildFogTexture);
        // Built from the new state's fog and uploaded before anything is drawn.
        if (useSpecial)
            buildFogTextureSpecial(state);
        else
            buildFogTexture(state);
        uploadFogTexture();
    }
    SceneObject* owner;
    U32 zone;
    findZone(mBaseCameraPosition, owner, zone);
    {
        PROFILE_SCOPE(BuildSceneTree);
        if (smDetailBegin)
            smDetailBegin();
        buildSceneTree(state, owner, zone, 1, objectMask);
        if (smDetailEnd)
            smDetailEnd();
    }
    {
        PROFILE_SCOPE(RegisterLights);
        // After the tree is built and before drawing starts.
        if (mLightManager)
            mLightManager->lkRegisterGlobalLights(false);
    }
    {
        PROFILE_SCOPE(TraverseScene);
        traverseSceneTree(state);
    }
    // Frees the sub states and all their images with it.
    delete state;
}
