/*
 * Turns groups of markers into paths in the server's path manager. A path sorts its markers by
 * sequence number, copies their transforms, times and smoothing into parallel arrays and hands
 * these over under its path id. The id is allocated on the first update, which comes from the pass
 * after mission load or from an edit to a marker; from then on, adding or removing a marker
 * updates the path by itself. Markers are neither ghosted nor drawn until the editor is enabled.
 */
#include "game/mission/path.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/bitStream.h"
#include "game/mission/pathManager.h"
#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "scene/objectTypes.h"
#include "scene/sceneState.h"
#include "sim/consoleTypes.h"
#include "sim/sim.h"

#include <algorithm>
#include <vector>

IMPLEMENT_CLASS_RECORD(Path);
IMPLEMENT_NET_CLASS_RECORD(Marker, 1, AbstractClassRep::NetTypeObject, 0);

namespace {

const EnumTable::Enums kSmoothingEnums[] = {
    {Marker::SmoothingTypeSpline, "Spline"},
    {Marker::SmoothingTypeLinear, "Linear"},
};
// The count must match the entries in the array above, here and for the knot table.
EnumTable gSmoothingTable(2, kSmoothingEnums);

const EnumTable::Enums kKnotEnums[] = {
    {Marker::KnotTypeNormal, "Normal"},
    {Marker::KnotTypePositionOnly, "Position Only"},
    {Marker::KnotTypeKink, "Kink"},
};
EnumTable gKnotTable(3, kKnotEnums);

// Non-markers compare equal and come before markers; markers by sequence number.
bool markerBefore(SimObject* a, SimObject* b) {
    Marker* ma = dynamic_cast<Marker*>(a);
    Marker* mb = dynamic_cast<Marker*>(b);
    // True only for a non-marker against a marker, which keeps the ordering consistent for
    // std::sort. The sort is not stable, so markers with equal numbers may come out in either
    // order.
    if (!ma || !mb)
        return !ma && mb;
    return ma->mSeqNum < mb->mSeqNum;
}

} // namespace

// ---- Path ----

void Path::initPersistFields() {
    Parent::initPersistFields();
    addField("isLooping", TypeBool, FIELD_OFFSET(mIsLooping, Path));
}

void Path::addObject(SimObject* object) {
    Parent::addObject(object);
    // Until the path has an id, members are only collected; otherwise each marker added during
    // loading would trigger a full update.
    if (mPathIndex != NoPathIndex && dynamic_cast<Marker*>(object))
        updatePath();
}

void Path::removeObject(SimObject* object) {
    // The type is read before the parent's call, so the object is not touched after it has left
    // the group.
    const bool wasMarker = dynamic_cast<Marker*>(object) != nullptr;
    Parent::removeObject(object);
    if (mPathIndex != NoPathIndex && wasMarker)
        updatePath();
}

void Path::sortMarkers() {
    std::vector<SimObject*> objects(mObjectList.begin(), mObjectList.end());
    std::sort(objects.begin(), objects.end(), markerBefore);
    // The same members in a new order: no membership test per member.
    mObjectList.clear();
    for (SimObject* object : objects)
        mObjectList.insert(mObjectList.end(), object);
}

void Path::updatePath() {
    if (!gServerPathManager)
        return;
    // The id is kept for later calls, so an update replaces the same path instead of adding
    // another.
    if (mPathIndex == NoPathIndex)
        mPathIndex = gServerPathManager->allocatePathId();
    sortMarkers();
    Vector<Point3F> positions;
    Vector<QuatF> rotations;
    Vector<U32> times;
    Vector<U32> smoothingTypes;
    positions.reserve(mObjectList.size());
    rotations.reserve(mObjectList.size());
    times.reserve(mObjectList.size());
    smoothingTypes.reserve(mObjectList.size());
    // The four arrays stay in step: entry i of each belongs to the same marker. Members that are
    // not markers add to none of them.
    for (SimObject* object : mObjectList) {
        Marker* marker = dynamic_cast<Marker*>(object);
        if (!marker)
            continue;
        Point3F pos;
        // Column 3 of the transform holds the translation.
        marker->getTransform().getColumn(3, &pos);
        positions.push_back(pos);
        rotations.push_back(QuatF(marker->getTransform()));
        times.push_back(U32(marker->mMSToNext));
        smoothingTypes.push_back(U32(marker->mSmoothingType));
    }
    gServerPathManager->updatePath(mPathIndex, positions, rotations, times, smoothingTypes);
}

ConsoleMethod(Path, getPathId, S32, 2, 2, "()") {
    return object->getPathIndex() == Path::NoPathIndex ? -1 : S32(object->getPathIndex());
}

// Every Path under "MissionGroup", breadth first, enters the server path table.
ConsoleFunction(pathOnMissionLoadDone, void, 1, 1, "()") {
    SimGroup* mission = nullptr;
    Sim::findObject("MissionGroup", mission);
    // The table is emptied even when no mission group is found.
    if (gServerPathManager)
        gServerPathManager->clearPaths();
    if (!mission)
        return;
    // Groups are held by id: a path's update runs no script, but a group may still go away.
    std::vector<U32> groups{mission->getId()};
    // Each pass covers one level and appends the next. A mission with two subgroups gives the
    // ranges 0 to 1 and then 1 to 3; the walk ends when a pass adds nothing. Indexes are used
    // because push_back may move the vector's storage.
    for (size_t start = 0; start < groups.size();) {
        const size_t end = groups.size();
        for (size_t i = start; i < end; ++i) {
            SimGroup* group = nullptr;
            if (!Sim::findObject(groups[i], group))
                continue;
            for (SimObject* child : *group)
                if (dynamic_cast<SimGroup*>(child))
                    groups.push_back(child->getId());
        }
        start = end;
    }
    // The ids are looked up again here, so a group that has gone is skipped, as are groups that
    // are not paths.
    for (U32 id : groups) {
        Path* path = nullptr;
        if (Sim::findObject(id, path))
            path->updatePath();
    }
}

