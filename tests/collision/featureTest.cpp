#include "collision/convex.h"
#include "collisionTestUtil.h"

namespace {

// One triangle in the plane z = h, corners clockwise seen from the side its normal points to.
ConvexFeature triangleFeature(F32 h, bool up, U32 material = 0) {
    ConvexFeature f;
    f.vertexList.push_back(Point3F(0, 0, h));
    f.vertexList.push_back(up ? Point3F(0, 1, h) : Point3F(1, 0, h));
    f.vertexList.push_back(up ? Point3F(1, 0, h) : Point3F(0, 1, h));
    f.faceList.push_back(ConvexFeature::Face{Point3F(0, 0, up ? 1.0f : -1.0f), {0, 1, 2}});
    f.material = material;
    return f;
}

// Points on a triangle's edges count (a decided deviation: the strict test dropped a corner
// resting on the diagonal between a face's two triangles).
TEST(ConvexFeature, DecidedDeviationVertexOnATriangleEdgeCountsInTheTable) {
    struct Case {
        const char* name;
        Point3F v;
        bool contact;
    } cases[] = {
        {"on the plane inside", {0.2f, 0.2f, 0}, true},   {"exactly tol above", {0.2f, 0.2f, 0.5f}, true},
        {"beyond tol", {0.2f, 0.2f, 0.51f}, false},       {"tol below", {0.2f, 0.2f, -0.5f}, true},
        {"exactly on an edge", {0, 0.5f, 0}, true},       {"on the hypotenuse", {0.5f, 0.5f, 0}, true},
        {"outside the triangle", {0.8f, 0.8f, 0}, false},
    };
    for (const Case& c : cases) {
        ConvexFeature f = triangleFeature(0, true, 9);
        CollisionList list;
        f.testVertex(c.v, &list, false, 0.5f);
        ASSERT_EQ(list.count, c.contact ? 1 : 0) << c.name;
        if (c.contact) {
            expectNear(list.collision[0].point, c.v);
            expectNear(list.collision[0].normal, Point3F(0, 0, 1));
            EXPECT_FLOAT_EQ(list.collision[0].distance, c.v.z) << c.name;
            EXPECT_EQ(list.collision[0].material, 9u);
        }
    }
}

TEST(ConvexFeature, OtherFeaturesPointTakesItsObjectAndNegatedNormal) {
    SceneObject* objA = reinterpret_cast<SceneObject*>(0x1000);
    SceneObject* objB = reinterpret_cast<SceneObject*>(0x2000);
    ConvexFeature a = triangleFeature(0, true, 1);
    a.vertexList.clear();
    a.faceList.clear();
    a.vertexList.push_back(Point3F(5, 5, 5)); // far from b
    a.object = objA;
    ConvexFeature b;
    b.vertexList.push_back(Point3F(0.2f, 0.2f, 0.1f));
    b.object = objB;
    b.material = 4;
    ConvexFeature floor = triangleFeature(0, true, 1);
    floor.object = objA;
    CollisionList list;
    floor.collide(b, &list, 0.5f);
    ASSERT_EQ(list.count, 1);
    expectNear(list.collision[0].normal, Point3F(0, 0, -1));
    EXPECT_EQ(list.collision[0].object, objB);
    EXPECT_EQ(list.collision[0].material, 4u);
}

// An edge along x at z = 0 (with a triangle whose normal is n0) and an edge along y at z = 0.5
// (with a triangle whose normal is n1); an absent normal leaves the feature without triangles.
struct CrossingEdges {
    ConvexFeature receiver; // its edges are walked by testEdge
    ConvexFeature segmentOwner;
};

CrossingEdges crossing(int n0, int n1) {
    CrossingEdges c;
    c.receiver.vertexList.push_back(Point3F(-1, 0, 0));
    c.receiver.vertexList.push_back(Point3F(1, 0, 0));
    c.receiver.vertexList.push_back(Point3F(0, -1, 0));
    c.receiver.edgeList.push_back(ConvexFeature::Edge{{0, 1}});
    if (n0)
        c.receiver.faceList.push_back(ConvexFeature::Face{Point3F(0, 0, F32(n0)), {0, 1, 2}});
    c.segmentOwner.vertexList.push_back(Point3F(0, -1, 0.5f));
    c.segmentOwner.vertexList.push_back(Point3F(0, 1, 0.5f));
    c.segmentOwner.vertexList.push_back(Point3F(1, 0, 0.5f));
    c.segmentOwner.edgeList.push_back(ConvexFeature::Edge{{0, 1}});
    if (n1)
        c.segmentOwner.faceList.push_back(ConvexFeature::Face{Point3F(0, 0, F32(n1)), {0, 1, 2}});
    return c;
}

TEST(ConvexFeature, EdgeContactTable) {
    struct Case {
        const char* name;
        int n0, n1;
        F32 distance;
        Point3F normal;
    } cases[] = {
        {"apart: positive distance, normal towards the segment", 1, -1, 0.5f, {0, 0, 1}},
        {"closest point inside the segment owner", 1, 1, -0.5f, {0, 0, -1}},
        {"closest point inside the receiver", -1, -1, -0.5f, {0, 0, -1}},
        {"no triangles: always negative", 0, 0, -0.5f, {0, 0, -1}},
    };
    for (const Case& c : cases) {
        CrossingEdges e = crossing(c.n0, c.n1);
        CollisionList list;
        e.receiver.testEdge(&e.segmentOwner, e.segmentOwner.vertexList[0], e.segmentOwner.vertexList[1], &list, 1.0f);
        ASSERT_EQ(list.count, 1) << c.name;
        EXPECT_NEAR(list.collision[0].distance, c.distance, 1e-6f) << c.name;
        expectNear(list.collision[0].normal, c.normal);
        expectNear(list.collision[0].point, Point3F(0, 0, 0.5f));
    }
}

TEST(ConvexFeature, EdgesBeyondToleranceOrParallelGiveNothing) {
    CrossingEdges e = crossing(1, -1);
    CollisionList list;
    e.receiver.testEdge(&e.segmentOwner, e.segmentOwner.vertexList[0], e.segmentOwner.vertexList[1], &list, 0.4f);
    EXPECT_EQ(list.count, 0);
    // Parallel at distance 0.1.
    e.receiver.testEdge(&e.segmentOwner, Point3F(-1, 0, 0.1f), Point3F(1, 0, 0.1f), &list, 1.0f);
    EXPECT_EQ(list.count, 0);
    // Closest points at a segment end are not reported.
    e.receiver.testEdge(&e.segmentOwner, Point3F(0, 0.5f, 0.5f), Point3F(0, 2, 0.5f), &list, 1.0f);
    EXPECT_EQ(list.count, 0);
}

TEST(ConvexFeature, ContactsStopAtSixtyFour) {
    ConvexFeature f = triangleFeature(0, true);
    CollisionList list;
    list.count = 60;
    for (int i = 0; i < 60; i++)
        list.collision[i].point.set(9, 9, F32(i));
    for (int k = 0; k < 10; k++)
        f.testVertex(Point3F(0.1f + 0.01f * F32(k), 0.1f, 0), &list, false, 0.5f);
    EXPECT_EQ(list.count, 64);
    CrossingEdges e = crossing(1, -1);
    e.receiver.testEdge(&e.segmentOwner, e.segmentOwner.vertexList[0], e.segmentOwner.vertexList[1], &list, 1.0f);
    EXPECT_EQ(list.count, 64);
}

// A cube mesh repeats each corner once per face and splits each face into two triangles. Resting
// flat on a ground face, its four bottom corners give four contacts, each once, even the two on
// the ground face's diagonal (a decided de-duplication within one pair of features).
TEST(ConvexFeature, CubeCornersOnAQuadGiveOneContactEach_DecidedDeviation) {
    SceneObject* cube = reinterpret_cast<SceneObject*>(0x1000);
    SceneObject* ground = reinterpret_cast<SceneObject*>(0x2000);
    ConvexFeature a; // the cube's bottom face, its corners three times over as a mesh has them
    for (int copy = 0; copy < 3; copy++)
        for (const Point3F& p : {Point3F(-0.5f, -0.5f, 0.05f), Point3F(0.5f, -0.5f, 0.05f), Point3F(0.5f, 0.5f, 0.05f),
                                 Point3F(-0.5f, 0.5f, 0.05f)})
            a.vertexList.push_back(p);
    a.object = cube;
    ConvexFeature b; // a ground quad under it, two triangles split along x = y
    for (const Point3F& p : {Point3F(-10, -10, 0), Point3F(-10, 10, 0), Point3F(10, 10, 0), Point3F(10, -10, 0)})
        b.vertexList.push_back(p);
    b.faceList.push_back(ConvexFeature::Face{Point3F(0, 0, 1), {0, 1, 2}});
    b.faceList.push_back(ConvexFeature::Face{Point3F(0, 0, 1), {0, 2, 3}});
    b.object = ground;
    b.material = 7;
    CollisionList list;
    a.collide(b, &list, 0.1f);
    ASSERT_EQ(list.count, 4);
    for (int i = 0; i < 4; i++) {
        expectNear(list.collision[i].point, a.vertexList[i]);
        expectNear(list.collision[i].normal, Point3F(0, 0, 1));
        EXPECT_EQ(list.collision[i].object, ground);
        EXPECT_EQ(list.collision[i].material, 7u);
    }
    // The other way round: the ground's corners far away, the cube's met as the other feature,
    // and every contact one of its points made carries the cube's object.
    CollisionList back;
    b.collide(a, &back, 0.1f);
    ASSERT_EQ(back.count, 4);
    for (int i = 0; i < 4; i++) {
        expectNear(back.collision[i].normal, Point3F(0, 0, -1));
        EXPECT_EQ(back.collision[i].object, cube);
    }
}

// Two objects' coplanar ground faces meet under a resting corner. Each pair of features makes
// its own contact, with its own object and material, although point and normal are the same.
TEST(ConvexFeature, CornerOnTheSeamOfTwoObjectsTouchesBoth) {
    SceneObject* left = reinterpret_cast<SceneObject*>(0x1000);
    SceneObject* right = reinterpret_cast<SceneObject*>(0x2000);
    auto ground = [](F32 x0, F32 x1, SceneObject* obj, U32 material) {
        ConvexFeature g;
        for (const Point3F& p : {Point3F(x0, -10, 0), Point3F(x0, 10, 0), Point3F(x1, 10, 0), Point3F(x1, -10, 0)})
            g.vertexList.push_back(p);
        g.faceList.push_back(ConvexFeature::Face{Point3F(0, 0, 1), {0, 1, 2}});
        g.faceList.push_back(ConvexFeature::Face{Point3F(0, 0, 1), {0, 2, 3}});
        g.object = obj;
        g.material = material;
        return g;
    };
    ConvexFeature a = ground(-10, 0, left, 1);
    ConvexFeature b = ground(0, 10, right, 2);
    ConvexFeature corner;
    corner.vertexList.push_back(Point3F(0, 3, 0.05f));
    CollisionList list;
    corner.collide(a, &list, 0.1f);
    corner.collide(b, &list, 0.1f);
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.collision[0].object, left);
    EXPECT_EQ(list.collision[0].material, 1u);
    EXPECT_EQ(list.collision[1].object, right);
    EXPECT_EQ(list.collision[1].material, 2u);
    for (int i = 0; i < 2; i++) {
        expectNear(list.collision[i].point, Point3F(0, 3, 0.05f));
        expectNear(list.collision[i].normal, Point3F(0, 0, 1));
    }
}

