// The placed interior as a zone manager and a collision object: world-space questions carried into
// the unscaled object space of detail level 0 and the answers carried back. Interior zone 0 is the
// outside; interior zone z >= 1 is scene zone (zone range start + z - 1).
#include "interior/interiorInstance.h"

#include "collision/abstractPolyList.h"
#include "collision/collision.h"
#include "console/console.h"
#include "interior/interior.h"
#include "interior/interiorConvex.h"
#include "scene/objectTypes.h"
#include "scene/sceneGraph.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr U32 MaxOverlappingZones = SceneGraph::csmMaxZonesPerObject;

// Scratch storage reused by the queries (main thread only), so repeated queries do not allocate.
std::vector<U16>& zoneScratch() {
    static std::vector<U16> scratch;
    return scratch;
}

std::vector<U16>& hullScratch() {
    static std::vector<U16> scratch;
    return scratch;
}

} // namespace

// mWorldToObj takes out position and rotation but not scale, so each axis is divided by the scale
// afterwards. With the building unrotated at (10, 0, 0) and scale 2, world (14, 0, 0) becomes (4,
// 0, 0) and then (2, 0, 0).
Point3F InteriorInstance::toInteriorSpace(const Point3F& world) const {
    Point3F p;
    mWorldToObj.mulP(world, &p);
    p.convolveInverse(mObjScale);
    return p;
}

bool InteriorInstance::onSceneAdd(SceneGraph* graph) {
    if (!Parent::onSceneAdd(graph))
        return false;
    // The outside is not registered, hence one zone fewer: a level with 5 zones asks for 4, and a
    // level with the outside alone asks for none.
    if (getNumDetailLevels() > 0 && getDetailLevel(0)->getNumZones() > 1)
        graph->registerZones(this, getDetailLevel(0)->getNumZones() - 1);
    return true;
}

void InteriorInstance::onSceneRemove() {
    if (mZoneRangeStart != 0xFFFFFFFF && mSceneManager)
        mSceneManager->unregisterZones(this);
    Parent::onSceneRemove();
}

bool InteriorInstance::getOverlappingZones(SceneObject* obj, U32* zones, U32* numZones) {
    *numZones = 0;
    if (getNumDetailLevels() == 0)
        return false;
    Interior* interior = getDetailLevel(0);

    // Built left to right but applied right to left: a point of the other object's box is scaled,
    // moved to the world, brought into this building's frame and divided by the building's scale,
    // which puts it in interior space.
    MatrixF xform(true);
    xform.scale(Point3F(1.0f / mObjScale.x, 1.0f / mObjScale.y, 1.0f / mObjScale.z));
    xform.mul(mWorldToObj);
    xform.mul(obj->getTransform());
    xform.scale(obj->getScale());

    std::vector<U16>& scratch = zoneScratch();
    scratch.assign(std::max<U32>(interior->getNumZones(), 1), 0);
    U32 count = 0;
    const bool result = interior->scanZones(obj->getObjBox(), xform, scratch.data(), &count);
    if (count > MaxOverlappingZones) {
        Con::warnf("Too many zones returned for query on %s.  Returning first %d", mInteriorFileName,
                   S32(MaxOverlappingZones));
        count = MaxOverlappingZones;
    }
    for (U32 i = 0; i < count; ++i)
        zones[i] = mZoneRangeStart + scratch[i] - 1;
    *numZones = count;
    return result;
}

U32 InteriorInstance::getPointZone(const Point3F& p) {
    if (getNumDetailLevels() == 0 || getDetailLevel(0)->getNumZones() == 0)
        return 0;
    const U32 zone = getDetailLevel(0)->getZoneForPoint(toInteriorSpace(p));
    // Outside and in no zone at all both read as 0 here; getPointInsideScale, which must tell them
    // apart, asks the level directly.
    if (zone == 0xFFFFFFFF || zone == 0)
        return 0;
    return mZoneRangeStart + zone - 1;
}

// The flags are sized by the zone count rather than a fixed 256 entries.
bool InteriorInstance::scopeObject(const Point3F& rootPosition, F32, bool* zoneScopeState) {
    if (!isLoaded() || getNumDetailLevels() == 0)
        return false;
    Interior* interior = getDetailLevel(0);
    const U32 zoneCount = interior->getNumZones();
    static std::unique_ptr<bool[]> flags;
    static U32 flagCapacity = 0;
    if (flagCapacity < std::max<U32>(zoneCount, 1)) {
        flagCapacity = std::max<U32>(zoneCount, 1);
        flags.reset(new bool[flagCapacity]);
    }
    // The whole buffer is cleared, or flags left by a building asked about earlier would show up
    // as zones in scope here.
    std::fill(flags.get(), flags.get() + flagCapacity, false);
    const U32 sceneZone = getPointZone(rootPosition);
    // Undoes the mapping of getPointZone: scene zone 22 with a range start of 20 is interior zone
    // 3, while 0 stays the outside.
    const S32 baseZone = sceneZone == 0 ? 0 : S32(sceneZone - mZoneRangeStart + 1);
    const bool result = interior->scopeZones(baseZone, toInteriorSpace(rootPosition), flags.get());
    // Starts at 1 because the outside has no place in this building's range. Cleared flags are
    // copied too, so each inner zone's entry is overwritten whether it is in scope or not.
    for (U32 z = 1; z < zoneCount; ++z)
        zoneScopeState[mZoneRangeStart + z - 1] = flags[z];
    return result;
}

