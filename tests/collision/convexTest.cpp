/*
 * Checks how a body's convex gathers nearby pieces into its working list, keeps collision states
 * for close pairs, and answers distance and contact queries from them. A test with a body creates
 * the FakeScene first and the Body last, so the body is destroyed while the scene and its hooks
 * still stand. refresh() has to come before the state calls, which pair the body with the pieces
 * its working list names. Walls are then moved, disabled or stripped of their pieces to see what
 * each list drops.
 */
#include "collision/boxConvex.h"
#include "collision/gjkCollisionState.h"
#include "collisionTestUtil.h"
#include "fakeScene.h"

namespace {

// A moving body: an object whose own OrthoBoxConvex heads its working list.
struct Body {
    SceneObject* object;
    OrthoBoxConvex convex;
    explicit Body(FakeScene& scene, const Point3F& pos, F32 half = 0.5f) : object(scene.add(pos)) {
        // refresh() asks for type 1, the default of the walls, and 2 & 1 is 0.
        object->typeMask = 2; // not found by its own queries
        convex.init(object);
        // Half extents. Only the convex changes size; the object's box stays at 0.5 each way, so
        // refresh() still queries from that.
        convex.size.set(half, half, half);
    }
    void refresh(F32 grow = 1.0f) {
        Box3F box = object->worldBox;
        box.min -= Point3F(grow, grow, grow);
        box.max += Point3F(grow, grow, grow);
        convex.updateWorkingList(box, 1);
    }
    U32 workingCount() {
        U32 n = 0;
        // The list is a ring headed by the member itself, which names no piece, so the walk ends
        // back at the head and an empty ring gives 0.
        for (CollisionWorkingList* e = convex.workingList.wLink.next; e != &convex.workingList; e = e->wLink.next)
            n++;
        return n;
    }
    U32 stateCount() {
        U32 n = 0;
        for (CollisionStateList* e = convex.stateList.next; e != &convex.stateList; e = e->next)
            n++;
        return n;
    }
};

TEST(Convex, FreshConvexHasAnUnusedTagAndEmptyLists) {
    Convex c;
    EXPECT_EQ(c.tag, 0xFFFFFFFFu);
    EXPECT_TRUE(c.stateList.isEmpty());
    EXPECT_EQ(c.next, &c);
    EXPECT_EQ(c.getObject(), nullptr);
}

TEST(Convex, WorkingListDropsDisabledObjectsAndRebuilds) {
    FakeScene scene;
    SceneObject* wall = scene.add(Point3F(1.2f, 0, 0));
    Body body(scene, Point3F(0, 0, 0));
    body.refresh();
    EXPECT_EQ(body.workingCount(), 1u);
    body.refresh();
    EXPECT_EQ(body.workingCount(), 1u) << "a piece already named is not added twice";
    wall->collisionEnabled = false;
    body.refresh();
    EXPECT_EQ(body.workingCount(), 0u) << "dropped although its box still overlaps";
    wall->collisionEnabled = true;
    // buildConvex looks for a piece only in the body's working list, so the wall makes a new one
    // here; the ring count below would be 2 if the old piece had stayed.
    body.refresh();
    EXPECT_EQ(body.workingCount(), 1u);
    // The wall's registration ring collects the dropped piece once nothing names it.
    U32 pieces = 0;
    for (Convex* c = wall->convexHead.next; c != &wall->convexHead; c = c->next)
        pieces++;
    EXPECT_EQ(pieces, 1u);
}

TEST(Convex, ClosestStateAndContacts) {
    FakeScene scene;
    // A smaller body, so its corners lie strictly inside the wall's facing side.
    scene.add(Point3F(1.0f, 0, 0)); // 0.2 from the body
    Body body(scene, Point3F(0, 0, 0), 0.3f);
    body.refresh();
    // The wall's near side is at 1.0 - 0.5 = 0.5 and the body reaches 0.3, a gap of 0.2: within
    // the limit of 1.0 here, beyond the 0.1 used below.
    CollisionState* state = body.convex.findClosestState(body.object->transform, body.object->scale, 1.0f);
    ASSERT_NE(state, nullptr);
    EXPECT_NEAR(state->dist, 0.2f, 1e-4f);
    EXPECT_EQ(state->a, &body.convex);
    EXPECT_EQ(body.convex.findClosestState(body.object->transform, body.object->scale, 0.1f), nullptr)
        << "nothing under the don't-care distance";

    CollisionList list;
    EXPECT_TRUE(body.convex.getCollisionInfo(body.object->transform, body.object->scale, &list, 0.3f));
    ASSERT_GT(list.count, 0);
    for (S32 i = 0; i < list.count; i++) {
        EXPECT_NEAR(std::fabs(list.collision[i].normal.x), 1.0f, 1e-4f);
        EXPECT_NEAR(std::fabs(list.collision[i].distance), 0.2f, 1e-4f);
    }
    CollisionList none;
    EXPECT_FALSE(body.convex.getCollisionInfo(body.object->transform, body.object->scale, &none, 0.1f));
}

TEST(Convex, EqualDistancesPickTheFirstInListOrder) {
    FakeScene scene;
    scene.add(Point3F(1.5f, 0, 0));
    scene.add(Point3F(-1.5f, 0, 0));
    Body body(scene, Point3F(0, 0, 0));
    body.refresh();
    CollisionState* state = body.convex.findClosestState(body.object->transform, body.object->scale, 1.0f);
    ASSERT_NE(state, nullptr);
    // Both gaps are 1.5 - 0.5 - 0.5 = 0.5, so a search that let a later equal state win would
    // return the other one.
    EXPECT_EQ(state, body.convex.stateList.next->state);
}

TEST(Convex, StatesAreDroppedAndMadeAnew) {
    FakeScene scene;
    SceneObject* wall = scene.add(Point3F(1.5f, 0, 0));
    Body body(scene, Point3F(0, 0, 0));
    body.refresh(2.0f);
    body.convex.updateStateList(body.object->transform, body.object->scale, nullptr);
    ASSERT_EQ(body.stateCount(), 1u);
    CollisionState* first = body.convex.stateList.next->state;
    body.convex.updateStateList(body.object->transform, body.object->scale, nullptr);
    EXPECT_EQ(body.stateCount(), 1u);
    EXPECT_EQ(body.convex.stateList.next->state, first) << "kept while boxes stay close";
    // No refresh() follows, so the working list still names the wall's piece; only the pair's
    // state goes, and the displacement below can bring it back without a new query.
    wall->setPosition(Point3F(10, 0, 0));
    body.convex.updateStateList(body.object->transform, body.object->scale, nullptr);
    EXPECT_EQ(body.stateCount(), 0u);
    // A displacement grows the box towards the wall again.
    const Point3F move(8, 0, 0);
    body.convex.updateStateList(body.object->transform, body.object->scale, &move);
    EXPECT_EQ(body.stateCount(), 1u) << "a fresh state for the pair";
}

TEST(Convex, DestroyingAPieceUnlinksItFromBodies) {
    FakeScene scene;
    SceneObject* wall = scene.add(Point3F(1.2f, 0, 0));
    Body body(scene, Point3F(0, 0, 0));
    body.refresh();
    body.convex.updateStateList(body.object->transform, body.object->scale, nullptr);
    ASSERT_EQ(body.stateCount(), 1u);
    // The count is shared by all convexes and may include pieces retired by earlier tests, so the
    // check below is relative to it.
    const U32 before = Convex::retiredCount();
    Convex* piece = wall->convexHead.next;
    wall->convexHead.nukeList();
    EXPECT_EQ(body.workingCount(), 0u);
    EXPECT_EQ(body.stateCount(), 0u);
    EXPECT_EQ(wall->convexHead.next, &wall->convexHead);
    // A walk that copied the piece before a script dropped it still reads it until the pass ends.
    EXPECT_EQ(Convex::retiredCount(), before + 1);
    EXPECT_EQ(piece->getObject(), wall);
    // From here on piece dangles and must not be read.
    Convex::freeRetired();
    EXPECT_EQ(Convex::retiredCount(), 0u);
    // Built again, the piece takes part as before.
    body.refresh();
    body.convex.updateStateList(body.object->transform, body.object->scale, nullptr);
    EXPECT_EQ(body.workingCount(), 1u);
    EXPECT_EQ(body.stateCount(), 1u);
}

TEST(Convex, WithoutSceneHooksObjectsStandNowhere) {
    Convex c;
    EXPECT_TRUE(c.getTransform().isIdentity());
    expectNear(c.getScale(), Point3F(1, 1, 1));
    // No FakeScene is alive, so the hooks are null and even a query for all types finds nothing.
    c.updateWorkingList(Box3F(-1, -1, -1, 1, 1, 1), ~0u);
    EXPECT_EQ(c.workingList.wLink.next, &c.workingList);
}

} // namespace
