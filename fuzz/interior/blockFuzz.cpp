// Feeds arbitrary bytes to one interior record; the first byte picks whether a vehicle-collision
// record follows. A record that loads is written back, read again and must write the same bytes.
// Then it is placed as a building in a server scene, as a mission places one, and scoped from,
// cast at and collided with: zones seen through its portals from points in and around it, rays
// through its box, and a probe's contacts with the hull features around it.
#include <memory>

#include "collision/clippedPolyList.h"
#include "collision/collision.h"
#include "collision/convex.h"
#include "fuzzStart.h"
#include "interior/interior.h"
#include "interior/interiorInstance.h"
#include "interior/interiorRes.h"
#include "scene/objectTypes.h"

namespace {

constexpr const char* kBuilding = "fuzz/building.dif";

class Building : public InteriorInstance {
public:
    Building() { mInteriorFileName = StringTable->insert(kBuilding); }
};

// What collides with the building: a player's box.
class Probe : public SceneObject {
public:
    Probe() { mTypeMask = PlayerObjectType; }
};

void query(Building& building, Interior& level) {
    const Box3F box = level.getBoundingBox();
    const Point3F centre = (box.min + box.max) * 0.5f;
    const Point3F points[] = {centre, box.min, box.max, box.min + (box.max - box.min) * 0.25f,
                              centre + (box.max - box.min)};

    // Scoping from up to eight zones, each from every point.
    const U32 zones = level.getNumZones();
    std::unique_ptr<bool[]> visible(new bool[std::max(zones, 1u)]);
    for (S32 base = -1; base < S32(std::min(zones, 8u)); ++base)
        for (const Point3F& p : points) {
            std::fill(visible.get(), visible.get() + std::max(zones, 1u), false);
            level.scopeZones(base, p, visible.get());
        }
    for (const Point3F& p : points)
        building.getPointZone(p);

    // Rays between every two points, both ways.
    for (const Point3F& a : points)
        for (const Point3F& b : points) {
            RayInfo info;
            building.castRay(a, b, &info);
        }

    // A probe around each point: the hulls it meets, their features against a segment, their
    // polygons and the clipped polygon list of the building.
    Probe probe;
    for (const Point3F& p : points) {
        const Box3F around(p - Point3F(1, 1, 1), p + Point3F(1, 1, 1));
        Convex convex;
        convex.object = &probe;
        building.buildConvex(around, &convex);
        ConvexFeature segment;
        segment.vertexList.push_back(p - Point3F(1, 0.5f, 0.25f));
        segment.vertexList.push_back(p + Point3F(1, 0.5f, 0.25f));
        ConvexFeature::Edge edge;
        edge.vertex[0] = 0;
        edge.vertex[1] = 1;
        segment.edgeList.push_back(edge);
        CollisionWorkingList& wl = convex.getWorkingList();
        for (CollisionWorkingList* itr = wl.wLink.next; itr != &wl; itr = itr->wLink.next) {
            Convex* hull = itr->convex;
            for (const Point3F& n : {Point3F(0, 0, 1), Point3F(1, -1, 0.5f)}) {
                ConvexFeature feature;
                hull->getFeatures(MatrixF(true), n, &feature);
                CollisionList contacts;
                feature.collide(segment, &contacts, 0.1f);
                segment.collide(feature, &contacts, 0.1f);
                hull->support(n);
            }
            ClippedPolyList polys;
            hull->getPolyList(&polys);
        }
        ClippedPolyList polys;
        building.buildPolyList(&polys, around, SphereF(p, 1.8f));
    }
}

// Places the record as the only detail level of a building, queries it and removes it again.
void place(std::unique_ptr<Interior> interior) {
    auto* resource = new InteriorResource;
    Interior* level = interior.release();
    resource->mDetailLevels.push_back(level);
    if (!ResourceManager->add(kBuilding, resource)) {
        delete resource;
        __builtin_trap(); // the previous input's building was not released
    }
    auto* building = new Building;
    if (building->registerObject()) {
        query(*building, *level);
        building->deleteObject();
    } else {
        delete building;
    }
    ResourceManager->purge();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const U8* data, size_t size) {
    interiorfuzz::startServerScene([] {});
    if (size < 1)
        return 0;
    const bool vehicle = data[0] & 1;
    MemStream stream(U32(size - 1), const_cast<U8*>(data + 1), true, false);
    auto interior = std::make_unique<Interior>();
    if (!interior->read(stream) || (vehicle && !interior->readVehicleCollision(stream)))
        return 0;
    auto write = [&](const Interior& i) {
        return interiorfuzz::written([&](Stream& s) { return i.write(s) && i.writeVehicleCollision(s); });
    };
    const std::vector<U8> first = write(*interior);
    if (first.empty())
        return 0;
    MemStream again(U32(first.size()), const_cast<U8*>(first.data()), true, false);
    auto back = std::make_unique<Interior>();
    if (!back->read(again) || !back->readVehicleCollision(again) || write(*back) != first)
        __builtin_trap();
    place(std::move(interior));
    return 0;
}