// A point touching two triangles that meet at an angle makes two contacts, both the other
// feature's.
TEST(ConvexFeature, PointOnARidgeGivesBothContactsTheOtherObject) {
    SceneObject* ridgeObj = reinterpret_cast<SceneObject*>(0x1000);
    SceneObject* pointObj = reinterpret_cast<SceneObject*>(0x2000);
    ConvexFeature ridge;
    for (const Point3F& p : {Point3F(0, -1, 0), Point3F(0, 1, 0), Point3F(1, 0, -1), Point3F(-1, 0, -1)})
        ridge.vertexList.push_back(p);
    Point3F n0(1, 0, 1), n1(-1, 0, 1);
    n0.normalize();
    n1.normalize();
    ridge.faceList.push_back(ConvexFeature::Face{n0, {0, 1, 2}});
    ridge.faceList.push_back(ConvexFeature::Face{n1, {1, 0, 3}});
    ridge.object = ridgeObj;
    ConvexFeature point;
    point.vertexList.push_back(Point3F(0, 0, 0));
    point.object = pointObj;
    CollisionList list;
    ridge.collide(point, &list, 0.1f);
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.collision[0].object, pointObj);
    EXPECT_EQ(list.collision[1].object, pointObj);
}

TEST(ConvexFeature, InVolume) {
    ConvexFeature empty;
    EXPECT_TRUE(empty.inVolume(Point3F(100, 100, 100)));
    ConvexFeature f = triangleFeature(0, true);
    EXPECT_TRUE(f.inVolume(Point3F(5, 5, 0)));
    EXPECT_TRUE(f.inVolume(Point3F(5, 5, -1)));
    EXPECT_FALSE(f.inVolume(Point3F(5, 5, 0.001f)));
}

