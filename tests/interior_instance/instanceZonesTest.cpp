// The placed interior as zone manager and collision object, on rooms built in code placed moved,
// turned and scaled: scene zones against the boxes the rooms were built from, the inside scale,
// overlap queries over the 128-zone limit, world-space rays and poly lists, hull convexes.
#include "instanceTestSupport.h"

#include "collision/abstractPolyList.h"
#include "collision/collision.h"
#include "collision/convex.h"
#include "console/console.h"
#include "game/fx/replicatorPlacement.h"
#include "interior/interior.h"
#include "interior/interiorConvex.h"
#include "scene/objectTypes.h"
#include "scene/sceneGraph.h"

#include <cmath>

using namespace instancetest;
using interiortest::logged;

namespace {

// A scene object of a given box and type, standing where a test puts it.
class Probe : public SceneObject {
    typedef SceneObject Parent;

public:
    Probe(const Box3F& box, U32 type = 0) {
        mObjBox = box;
        mTypeMask |= type;
        resetWorldBox();
    }
    void place(const Point3F& at) {
        MatrixF m(true);
        m.setPosition(at);
        mObjToWorld = m;
        mWorldToObj = m;
        mWorldToObj.inverse();
        resetWorldBox();
    }
};

const Point3F kScale(2.0f, 2.0f, 1.0f);

MatrixF roomPlacement() {
    MatrixF m(Point3F(0, 0, 0.7f));
    m.setPosition(Point3F(40, -30, 5));
    return m;
}

// The world point of an interior-space point of the placement above.
Point3F toWorld(const Point3F& p) {
    Point3F scaled(p.x * kScale.x, p.y * kScale.y, p.z * kScale.z);
    roomPlacement().mulP(scaled);
    return scaled;
}

class InstanceZonesTest : public InstanceTest {
protected:
    TestInstance* placeRooms(bool ghost = false) {
        if (!ResourceManager->find("built/rooms.dif"))
            addBuilt("built/rooms.dif", roomfixture::build(mPlan));
        return place("built/rooms.dif", ghost, roomPlacement(), kScale);
    }
    roomfixture::RoomPlan mPlan = roomfixture::twoRooms(false);
};

} // namespace

TEST_F(InstanceZonesTest, SceneZonesFollowTheRoomsTheInteriorWasBuiltFrom) {
    TestInstance* rooms = placeRooms();
    ASSERT_NE(rooms, nullptr);
    ASSERT_TRUE(rooms->isManagingZones());
    const U32 start = rooms->getZoneRangeStart();
    EXPECT_NE(start, 0u);
    EXPECT_EQ(gServerSceneGraph->getZoneOwner(start), rooms);
    EXPECT_EQ(gServerSceneGraph->getZoneOwner(start + 1), rooms);

    int checked = 0;
    for (F32 x = -0.5f; x <= 21.5f; x += 0.75f)
        for (F32 y = -0.5f; y <= 11.5f; y += 1.1f)
            for (F32 z = 0.3f; z <= 11.0f; z += 1.7f) {
                const Point3F p(x, y, z);
                if (roomfixture::nearestFaceDistance(mPlan, p) < 0.01f)
                    continue;
                const S32 zone = roomfixture::classify(mPlan, p);
                const U32 expected = zone >= 1 ? start + U32(zone) - 1 : 0;
                ASSERT_EQ(rooms->getPointZone(toWorld(p)), expected) << x << " " << y << " " << z;
                ++checked;
            }
    EXPECT_GT(checked, 500);

    // Removing the instance gives its zones back.
    rooms->deleteObject();
    mOwned.clear();
    EXPECT_EQ(gServerSceneGraph->getZoneOwner(start), nullptr);
}

TEST_F(InstanceZonesTest, AnInteriorWithOnlyTheOutsideRegistersNoZones) {
    roomfixture::RoomPlan plan;
    plan.rooms = {{Box3F(1, 1, 1, 5, 5, 5), 0}};
    plan.shell = Box3F(0, 0, 0, 6, 6, 6);
    plan.numZones = 1;
    addBuilt("built/single.dif", roomfixture::build(plan));
    TestInstance* single = place("built/single.dif");
    ASSERT_NE(single, nullptr);
    EXPECT_FALSE(single->isManagingZones());
    EXPECT_EQ(single->getPointZone(Point3F(3, 3, 3)), 0u);
}

