// Zones of the scene graph with a box-shaped zone manager, and network scoping.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include "scene/sceneGraph.h"
#include "scene/sceneRoot.h"
#include "sceneTestSupport.h"

using scenetest::SceneTest;

namespace {

// Files objects into the zones of a scene graph and reads back where they ended up. SceneRoot
// supplies zone 0, the outside, and each BoxZoneManager adds a run of ids for equal slabs of its
// box along x. place() positions an object, adds it to the scene and keeps ownership, and
// zonesOf() lists the zones it was filed in. The root goes in before the other objects and comes
// out after them.
class Scoped : public TestBoxObject {
public:
    Scoped(const Box3F& box) : TestBoxObject(box, 1) { mNetFlags |= Ghostable; }
};

std::vector<U32> zonesOf(const SceneObject* obj) {
    std::vector<U32> z;
    for (const SceneObjectRef* r = obj->getZoneRefHead(); r; r = r->nextInObj)
        z.push_back(r->zone);
    std::sort(z.begin(), z.end());
    return z;
}

class SceneGraphZones : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        graph = std::make_unique<SceneGraph>(false);
        gServerSceneGraph = graph.get();
        root = std::make_unique<SceneRoot>();
        graph->addObjectToScene(root.get());
    }
    void TearDown() override {
        // Every placed object leaves the scene before the first is destroyed, so no zone list is
        // left pointing at a freed object.
        for (auto& o : placed)
            o->removeFromScene();
        placed.clear();
        graph->removeObjectFromScene(root.get());
        root.reset();
        gServerSceneGraph = nullptr;
        graph.reset();
        SceneTest::TearDown();
    }
    // The position is set before the object joins the scene, so it is first filed where it will
    // stand. The returned pointer stays valid until TearDown(), which frees the object.
    template <class T> T* place(std::unique_ptr<T> obj, const Point3F& pos) {
        obj->setTransform(at(pos));
        obj->addToScene();
        T* raw = obj.get();
        placed.push_back(std::move(obj));
        return raw;
    }

    std::unique_ptr<SceneGraph> graph;
    std::unique_ptr<SceneRoot> root;
    std::vector<std::unique_ptr<SceneObject>> placed;
};

} // namespace

TEST_F(SceneGraphZones, ObjectsFileIntoTheZonesTheyOverlap) {
    EXPECT_EQ(root->getZoneRangeStart(), 0u);
    auto* outside = place(std::make_unique<TestBoxObject>(Box3F(-1, -1, -1, 1, 1, 1), 1), Point3F(-500, 0, 0));
    EXPECT_EQ(zonesOf(outside), std::vector<U32>{0});
    // Four slabs 25 wide, ids 1 to 4. The manager itself is filed in the zone it stands in, not in
    // its own.
    auto* interior = place(std::make_unique<BoxZoneManager>(Box3F(0, 0, 0, 100, 100, 100), 4), Point3F(0, 0, 0));
    EXPECT_EQ(interior->getZoneRangeStart(), 1u);
    EXPECT_EQ(zonesOf(interior), std::vector<U32>{0});
    auto* inside = place(std::make_unique<TestBoxObject>(Box3F(-1, -1, -1, 1, 1, 1), 1), Point3F(30, 50, 50));
    EXPECT_EQ(zonesOf(inside), std::vector<U32>{2});
    // Spans x from 95 to 105, across the face at 100: the last slab, id 4, and the outside.
    auto* straddling = place(std::make_unique<TestBoxObject>(Box3F(-5, -1, -1, 5, 1, 1), 1), Point3F(100, 50, 50));
    EXPECT_EQ(zonesOf(straddling), (std::vector<U32>{0, 4}));
    // Moving re-zones.
    inside->setPosition(Point3F(80, 50, 50));
    EXPECT_EQ(zonesOf(inside), std::vector<U32>{4});
    inside->setPosition(Point3F(-80, 50, 50));
    EXPECT_EQ(zonesOf(inside), std::vector<U32>{0});

    // Given back and registered again: a fresh range after every id handed out.
    graph->removeObjectFromScene(interior);
    EXPECT_EQ(interior->getZoneRangeStart(), 0xFFFFFFFFu);
    EXPECT_EQ(graph->getZoneList(1), nullptr);
    EXPECT_EQ(zonesOf(straddling), std::vector<U32>{0});
    graph->addObjectToScene(interior);
    // Ids 1 to 4 are not reused: the new range is 5 to 8, the end moves to 9, and five zones are
    // active with the outside. The straddling object is filed again without moving, now in 5 + 3 =
    // 8.
    EXPECT_EQ(interior->getZoneRangeStart(), 5u);
    EXPECT_EQ(graph->getZoneIdEnd(), 9u);
    EXPECT_EQ(graph->getActiveZoneCount(), 5u);
    EXPECT_EQ(zonesOf(straddling), (std::vector<U32>{0, 8}));
}