// A face from a ray hit names a surface of detail level 0; one outside its surfaces counts as inside.
bool InteriorInstance::isSurfaceOutsideVisible(S32 face) {
    if (getNumDetailLevels() == 0 || face < 0)
        return false;
    const Interior* interior = getDetailLevel(0);
    return U32(face) < interior->getSurfaceCount() && interior->isSurfaceOutsideVisible(U32(face));
}

// Writes 0 for a point outside and 1 for one well inside, fading towards 0 near the openings to
// the outside. With a falloff of 10 and one such opening 4 units away the sum is 0.6 and the scale
// 0.4; a second at the same distance makes the sum 1.2, which is clamped and gives 0. Without a
// detail level the scale is left unwritten.
bool InteriorInstance::getPointInsideScale(const Point3F& point, F32* scale) {
    if (getNumDetailLevels() == 0)
        return false;
    Interior* interior = getDetailLevel(0);
    const Point3F osPoint = toInteriorSpace(point);
    const U32 zone = interior->getZoneForPoint(osPoint);
    if (zone == 0xFFFFFFFF) {
        *scale = 1.0f;
        return true;
    }
    if (zone == 0) {
        *scale = 0.0f;
        return true;
    }
    const Interior::Zone& z = interior->mZones[zone];
    const F32 falloff = Con::getFloatVariable("Interior::insideDistanceFalloff", 10.0f);
    F32 sum = 0.0f;
    bool anyOutside = false;
    for (U32 i = 0; i < z.portalCount; ++i) {
        const Interior::Portal& portal = interior->mPortals[interior->mZonePortals[z.portalStart + i]];
        if (portal.frontZone != 0 && portal.backZone != 0)
            continue;
        anyOutside = true;
        // Every non-empty fan adds its own share, measured from the average of its points, so a
        // portal split into two fans counts twice.
        for (U32 f = 0; f < portal.triFanCount; ++f) {
            const Interior::TriFan& fan = interior->mTriFans[portal.triFanStart + f];
            if (fan.windingCount == 0)
                continue;
            Point3F center(0, 0, 0);
            for (U32 k = 0; k < fan.windingCount; ++k)
                center += interior->getPoint(interior->mWindings[fan.windingStart + k]);
            center /= F32(fan.windingCount);
            // A falloff of zero or less makes the ratio 1, so the fan adds nothing and no division
            // takes place.
            const F32 ratio = falloff > 0.0f ? (osPoint - center).len() / falloff : 1.0f;
            sum += 1.0f - std::clamp(ratio, 0.0f, 1.0f);
        }
    }
    if (!anyOutside) {
        *scale = 1.0f;
        return true;
    }
    *scale = 1.0f - std::clamp(sum, 0.0f, 1.0f);
    return true;
}

// The ray goes to the level as it comes, so start and end must already be in interior space. The
// object is recorded before the test and is therefore set on a miss too.
bool InteriorInstance::castRay(const Point3F& start, const Point3F& end, RayInfo* info) {
    info->object = this;
    if (getNumDetailLevels() == 0)
        return false;
    return getDetailLevel(0)->castRay(start, end, info);
}

// Detail level 0 for the ambient probe of objects above: every answer is bounded by the loaded
// data, so a face or position the probe did not get from this building reads as absent.
namespace {

const Interior* probeLevel(const InteriorInstance& instance) {
    return instance.getNumDetailLevels() > 0 ? instance.getDetailLevel(0) : nullptr;
}

} // namespace

bool InteriorInstance::getSurface(U32 face, U32& windingStart, U32& windingCount, U16& planeIndex) {
    const Interior* level = probeLevel(*this);
    if (!level || face >= level->mSurfaces.size())
        return false;
    const Interior::Surface& surface = level->mSurfaces[face];
    windingStart = surface.windingStart;
    windingCount = surface.windingCount;
    planeIndex = surface.planeIndex;
    return true;
}

U32 InteriorInstance::getWindingCount() const {
    const Interior* level = probeLevel(*this);
    return level ? level->mWindings.size() : 0;
}