// Inside scale with the default falloff of 10: 0 at the outside, 1 in solid and in a room without
// an outside portal, 0.5 five units from the window's centre, 1 at ten or more units.
TEST_F(InstanceZonesTest, InsideScaleFadesTowardsTheOutsidePortals) {
    TestInstance* rooms = placeRooms();
    ASSERT_NE(rooms, nullptr);
    const Point3F windowCentre(1, 5, 6);
    const struct {
        Point3F p;
        F32 expected;
    } cases[] = {
        {Point3F(0.5f, 5, 6), 0.0f},             // in the window: the outside zone
        {Point3F(0.5f, 2, 2), 1.0f},             // solid wall
        {Point3F(15, 5, 5), 1.0f},               // second room: no outside portal
        {windowCentre + Point3F(5, 0, 0), 0.5f}, // five units in
        {windowCentre + Point3F(3, 4, 0), 0.5f}, // five units away diagonally
        {Point3F(9.5f, 5, 6), 0.85f},            // 8.5 units
        {Point3F(9.9f, 1.1f, 1.1f), 1.0f},       // beyond the falloff
        {windowCentre + Point3F(0.001f, 0, 0), 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x << " " << c.p.y << " " << c.p.z);
        F32 scale = -1.0f;
        ASSERT_TRUE(rooms->getPointInsideScale(toWorld(c.p), &scale));
        EXPECT_NEAR(scale, c.expected, 1e-3f);
    }
    Con::setFloatVariable("Interior::insideDistanceFalloff", 20.0f);
    F32 scale = 0;
    rooms->getPointInsideScale(toWorld(windowCentre + Point3F(5, 0, 0)), &scale);
    EXPECT_NEAR(scale, 0.25f, 1e-3f);
    Con::setFloatVariable("Interior::insideDistanceFalloff", 10.0f);
}

