/*
 * Puts a static shape into the world and serves it to collision, ray casts, the network and
 * drawing. onAdd does the one-time work: it loads the shape, makes the instance and sorts the
 * details into a collision list and a ray list, which the later queries walk. buildConvex hands
 * out hulls that find their detail by list index through the owning object, so onRemove drops them
 * before the instance. Drawing takes two steps: prepRenderImage picks a detail level and queues a
 * solid image, a translucent one or both, then renderObject draws the kind it is given.
 */
#include "game/shapes/tsStatic.h"

#include "collision/abstractPolyList.h"
#include "collision/collision.h"
#include "console/console.h"
#include "core/bitStream.h"
#include "core/stringTable.h"
#include "game/shapes/shapeFiles.h"
#include "game/shapes/staticShape.h"
#include "gfx/dgl.h"
#include "gfx/gTexManager.h"
#include "gfx/zuvEd.h"
#include "net/netConnection.h"
#include "platform/platformString.h"
#include "scene/objectTypes.h"
#include "scene/sceneState.h"
#include "sim/consoleTypes.h"
#include "ts/detailManager.h"
#include "ts/tsShapeInstance.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_NET_CLASS_RECORD(TSStatic, 1, AbstractClassRep::NetTypeObject, 0);

namespace {

bool nameContains(const TSShape* shape, S32 detail, const char* pattern) {
    return detailNameContains(shape->getName(shape->details[U32(detail)].nameIndex), pattern);
}

void writeF32(BitStream* stream, F32 v) {
    stream->write(v);
}

// The value starts at 0, so a read that stores nothing yields 0 and not an undefined number.
F32 readF32(BitStream* stream) {
    F32 v = 0;
    stream->read(&v);
    return v;
}

} // namespace

// ---- TSStaticConvex ----

void TSStaticConvex::findNodeTransform() {
    // hullId is a position in mCollisionDetails, not a detail number: with collision details {3,
    // 5}, hull 1 stands for detail 5. The pointer stays null without an instance or with an index
    // past the list, and getTransform then falls back to the object's own transform.
    TSShapeInstance* si = pStatic->mShapeInstance;
    nodeTransform = si && hullId < pStatic->mCollisionDetails.size()
                        ? si->getCollisionNodeTransform(pStatic->mCollisionDetails[hullId])
                        : nullptr;
}

const MatrixF& TSStaticConvex::getTransform() const {
    if (!nodeTransform)
        return pStatic->getTransform();
    // One matrix is shared by every hull that has a node transform, so the returned reference
    // holds only until the next such call. Copy it before asking a second hull.
    static MatrixF result;
    result.mul(pStatic->getTransform(), *nodeTransform);
    return result;
}

Box3F TSStaticConvex::getBoundingBox() const {
    return getBoundingBox(pStatic->getTransform(), pStatic->getScale());
}

Box3F TSStaticConvex::getBoundingBox(const MatrixF& mat, const Point3F& scale) const {
    return scaledBox(box, mat, scale);
}

Point3F TSStaticConvex::support(const Point3F& v) const {
    TSShapeInstance* si = pStatic->mShapeInstance;
    // Without an instance or a valid index the hull has no points, and the origin stands in for
    // the support point.
    if (!si || hullId >= pStatic->mCollisionDetails.size())
        return Point3F(0, 0, 0);
    return si->hullSupport(v, pStatic->mCollisionDetails[hullId]);
}

void TSStaticConvex::getFeatures(const MatrixF& mat, const Point3F& n, ConvexFeature* cf) {
    // Material and object are filled in before the check, so the feature names its owner even when
    // no hull geometry can be added.
    cf->material = 0;
    cf->object = pStatic;
    TSShapeInstance* si = pStatic->mShapeInstance;
    if (si && hullId < pStatic->mCollisionDetails.size())
        si->hullFeatures(mat, n, cf, pStatic->mCollisionDetails[hullId]);
}

void TSStaticConvex::getPolyList(AbstractPolyList* list) {
    list->setTransform(&pStatic->getTransform(), pStatic->getScale());
    list->setObject(pStatic);
    TSShapeInstance* si = pStatic->mShapeInstance;
    if (!si || hullId >= pStatic->mCollisionDetails.size())
        return;
    const S32 dl = pStatic->mCollisionDetails[hullId];
    // The detail is posed first, so that the polygons are built from its current node transforms.
    si->animate(dl);
    si->buildPolyList(list, dl);
}

// ---- TSStatic ----