// Index 0 is also a valid answer, so a caller has to keep position below getWindingCount to tell
// the two apart.
U32 InteriorInstance::getWindingIndex(U32 position) const {
    const Interior* level = probeLevel(*this);
    return level && position < level->mWindings.size() ? level->mWindings[position] : 0;
}

U32 InteriorInstance::getPointCount() const {
    const Interior* level = probeLevel(*this);
    return level ? level->mPoints.size() : 0;
}

Point3F InteriorInstance::getPoint(U32 index) const {
    const Interior* level = probeLevel(*this);
    return level && index < level->mPoints.size() ? level->mPoints[index].point : Point3F(0, 0, 0);
}

U32 InteriorInstance::getPlaneCount() const {
    const Interior* level = probeLevel(*this);
    return level ? level->mPlanes.size() : 0;
}

PlaneF InteriorInstance::getPlane(U32 index) const {
    const Interior* level = probeLevel(*this);
    return level && index < level->mPlanes.size() ? level->mPlanes[index] : PlaneF(0, 0, 1, 0);
}

U32 InteriorInstance::getVertexColorCount() const {
    const Vector<ColorI>* colours = getVertexColorsNormal(0);
    return colours ? colours->size() : 0;
}

ColorI InteriorInstance::getVertexColor(U32 position) const {
    const Vector<ColorI>* colours = getVertexColorsNormal(0);
    return colours && position < colours->size() ? (*colours)[position] : ColorI(255, 255, 255, 255);
}

bool InteriorInstance::buildPolyList(AbstractPolyList* list, const Box3F& box, const SphereF&) {
    if (!isLoaded() || getNumDetailLevels() == 0)
        return false;
    list->setObject(this);
    list->setTransform(&mObjToWorld, mObjScale);
    return getDetailLevel(0)->buildPolyList(list, box, mWorldToObj, mObjScale);
}

void InteriorInstance::buildConvex(const Box3F& box, Convex* convex) {
    if (!isLoaded() || getNumDetailLevels() == 0)
        return;
    Interior* interior = getDetailLevel(0);
    mConvexList->collectGarbage();

    // A world box turned into the building's frame becomes the axis-aligned box around the turned
    // one, so it may pick up hulls the original misses but does not lose any.
    Box3F osBox = box;
    mWorldToObj.mul(osBox);
    osBox.min.convolveInverse(mObjScale);
    osBox.max.convolveInverse(mObjScale);
    if (!osBox.isOverlapped(getObjBox()))
        return;

    // A vehicle meets the vehicle hulls when the building has some; everything else, a convex
    // without an object included, gets the ordinary hulls.
    const bool vehicle = convex->getObject() && (convex->getObject()->getTypeMask() & VehicleObjectType) &&
                         !interior->mVehicleConvexHulls.empty();
    std::vector<U16>& hulls = hullScratch();
    hulls.assign(std::max<size_t>(vehicle ? interior->mVehicleConvexHulls.size() : interior->mConvexHulls.size(), 1),
                 0);
    U32 count = 0;
    const bool found = vehicle ? interior->getIntersectingVehicleHulls(osBox, hulls.data(), &count)
                               : interior->getIntersectingHulls(osBox, hulls.data(), &count);
    if (!found)
        return;

    CollisionWorkingList& wl = convex->getWorkingList();
    for (U32 i = 0; i < count; ++i) {
        // Both hull sets count from 0, so vehicle hulls are numbered downwards from -1 to keep the
        // ids apart: vehicle hull 3 is -4, ordinary hull 3 is 3.
        const S32 hullId = vehicle ? -(S32(hulls[i]) + 1) : S32(hulls[i]);
        bool present = false;
        // The working list is a ring that ends back at wl itself. Hulls already in it from an
        // earlier call are passed over, and the type is checked before the cast because other
        // kinds of convex may share the list.
        for (CollisionWorkingList* itr = wl.wLink.next; itr != &wl && !present; itr = itr->wLink.next) {
            if (itr->convex->getType() != InteriorConvexType || itr->convex->getObject() != this)
                continue;
            present = static_cast<InteriorConvex*>(itr->convex)->hullId == hullId;
        }
        if (present)
            continue;
        const Interior::ConvexHull& hull =
            vehicle ? interior->mVehicleConvexHulls[hulls[i]] : interior->mConvexHulls[hulls[i]];
        auto* cp = new InteriorConvex;
        mConvexList->registerObject(cp);
        convex->addToWorkingList(cp);
        cp->object = this;
        cp->pInterior = interior;
        cp->hullId = hullId;
        // The hull's bounds are copied as stored, so the convex's box stays in unscaled interior
        // space.
        cp->box.min.set(hull.minX, hull.minY, hull.minZ);
        cp->box.max.set(hull.maxX, hull.maxY, hull.maxZ);
    }
}