TEST_F(InstanceZonesTest, OverlappingZonesAreSceneZonesAndCappedAt128) {
    TestInstance* rooms = placeRooms();
    ASSERT_NE(rooms, nullptr);
    const U32 start = rooms->getZoneRangeStart();
    Probe both(Box3F(-1, -1, -1, 1, 1, 1));
    both.place(toWorld(Point3F(10.5f, 5, 2)));
    U32 zones[SceneGraph::csmMaxZonesPerObject];
    U32 count = 0;
    rooms->getOverlappingZones(&both, zones, &count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(std::min(zones[0], zones[1]), start);
    EXPECT_EQ(std::max(zones[0], zones[1]), start + 1);

    // 130 rooms in a row, one zone each, and a probe over all of them.
    roomfixture::RoomPlan many;
    for (U32 i = 0; i < 130; ++i)
        many.rooms.push_back({Box3F(F32(1 + 2 * i), 1, 1, F32(2 + 2 * i), 3, 3), i + 1});
    many.shell = Box3F(0, 0, 0, 262, 4, 4);
    many.numZones = 131;
    addBuilt("built/many.dif", roomfixture::build(many));
    TestInstance* row = place("built/many.dif");
    ASSERT_NE(row, nullptr);
    Probe all(Box3F(0.5f, 1.5f, 1.5f, 261.5f, 2.5f, 2.5f));
    all.place(Point3F(0, 0, 0));
    interiortest::lines().clear();
    count = 0;
    row->getOverlappingZones(&all, zones, &count);
    EXPECT_EQ(count, 128u);
    EXPECT_TRUE(logged("Too many zones returned for query on built/many.dif.  Returning first 128"));
    for (U32 i = 0; i < count; ++i) {
        EXPECT_GE(zones[i], row->getZoneRangeStart());
        EXPECT_LT(zones[i], row->getZoneRangeStart() + 130);
    }
}

TEST_F(InstanceZonesTest, ScopingMarksTheZonesSeenFromTheCamera) {
    TestInstance* rooms = placeRooms();
    ASSERT_NE(rooms, nullptr);
    const U32 start = rooms->getZoneRangeStart();
    std::vector<char> storage(start + 8, 0);
    bool* state = reinterpret_cast<bool*>(storage.data());
    rooms->scopeObject(toWorld(Point3F(5, 5, 5)), 100.0f, state);
    EXPECT_TRUE(state[start]);
    EXPECT_EQ(state[start + 2], false); // past the instance's zones: untouched
}

TEST_F(InstanceZonesTest, RaysAndPolyListsWorkInWorldSpace) {
    TestInstance* rooms = placeRooms();
    ASSERT_NE(rooms, nullptr);
    // Straight down from inside the first room: the floor at interior z = 1.
    const Point3F from = toWorld(Point3F(5, 5, 8)), to = toWorld(Point3F(5, 5, -5));
    RayInfo info;
    ASSERT_TRUE(gServerContainer.castRay(from, to, InteriorObjectType, &info));
    EXPECT_EQ(info.object, rooms);
    const Point3F floor = toWorld(Point3F(5, 5, 1));
    EXPECT_NEAR(info.point.x, floor.x, 1e-3f);
    EXPECT_NEAR(info.point.y, floor.y, 1e-3f);
    EXPECT_NEAR(info.point.z, floor.z, 1e-3f);
    EXPECT_NEAR(info.normal.z, 1.0f, 1e-4f);
    // Through the doorway nothing is hit; through the wall beside it the wall is.
    EXPECT_FALSE(
        gServerContainer.castRay(toWorld(Point3F(5, 5, 2)), toWorld(Point3F(15, 5, 2)), InteriorObjectType, &info));
    ASSERT_TRUE(
        gServerContainer.castRay(toWorld(Point3F(5, 2, 2)), toWorld(Point3F(15, 2, 2)), InteriorObjectType, &info));
    EXPECT_NEAR(info.point.x, toWorld(Point3F(10, 2, 2)).x, 1e-3f);

    // A poly list around the floor comes back in world coordinates.
    ConcretePolyList list;
    Box3F box(toWorld(Point3F(4, 4, 0.5f)), toWorld(Point3F(4, 4, 0.5f)));
    for (const Point3F& c : {Point3F(6, 6, 1.5f), Point3F(4, 6, 1.5f), Point3F(6, 4, 0.5f)})
        box.extend(toWorld(c));
    ASSERT_TRUE(rooms->buildPolyList(&list, box, SphereF()));
    ASSERT_FALSE(list.polyList.empty());
    bool floorFound = false;
    for (const auto& poly : list.polyList) {
        EXPECT_EQ(poly.object, rooms);
        const Point3F n(poly.plane.x, poly.plane.y, poly.plane.z);
        if (std::fabs(n.z) > 0.99f)
            floorFound |= std::fabs(-poly.plane.d / n.z - floor.z) < 1e-3f;
    }
    EXPECT_TRUE(floorFound);
}

TEST_F(InstanceZonesTest, QueriesOnAnInteriorWithoutDetailLevelsAnswerNothing) {
    ResourceManager->add("built/empty.dif", new InteriorResource);
    TestInstance* empty = place("built/empty.dif");
    ASSERT_NE(empty, nullptr);
    RayInfo info;
    info.object = nullptr;
    EXPECT_FALSE(empty->castRay(Point3F(0, 0, 1), Point3F(0, 0, -1), &info));
    EXPECT_EQ(info.object, empty);
    EXPECT_EQ(empty->getPointZone(Point3F(0, 0, 0)), 0u);
    F32 scale = 7;
    EXPECT_FALSE(empty->getPointInsideScale(Point3F(0, 0, 0), &scale));
    ConcretePolyList list;
    EXPECT_FALSE(empty->buildPolyList(&list, Box3F(-1, -1, -1, 1, 1, 1), SphereF()));
    Probe probe(Box3F(-1, -1, -1, 1, 1, 1));
    U32 zones[4], count = 9;
    EXPECT_FALSE(empty->getOverlappingZones(&probe, zones, &count));
    EXPECT_EQ(count, 0u);
}

// Players and rigid shapes collide with the hulls: one convex per hull found, found again on the
// next query instead of made anew; a vehicle uses the vehicle hulls when the interior has them.
TEST_F(InstanceZonesTest, HullConvexesAreMadeOnceAndVehiclesTakeTheirHulls) {
    TestInstance* rooms = placeRooms();
    ASSERT_NE(rooms, nullptr);
    Probe walker(Box3F(-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f), PlayerObjectType);
    Convex convex;
    convex.object = &walker;
    const Box3F query(toWorld(Point3F(4, 4, 0.5f)), toWorld(Point3F(4, 4, 0.5f)));
    Box3F box = query;
    box.extend(toWorld(Point3F(6, 6, 1.5f)));
    rooms->buildConvex(box, &convex);
    auto countHulls = [&](std::vector<S32>* ids) {
        U32 n = 0;
        CollisionWorkingList& wl = convex.getWorkingList();
        for (CollisionWorkingList* itr = wl.wLink.next; itr != &wl; itr = itr->wLink.next) {
            auto* hull = static_cast<InteriorConvex*>(itr->convex);
            EXPECT_EQ(hull->getType(), U32(InteriorConvexType));
            EXPECT_EQ(hull->getObject(), rooms);
            if (ids)
                ids->push_back(hull->hullId);
            ++n;
        }
        return n;
    };
    std::vector<S32> ids;
    const U32 first = countHulls(&ids);
    ASSERT_GE(first, 1u);
    for (S32 id : ids)
        EXPECT_GE(id, 0);
    rooms->buildConvex(box, &convex);
    EXPECT_EQ(countHulls(nullptr), first);
    // The floor hull's bounds in interior space.
    bool floorHull = false;
    CollisionWorkingList& wl = convex.getWorkingList();
    for (CollisionWorkingList* itr = wl.wLink.next; itr != &wl; itr = itr->wLink.next) {
        const auto* hull = static_cast<InteriorConvex*>(itr->convex);
        floorHull |= hull->box.min == Point3F(0, 0, 0) && hull->box.max == Point3F(21, 11, 1);
    }
    EXPECT_TRUE(floorHull);
    // Far from the building nothing is added.
    Convex far;
    far.object = &walker;
    rooms->buildConvex(Box3F(1000, 1000, 1000, 1001, 1001, 1001), &far);
    EXPECT_EQ(far.getWorkingList().wLink.next, &far.getWorkingList());
}

TEST_F(InstanceZonesTest, AVehicleAgainstAnInteriorWithoutVehicleHullsUsesTheOrdinaryOnes) {
    TestInstance* rooms = placeRooms();
    ASSERT_NE(rooms, nullptr);
    ASSERT_TRUE(rooms->getDetailLevel(0)->mVehicleConvexHulls.empty());
    Probe car(Box3F(-1, -1, -1, 1, 1, 1), VehicleObjectType);
    Convex convex;
    convex.object = &car;
    Box3F box(toWorld(Point3F(4, 4, 0.5f)), toWorld(Point3F(4, 4, 0.5f)));
    box.extend(toWorld(Point3F(6, 6, 1.5f)));
    rooms->buildConvex(box, &convex);
    CollisionWorkingList& wl = convex.getWorkingList();
    ASSERT_NE(wl.wLink.next, &wl);
    EXPECT_GE(static_cast<InteriorConvex*>(wl.wLink.next->convex)->hullId, 0);

    // The generated building has vehicle hulls: a vehicle gets negative ids.
    TestInstance* lights = place("interiors/lights.dif");
    ASSERT_NE(lights, nullptr);
    ASSERT_FALSE(lights->getDetailLevel(0)->mVehicleConvexHulls.empty());
    Convex vconvex;
    vconvex.object = &car;
    lights->buildConvex(lights->getWorldBox(), &vconvex);
    CollisionWorkingList& vwl = vconvex.getWorkingList();
    ASSERT_NE(vwl.wLink.next, &vwl);
    for (CollisionWorkingList* itr = vwl.wLink.next; itr != &vwl; itr = itr->wLink.next)
        EXPECT_LT(static_cast<InteriorConvex*>(itr->convex)->hullId, 0);
}

// isPointInside casts down in the client container: inside a room it meets the floor from
// within; wrong argument counts and misses answer false after their message.
TEST_F(InstanceZonesTest, IsPointInsideAnswersFalseOnEveryErrorPath) {
    TestInstance* ghost = placeRooms(true);
    ASSERT_NE(ghost, nullptr);
    auto ask = [&](const std::string& args) {
        runScript("$in = isPointInside(" + args + ");");
        return Con::getIntVariable("$in");
    };
    const Point3F inside = toWorld(Point3F(5, 5, 5));
    char text[96];
    std::snprintf(text, sizeof(text), "\"%g %g %g\"", inside.x, inside.y, inside.z);
    EXPECT_EQ(ask(text), 1);
    std::snprintf(text, sizeof(text), "%g, %g, %g", inside.x, inside.y, inside.z);
    EXPECT_EQ(ask(text), 1);
    interiortest::lines().clear();
    std::snprintf(text, sizeof(text), "%g, %g", inside.x, inside.y);
    EXPECT_EQ(ask(text), 0);
    EXPECT_TRUE(logged("cIsPointInside: invalid parameters"));
    EXPECT_EQ(ask(text), 0);
    // Nothing below.
    EXPECT_EQ(ask("\"5000 5000 0\""), 0);
    // Inside the wall: the ray starts in solid and finds no face.
    interiortest::lines().clear();
    const Point3F wall = toWorld(Point3F(0.5f, 2, 5));
    std::snprintf(text, sizeof(text), "%g, %g, %g", wall.x, wall.y, wall.z);
    EXPECT_EQ(ask(text), 0);
}

// Over a generated building (interiors/lights.dif: two rooms 0-8 and 8-16 by 0-8 by 0-4, solid
// outside) placed at (10, 20, 0): the cast down from a point in either room meets that room's
// floor, which faces into the building, so the point is inside; beside the building nothing is
// met; in the solid above the roof no face is found.
TEST_F(InstanceZonesTest, IsPointInsideOverTheGeneratedBuilding) {
    MatrixF at(true);
    at.setPosition(Point3F(10, 20, 0));
    TestInstance* ghost = place("interiors/lights.dif", true, at);
    ASSERT_NE(ghost, nullptr);
    struct Case {
        Point3F p;
        S32 inside;
    };
    const Case cases[] = {
        {Point3F(14, 24, 2), 1}, {Point3F(23, 27, 0.5f), 1}, {Point3F(11, 21, 3.5f), 1},
        {Point3F(30, 24, 2), 0}, {Point3F(40, 40, 2), 0},    {Point3F(14, 24, 6), 0},
    };
    for (const Case& c : cases) {
        char text[96];
        std::snprintf(text, sizeof(text), "$in = isPointInside(\"%g %g %g\");", c.p.x, c.p.y, c.p.z);
        interiortest::lines().clear();
        runScript(text);
        EXPECT_EQ(Con::getIntVariable("$in"), c.inside) << c.p.x << " " << c.p.y << " " << c.p.z;
        if (c.inside) {
            EXPECT_FALSE(logged("cIsPointInside")) << c.p.x << " " << c.p.y << " " << c.p.z;
        }
    }
}

// Scoping keeps one flag per zone of the building, however many there are: a camera in the last
// of 300 rooms marks that room's scene zone.
TEST_F(InstanceZonesTest, ScopingWorksPastTwoHundredAndFiftySixZones) {
    roomfixture::RoomPlan many;
    for (U32 i = 0; i < 300; ++i)
        many.rooms.push_back({Box3F(F32(1 + 2 * i), 1, 1, F32(2 + 2 * i), 3, 3), i + 1});
    many.shell = Box3F(0, 0, 0, 602, 4, 4);
    many.numZones = 301;
    addBuilt("built/hall.dif", roomfixture::build(many));
    TestInstance* hall = place("built/hall.dif");
    ASSERT_NE(hall, nullptr);
    const U32 start = hall->getZoneRangeStart();
    std::vector<char> storage(start + 301, 0);
    bool* state = reinterpret_cast<bool*>(storage.data());
    const Point3F camera(599.5f, 2, 2);
    ASSERT_EQ(hall->getPointZone(camera), start + 299);
    hall->scopeObject(camera, 100.0f, state);
    EXPECT_TRUE(state[start + 299]);
    EXPECT_FALSE(state[start + 10]);
}

// Replicators place their copies through the container's ray: on a placed building the copy
// stands on its roof when interiors are allowed, and nowhere when they are not.
TEST_F(InstanceZonesTest, ReplicatorsPlaceOnTheRoofWhenInteriorsAreAllowed) {
    TestInstance* rooms = placeRooms();
    ASSERT_NE(rooms, nullptr);
    const Point3F over = toWorld(Point3F(5, 5, 20));
    ReplicatorPlacement::Rules rules = {true, true, true, true, false, 30};
    RayInfo hit;
    ASSERT_TRUE(ReplicatorPlacement::findSurface(gServerContainer, over, rules, &hit));
    EXPECT_EQ(hit.object, rooms);
    EXPECT_NEAR(hit.point.z, toWorld(Point3F(5, 5, 11)).z, 1e-3f);
    EXPECT_NEAR(hit.normal.z, 1.0f, 1e-4f);
    rules.onInteriors = false;
    EXPECT_FALSE(ReplicatorPlacement::findSurface(gServerContainer, over, rules, &hit));
    // Beside the building nothing is met.
    rules.onInteriors = true;
    EXPECT_FALSE(ReplicatorPlacement::findSurface(gServerContainer, toWorld(Point3F(-30, 5, 20)), rules, &hit));
}