TEST_F(SceneGraphZones, AnObjectKeeps128ZonesAndTheOverflowIsReported) {
    place(std::make_unique<BoxZoneManager>(Box3F(0, 0, 0, 130, 10, 10), 130), Point3F(0, 0, 0));
    scenetest::lines().clear();
    // 128 slabs of the manager and, sticking out of it, the outside zone: 129 ids.
    auto* big = place(std::make_unique<TestBoxObject>(Box3F(-64, -20, -1, 63.5f, 20, 1), 1), Point3F(64.25f, 5, 5));
    // The box runs from x 0.25 to 127.75, touching 128 slabs 1 wide, and reaches beyond the
    // manager in y, so 129 zones compete for 128 places and one is dropped.
    EXPECT_EQ(big->getNumCurrZones(), 128u);
    EXPECT_EQ(zonesOf(big).size(), 128u);
    const std::string out = scenetest::transcript();
    size_t n = 0;
    for (size_t p = out.find("Zone Overflow!"); p != std::string::npos; p = out.find("Zone Overflow!", p + 1))
        n++;
    EXPECT_EQ(n, 1u) << out;
}

TEST_F(SceneGraphZones, FindZoneReachesTheInnermostManager) {
    auto* outer = place(std::make_unique<BoxZoneManager>(Box3F(0, 0, 0, 100, 100, 100), 2), Point3F(0, 0, 0));
    auto* inner = place(std::make_unique<BoxZoneManager>(Box3F(0, 0, 0, 10, 10, 10), 2), Point3F(60, 40, 40));
    EXPECT_EQ(zonesOf(inner), std::vector<U32>{outer->getZoneRangeStart() + 1});
    SceneObject* owner;
    U32 zone;
    // The inner box covers x 60 to 70, inside the outer's second slab, so this point lies in both
    // managers. The inner one must answer, with its second slab, 65 to 70.
    graph->findZone(Point3F(68, 45, 45), owner, zone);
    EXPECT_EQ(owner, inner);
    EXPECT_EQ(zone, inner->getZoneRangeStart() + 1);
    graph->findZone(Point3F(20, 45, 45), owner, zone);
    EXPECT_EQ(owner, outer);
    EXPECT_EQ(zone, outer->getZoneRangeStart());
    graph->findZone(Point3F(-20, 45, 45), owner, zone);
    EXPECT_EQ(owner, root.get());
    EXPECT_EQ(zone, 0u);
}

TEST_F(SceneGraphZones, ScopingMarksExactlyTheReachableNearObjects) {
    // Static, so that the hook, a lambda without captures, can reach the set.
    static std::set<SceneObject*>* scoped = nullptr;
    std::set<SceneObject*> got;
    scoped = &got;
    auto saved = SceneGraph::smObjectInScope;
    SceneGraph::smObjectInScope = [](NetConnection*, SceneObject* o) { scoped->insert(o); };

    place(std::make_unique<BoxZoneManager>(Box3F(0, 0, 0, 100, 100, 100), 2), Point3F(0, 0, 0));
    const Box3F unit(-1, -1, -1, 1, 1, 1);
    auto* nearInside = place(std::make_unique<Scoped>(unit), Point3F(20, 50, 50));
    auto* nearOutside = place(std::make_unique<Scoped>(unit), Point3F(-50, 50, 50));
    place(std::make_unique<Scoped>(unit), Point3F(-900, 50, 50)); // too far
    place(std::make_unique<TestBoxObject>(unit, 1), Point3F(30, 50, 50)); // not ghostable
    // From x = 10 the two expected objects lie 10 and 60 away, one in the same manager and one
    // outside it; the far one is 910 away, past the 200 limit.
    graph->scopeScene(Point3F(10, 50, 50), 200, nullptr);
    EXPECT_EQ(got, (std::set<SceneObject*>{nearInside, nearOutside}));

    SceneGraph::smObjectInScope = saved;
    scoped = nullptr;
}

TEST_F(SceneGraphZones, GlobalBoundsPutAnObjectInTheOverflowList) {
    auto* terrain = place(std::make_unique<TestBoxObject>(Box3F(-1, -1, -1, 1, 1, 1), 1), Point3F(0, 0, 0));
    terrain->setGlobal();
    terrain->setPosition(Point3F(0, 0, 0));
    EXPECT_LE(terrain->getWorldBox().min.x, -1e10f * 0.99f);
    EXPECT_GE(terrain->getWorldBox().max.y, 1e10f * 0.99f);
    bool inOverflow = false;
    // The bin's own entry is a list head, so the walk starts at the one after it.
    for (const SceneObjectRef* r = gServerContainer.getOverflowBin().nextInBin; r; r = r->nextInBin)
        inOverflow |= r->object == terrain;
    EXPECT_TRUE(inOverflow);
}