TSStatic::TSStatic() : mShapeName(StringTable->insert("")) {
    mNetFlags |= Ghostable | ScopeAlways;
    mTypeMask |= StaticObjectType | StaticTSObjectType | StaticRenderedObjectType | StaticGeometryOccluderType;
    // The list head lives from constructor to destructor. onRemove only empties it, so the object
    // can be added to a scene again.
    mConvexList = new Convex;
}

TSStatic::~TSStatic() {
    delete mConvexList;
    mConvexList = nullptr;
    // onRemove leaves this pointer null, so the delete matters for an object destroyed without
    // having passed through onRemove.
    delete mShapeInstance;
    mShapeInstance = nullptr;
}

void TSStatic::initPersistFields() {
    Parent::initPersistFields();
    addGroup("Media");
    addField("shapeName", TypeFilename, FIELD_OFFSET(mShapeName, TSStatic));
    endGroup("Media");
    addLightingFields();
}

void TSStatic::registerClasses() {
    static bool done = false;
    if (!done) {
        done = true;
        AbstractClassRep::registerClassRep(&TSStatic::dynClassRep);
    }
}

bool TSStatic::onAdd() {
    if (!Parent::onAdd())
        return false;
    if (!mShapeName || !mShapeName[0]) {
        Con::errorf("TSStatic::onAdd: no shape name!");
        return false;
    }
    mShape = ResourceManager ? ResourceManager->load(mShapeName) : nullptr;
    if (!mShape) {
        Con::errorf("TSStatic::onAdd: unable to load shape: %s", mShapeName);
        return false;
    }
    // Only a client loads materials here. Missing ones refuse the object only if files were
    // downloaded; otherwise it is added without them.
    if (isClientObject() && !mShape->preloadMaterialList() && NetConnection::mFilesWereDownloaded)
        return false;

    // Refused as a bad shape would be: one instance of it would not fit in memory.
    if (!TSShapeInstance::fitsInMemory(*mShape))
        return false;

    // The world box is derived from the object box, so the shape's bounds must be in place before
    // resetWorldBox.
    mObjBox = mShape->bounds;
    resetWorldBox();
    setRenderTransform(mObjToWorld);

    delete mShapeInstance;
    mShapeInstance = TSShapeInstance::create(mShape, isClientObject(), this);
    if (!mShapeInstance)
        return false;

    TSShape* shape = mShape.getObject();
    // Both lists are built afresh, so adding the object again does not double their entries.
    mCollisionDetails.clear();
    mLOSDetails.clear();
    const S32 count = S32(shape->details.size());
    for (S32 i = 0; i < count; ++i) {
        if (!nameContains(shape, i, "collision-"))
            continue;
        mCollisionDetails.push_back(i);
        char name[32];
        // Each collision detail gets one ray detail at the same position of the other list.
        // Collision detail 2 looks for "LOS-11" and, when the shape has none, rays are tested
        // against detail 2 itself.
        dSprintf(name, sizeof(name), "LOS-%d", i + 9);
        const S32 los = shape->findDetail(name);
        mLOSDetails.push_back(los >= 0 ? los : i);
    }
    // Ray details that no collision detail claimed are appended after the pairs. The search keeps
    // a detail already paired above from being tested twice for each ray.
    for (S32 i = 0; i < count; ++i) {
        if (!nameContains(shape, i, "los-"))
            continue;
        bool present = false;
        for (S32 d : mLOSDetails)
            present |= d == i;
        if (!present)
            mLOSDetails.push_back(i);
    }
    // Refused by the shape's name, as a shape that cannot be read.
    if (!shape->loadAccelerators(mCollisionDetails))
        return false;

    // Comes after every check that can refuse the shape, so the scene never receives an object
    // without an instance and its detail lists.
    addToScene();
    return true;
}

void TSStatic::onRemove() {
    // The hulls reach the instance through pStatic, so they go before it is deleted.
    mConvexList->nukeList();
    removeFromScene();
    delete mShapeInstance;
    mShapeInstance = nullptr;
    Parent::onRemove();
}

void TSStatic::setTransform(const MatrixF& mat) {
    Parent::setTransform(mat);
    // There is no movement to smooth between ticks, so the drawn transform follows the real one at
    // once.
    setRenderTransform(mat);
}

void TSStatic::inspectPostApply() {
    Parent::inspectPostApply();
    // Setting every bit includes LightingMask, so edited lighting is sent again along with the
    // rest.
    if (isServerObject())
        setMaskBits(0xFFFFFFFF);
}