// Segment closest points against a dense sampling of both segments (interior solutions only).
TEST(ConvexFeature, SegmentDistanceAgreesWithSampling) {
    const Point3F segs[][4] = {
        {{0, 0, 0}, {2, 0, 0}, {1, -1, 1}, {1, 1, 1.5f}},
        {{-1, -1, 0}, {1, 1, 0}, {-1, 1, 0.5f}, {1, -1, -0.5f}},
        {{0, 0, 0}, {3, 1, 2}, {0, 2, 0}, {2, -1, 1}},
    };
    for (const auto& s : segs) {
        Point3F p0;
        Point3F p1;
        const F32 d = sqrDistanceEdges(s[0], s[1], s[2], s[3], &p0, &p1);
        ASSERT_LT(d, 1e9f);
        F32 best = 1e30f;
        const int N = 400;
        for (int i = 0; i <= N; i++)
            for (int j = 0; j <= N; j++) {
                Point3F a = s[0] + (s[1] - s[0]) * (F32(i) / N);
                Point3F b = s[2] + (s[3] - s[2]) * (F32(j) / N);
                best = std::min(best, (a - b).lenSquared());
            }
        EXPECT_NEAR(d, best, 1e-3f);
        EXPECT_NEAR((p0 - p1).lenSquared(), d, 1e-4f);
    }
}

} // namespace