// ---- Marker ----

Marker::Marker() {
    // Assigned, not or-ed in, so any type bits from the base class are dropped.
    mTypeMask = MarkerObjectType;
    mNetFlags &= ~Ghostable;
}

void Marker::initPersistFields() {
    Parent::initPersistFields();
    addGroup("Misc");
    addField("seqNum", TypeS32, FIELD_OFFSET(mSeqNum, Marker));
    addField("type", TypeEnum, FIELD_OFFSET(mKnotType, Marker), 1, &gKnotTable);
    addField("msToNext", TypeS32, FIELD_OFFSET(mMSToNext, Marker));
    addField("smoothingType", TypeEnum, FIELD_OFFSET(mSmoothingType, Marker), 1, &gSmoothingTable);
    endGroup("Misc");
}

void Marker::onGroupAdd() {
    // Numbers the marker by the group's size at this moment, replacing any earlier number, so
    // markers added one after another to a growing group sort in that order.
    if (SimGroup* group = getGroup())
        mSeqNum = S32(group->size());
}

bool Marker::onAdd() {
    if (!Parent::onAdd())
        return false;
    // A box half a unit wide around the origin, which also encloses the wedge that renderObject()
    // draws.
    mObjBox = Box3F(-0.25f, -0.25f, -0.25f, 0.25f, 0.25f, 0.25f);
    resetWorldBox();
    return true;
}

void Marker::onRemove() {
    Parent::onRemove();
}

void Marker::inspectPostApply() {
    Parent::inspectPostApply();
    // Unlike adding a marker, this updates the path even if it has no id yet, and so gives it one.
    if (Path* path = dynamic_cast<Path*>(getGroup()))
        path->updatePath();
}

void Marker::onEditorEnable() {
    // Makes the marker ghostable and always in scope, so that clients see it while editing;
    // onEditorDisable() undoes each step.
    mNetFlags |= Ghostable;
    setScopeAlways();
    addToScene();
}

void Marker::onEditorDisable() {
    removeFromScene();
    mNetFlags &= ~Ghostable;
    clearScopeAlways();
}

U32 Marker::packUpdate(NetConnection* conn, U32 mask, BitStream* stream) {
    const U32 retMask = Parent::packUpdate(conn, mask, stream);
    // Written whatever the mask says and without a flag, so unpackUpdate() must read a transform
    // on every update.
    stream->writeAffineTransform(getTransform());
    return retMask;
}

void Marker::unpackUpdate(NetConnection* conn, BitStream* stream) {
    Parent::unpackUpdate(conn, stream);
    MatrixF mat;
    stream->readAffineTransform(&mat);
    setTransform(mat);
}

bool Marker::prepRenderImage(SceneState* state, U32 stateKey, U32, bool) {
    return prepOwnRenderImage(state, stateKey, false, SceneRenderImage::SortNormal);
}

void Marker::renderObject(SceneState* state, SceneRenderImage*) {
    static const Point3F kWedge[4] = {{-1, -1, 0}, {0, 1, 0}, {1, -1, 0}, {0, -0.75f, 0.5f}};
    static const U32 kFaces[4][3] = {{0, 3, 1}, {3, 1, 2}, {0, 3, 2}, {0, 2, 1}};
    RectI viewport;
    // The viewport and both matrices are saved here and restored at the end, so the projection set
    // up for this marker does not carry over to later drawing.
    dglGetViewport(&viewport);
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPushMatrix();
    state->setupObjectProjection(this);
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPushMatrix();
    dglMultMatrix(&getTransform());
    zuvedScalef(mObjScale.x, mObjScale.y, mObjScale.z);
    zuvedDisable(GL_CULL_FACE);
    zuvedColor3f(0, 1, 0);
    for (const U32* face : kFaces) {
        zuvedBegin(GL_LINE_LOOP);
        for (U32 k = 0; k < 3; ++k) {
            // Scales the wedge to a quarter: x and y stay within 0.25 of the centre and the tip
            // rises to 0.125, before the object's own scale.
            const Point3F p = kWedge[face[k]] * 0.25f;
            zuvedVertex3f(p.x, p.y, p.z);
        }
        zuvedEnd();
    }
    // Each pop needs its own matrix mode selected first, and the function ends in model-view mode.
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPopMatrix();
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPopMatrix();
    zuvedMatrixMode(GL_MODELVIEW);
    dglSetViewport(viewport);
}

void registerPathClasses() {
    // Repeated calls do nothing, so each class is registered once. The path manager's network
    // event is registered here as well.
    static bool done = false;
    if (done)
        return;
    done = true;
    AbstractClassRep::registerClassRep(&Path::dynClassRep);
    AbstractClassRep::registerClassRep(&Marker::dynClassRep);
    AbstractClassRep::registerClassRep(&PathManagerEvent::dynClassRep);
}