U32 TSStatic::packUpdate(NetConnection* conn, U32 mask, BitStream* stream) {
    const U32 ret = Parent::packUpdate(conn, mask, stream);
    // Matrix, scale and name go out in every update whatever the mask says; only the lighting
    // block depends on it. unpackUpdate must read in exactly this order.
    for (U32 i = 0; i < 16; ++i)
        writeF32(stream, mObjToWorld[i]);
    writeF32(stream, mObjScale.x);
    writeF32(stream, mObjScale.y);
    writeF32(stream, mObjScale.z);
    stream->writeString(mShapeName);
    if (stream->writeFlag(mask & LightingMask))
        packLightingBlock(this, conn, stream);
    return ret;
}

void TSStatic::unpackUpdate(NetConnection* conn, BitStream* stream) {
    Parent::unpackUpdate(conn, stream);
    MatrixF mat;
    for (U32 i = 0; i < 16; ++i)
        mat[i] = readF32(stream);
    Point3F scale;
    scale.x = readF32(stream);
    scale.y = readF32(stream);
    scale.z = readF32(stream);
    setScale(scale);
    setTransform(mat);
    // The name is only stored here; onAdd is what turns it into a shape.
    mShapeName = stream->readSTString();
    if (stream->readFlag())
        unpackLightingBlock(this, stream);
}

// ---- collision ----

void TSStatic::buildConvex(const Box3F& box, Convex* convex) {
    if (!mShapeInstance)
        return;
    mConvexList->collectGarbage();
    Box3F realBox = box;
    // The query box is brought into the shape's own unscaled space, where mObjBox is given. After
    // the matrix, a side spanning 4 to 6 on an axis with scale 2 becomes 2 to 3.
    mWorldToObj.mul(realBox);
    realBox.min.convolveInverse(mObjScale);
    realBox.max.convolveInverse(mObjScale);
    if (!realBox.isOverlapped(getObjBox()))
        return;
    for (U32 i = 0; i < mCollisionDetails.size(); ++i) {
        const TSShape::ConvexHullAccelerator* hull = mShape->getAccelerator(mCollisionDetails[i]);
        if (!hull || hull->vertexCount == 0)
            continue;
        // A hull already in the caller's working list is kept as it is, so repeated queries do not
        // pile up duplicates.
        if (workingListHasHull(convex, StaticShapeConvexType, &TSStaticConvex::pStatic, this, i))
            continue;
        TSStaticConvex* cp = new TSStaticConvex;
        mConvexList->registerObject(cp);
        convex->addToWorkingList(cp);
        cp->object = this;
        cp->pStatic = this;
        cp->hullId = i;
        // Every hull carries the bounds of the whole object, not its own tighter box.
        cp->box = mObjBox;
        // Must follow the assignments of pStatic and hullId, since it reads both.
        cp->findNodeTransform();
    }
}

// The box and sphere are ignored: the polygons of all collision details are offered. The result
// says whether there are such details, not whether a polygon was added.
bool TSStatic::buildPolyList(AbstractPolyList* polyList, const Box3F&, const SphereF&) {
    if (!mShapeInstance)
        return false;
    polyList->setTransform(&mObjToWorld, mObjScale);
    polyList->setObject(this);
    for (S32 dl : mCollisionDetails)
        mShapeInstance->buildPolyList(polyList, dl);
    return !mCollisionDetails.empty();
}

bool TSStatic::castRay(const Point3F& start, const Point3F& end, RayInfo* info) {
    if (!mShapeInstance)
        return false;
    // Each detail overwrites *info, so the nearest hit is kept aside. With hits at t 0.6 and then
    // 0.4 the second is kept; a later one at 0.5 changes nothing. The kept hit is copied back only
    // after all details are tested.
    RayInfo shortest;
    shortest.t = 1e8f;
    bool hit = false;
    for (S32 dl : mLOSDetails) {
        mShapeInstance->animate(dl);
        if (mShapeInstance->castRay(start, end, info, dl) && info->t < shortest.t) {
            shortest = *info;
            hit = true;
        }
    }
    if (!hit)
        return false;
    *info = shortest;
    info->object = this;
    return true;
}

// ---- drawing ----

bool TSStatic::isLostInFog(const SceneState* state) const {
    const Point3F pos = getRenderPosition();
    F32 dist = (pos - state->getCameraPosition()).len();
    // Keeps the distance above zero when the camera sits on the object's origin.
    if (dist < 0.01f)
        dist = 0.01f;
    return state->getHazeAndFog(dist, pos.z - state->getCameraPosition().z) > 0.99f;
}

// The images put into the scene state are the real outcome; the return value is false on every
// path.
bool TSStatic::prepRenderImage(SceneState* state, U32 stateKey, U32, bool) {
    if (isLastState(state, stateKey))
        return false;
    // Marked before the visibility checks, so an object rejected here is not examined again under
    // the same state key.
    setLastState(state, stateKey);
    if (!mShapeInstance || !state->isObjectRendered(this) || isLostInFog(state))
        return false;
    const Point3F pos = getRenderPosition();
    F32 dist = (pos - state->getCameraPosition()).len();
    if (dist < 0.01f)
        dist = 0.01f;
    // Detail selection gets the inverse of the largest scale: scales 1, 2 and 4 give 0.25. A
    // largest scale of zero or less gives 1, which avoids dividing by zero.
    const F32 largest = std::fmax(mObjScale.x, std::fmax(mObjScale.y, mObjScale.z));
    if (DetailManager::get())
        DetailManager::get()->selectPotential(mShapeInstance, dist, largest > 0 ? 1.0f / largest : 1.0f,
                                              &DetailManager::smDefaultProfile);
    if (mShapeInstance->getCurrentDetail() < 0)
        return false;
    if (mShapeInstance->hasSolid()) {
        SceneRenderImage* image = new SceneRenderImage;
        image->object = this;
        image->sortType = SceneRenderImage::SortNormal;
        image->textureSortKey = mShapeInstance->getRenderSortKey();
        state->insertRenderImage(image);
    }
    // A shape with both kinds of surface queues two images and is drawn twice. The translucent one
    // carries a reference point to be sorted by, the solid one a texture key.
    if (mShapeInstance->hasTranslucency()) {
        SceneRenderImage* image = new SceneRenderImage;
        image->object = this;
        image->isTranslucent = true;
        image->sortType = SceneRenderImage::SortPoint;
        state->setImageRefPoint(this, image);
        state->insertRenderImage(image);
    }
    return false;
}

void TSStatic::renderObject(SceneState* state, SceneRenderImage* image) {
    // Leaves before anything is pushed, so the matrix stacks stay balanced.
    if (!mShapeInstance || (DetailManager::get() && !DetailManager::get()->selectCurrent(mShapeInstance)))
        return;
    RectI viewport;
    dglGetViewport(&viewport);
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPushMatrix();
    mShapeInstance->setupStaticLighting(this, false);
    state->setupObjectProjection(this);

    // Small on screen from outside its box: the textures' reduced copies.
    const Box3F& box = getRenderWorldBox();
    const Point3F& eye = state->getCameraPosition();
    if (!box.isContained(eye)) {
        Point3F nearest;
        // Clamping the eye to the box gives the box's nearest point: on an axis spanning 0 to 10,
        // an eye at 12 yields 10 and an eye at 4 yields 4.
        for (U32 axis = 0; axis < 3; ++axis)
            nearest[axis] = std::clamp(eye[axis], box.min[axis], box.max[axis]);
        // The size is the mean edge of the unscaled box, so edges 2, 3 and 4 give 3. Reduced
        // textures are used when its projected radius falls below 25 * 0.0625 = 1.5625.
        const F32 size = (mObjBox.len_x() + mObjBox.len_y() + mObjBox.len_z()) / 3.0f;
        if (dglProjectRadius((nearest - eye).len(), size) / 25.0f < 0.0625f)
            TextureManager::smUseSmallTextures = true;
    }

    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPushMatrix();
    dglMultMatrix(&getRenderTransform());
    zuvedScalef(mObjScale.x, mObjScale.y, mObjScale.z);
    mShapeInstance->setEnvironmentMap(state->getEnvironmentMap().getGLName());
    mShapeInstance->setEnvironmentMapOn(true, 1.0f);

    const Point3F pos = getRenderPosition();
    const F32 dist = (pos - state->getCameraPosition()).len();
    mShapeInstance->setupFog(state->getHazeAndFog(dist, pos.z - state->getCameraPosition().z), state->getFogColor());

    // These switches are static and affect every shape instance. They select the half of the shape
    // this image stands for and must be cleared after drawing, as must the small-texture switch,
    // or the next shape would inherit them.
    TSShapeInstance::smNoRenderTranslucent = !image->isTranslucent;
    TSShapeInstance::smNoRenderNonTranslucent = image->isTranslucent;
    mShapeInstance->animate();
    mShapeInstance->render();
    TSShapeInstance::smNoRenderTranslucent = false;
    TSShapeInstance::smNoRenderNonTranslucent = false;
    TextureManager::smUseSmallTextures = false;

    // Pops mirror the pushes, one for each stack, and modelview is left as the current mode.
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPopMatrix();
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPopMatrix();
    zuvedMatrixMode(GL_MODELVIEW);
    mShapeInstance->resetStaticLighting();
    dglSetViewport(viewport);
}
