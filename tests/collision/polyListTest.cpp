/*
 * Checks the collector that stores polygons as they arrive, together with the transform and
 * interest rules of its base class. Points and planes pass through the current transform as they
 * are added, so setTransform affects later additions and leaves stored ones alone. A base
 * transform takes part only once setTransform combines it with the object's. The expected box
 * tables fix the corner and face numbering, which indexes and surface keys depend on.
 */
#include "collision/abstractPolyList.h"
#include "collisionTestUtil.h"

namespace {

struct BoxCase {
    const char* name;
    Box3F box;
};

TEST(ConcretePolyList, AddBoxNumbersCornersAndFacesOutward) {
    ConcretePolyList list;
    list.addBox(Box3F(0, 0, 0, 1, 2, 3));
    ASSERT_EQ(list.pointList.size(), 8u);
    // Corners 0 to 3 go round the bottom and 4 to 7 round the top, but the top ring starts above
    // corner 3: 4 is above 3, 5 above 0, 6 above 1 and 7 above 2.
    const Point3F corners[8] = {{0, 0, 0}, {0, 2, 0}, {1, 2, 0}, {1, 0, 0}, {1, 0, 3}, {0, 0, 3}, {0, 2, 3}, {1, 2, 3}};
    for (U32 k = 0; k < 8; k++)
        expectNear(list.pointList[k], corners[k]);
    ASSERT_EQ(list.polyList.size(), 6u);
    // Face order: z = min, z = max, y = min, x = min, y = max, x = max.
    const F32 planes[6][4] = {{0, 0, -1, 0}, {0, 0, 1, -3}, {0, -1, 0, 0}, {-1, 0, 0, 0}, {0, 1, 0, -2}, {1, 0, 0, -1}};
    // Each face lists its corners clockwise as seen from outside. For face 0, corners 3, 2, 1 run
    // anticlockwise from above, hence clockwise from below, where its normal points.
    const U32 faceCorners[6][4] = {{3, 2, 1, 0}, {7, 4, 5, 6}, {0, 5, 4, 3}, {6, 5, 0, 1}, {7, 6, 1, 2}, {4, 7, 2, 3}};
    for (U32 i = 0; i < 6; i++) {
        // indexList is shared by all polygons; vertexStart and vertexCount mark the run belonging
        // to each.
        const ConcretePolyList::Poly& poly = list.polyList[i];
        EXPECT_EQ(poly.surfaceKey, i);
        EXPECT_EQ(poly.material, 0u);
        ASSERT_EQ(poly.vertexCount, 4u);
        expectPlane(poly.plane, planes[i][0], planes[i][1], planes[i][2], planes[i][3]);
        for (U32 k = 0; k < 4; k++)
            EXPECT_EQ(list.indexList[poly.vertexStart + k], faceCorners[i][k]);
    }
}

TEST(ConcretePolyList, FlatBoxKeepsEightPointsAndCollapsedSidesPointUp) {
    ConcretePolyList list;
    list.addBox(Box3F(0, 0, 0, 1, 0, 1)); // no extent on y
    // Coinciding corners are stored separately, so the fixed corner numbering holds for a flat box
    // too.
    ASSERT_EQ(list.pointList.size(), 8u);
    ASSERT_EQ(list.polyList.size(), 6u);
    // Faces 0, 1, 3 and 5 (z and x sides) collapse to lines and get (0, 0, 1).
    for (U32 i : {0u, 1u, 3u, 5u})
        expectNear(list.polyList[i].plane, Point3F(0, 0, 1));
    // The two y faces still have area. They lie in the same place but keep opposite normals.
    expectNear(list.polyList[2].plane, Point3F(0, -1, 0));
    expectNear(list.polyList[4].plane, Point3F(0, 1, 0));
}

TEST(ConcretePolyList, TransformAppliesOnlyToLaterPointsAndIsEmptyAnswersFalse) {
    ConcretePolyList list;
    EXPECT_FALSE(list.isEmpty()); // kept as the collector has always answered
    list.addPoint(Point3F(1, 1, 1));
    const MatrixF m = translation(10, 0, 0);
    list.setTransform(&m, Point3F(2, 3, 4));
    list.addPoint(Point3F(1, 1, 1));
    expectNear(list.pointList[0], Point3F(1, 1, 1));
    // Scale is applied before the matrix: (1 * 2 + 10, 1 * 3, 1 * 4) = (12, 3, 4). The first point
    // was stored before the transform was set and stays at (1, 1, 1).
    expectNear(list.pointList[1], Point3F(12, 3, 4));
    MatrixF got;
    Point3F gotScale;
    // Matrix and scale come back as they were given, not multiplied together.
    list.getTransform(&got, &gotScale);
    EXPECT_EQ(got, m);
    expectNear(gotScale, Point3F(2, 3, 4));
    // Planes go through the plane transformer: x = 1 scaled by 2 and moved by 10 is x = 12.
    const U32 pi = list.addPlane(PlaneF(1, 0, 0, -1));
    // The normal keeps unit length under the scale, so the last term reads directly as the
    // distance 12.
    expectPlane(list.getIndexedPlane(pi), 1, 0, 0, -12);
}

TEST(AbstractPolyList, FreshListHasIdentityObjectTransform) {
    ConcretePolyList list;
    MatrixF got;
    Point3F s;
    list.getTransform(&got, &s);
    EXPECT_TRUE(got.isIdentity()) << "objectTransform starts defined (identity)";
    expectNear(s, Point3F(1, 1, 1));
}

TEST(AbstractPolyList, BaseTransformComesFirstAtNextSetTransform) {
    ConcretePolyList list;
    // Only the base is stored here. The point added next stays at the origin, and the one after
    // setTransform gets both moves: (0, 0, 0) becomes (1, 0, 0), then (1, 5, 0).
    list.setBaseTransform(translation(0, 5, 0));
    list.addPoint(Point3F(0, 0, 0)); // combined is still identity
    const MatrixF obj = translation(1, 0, 0);
    list.setTransform(&obj, Point3F(1, 1, 1));
    list.addPoint(Point3F(0, 0, 0));
    expectNear(list.pointList[0], Point3F(0, 0, 0));
    expectNear(list.pointList[1], Point3F(1, 5, 0));
    list.doConstruct();
    EXPECT_TRUE(list.baseTransform.isIdentity());
    EXPECT_TRUE(list.combinedTransform.isIdentity());
    EXPECT_EQ(list.objectTransform, obj) << "doConstruct leaves objectTransform";
}

TEST(AbstractPolyList, InterestInPlanes) {
    struct Case {
        const char* name;
        bool hasNormal;
        PlaneF plane;
        bool interested;
    } cases[] = {
        {"no interest normal", false, PlaneF(0, 0, 1, 0), true},
        {"facing the motion", true, PlaneF(0, 0, 1, 0), true},
        {"perpendicular", true, PlaneF(1, 0, 0, 0), false},
        {"facing along the motion", true, PlaneF(0, 0, -1, 0), false},
    };
    // With the interest normal (0, 0, -1), a plane counts when its normal has a negative dot
    // product with it. The upward plane gives -1 and is taken; the sideways one gives 0 and is
    // refused, so the comparison is strict.
    for (const Case& c : cases) {
        ConcretePolyList list;
        if (c.hasNormal)
            list.setInterestNormal(Point3F(0, 0, -1));
        EXPECT_EQ(list.isInterestedInPlane(c.plane), c.interested) << c.name;
        // The list has no transform set, so the stored plane equals the given one and both
        // overloads must agree.
        const U32 pi = list.addPlane(c.plane);
        EXPECT_EQ(list.isInterestedInPlane(pi), c.interested) << c.name << " by index";
        // Without an interest normal every row is accepted again, including those refused a moment
        // ago. In the first row there is no normal to clear, and the call must still be harmless.
        list.clearInterestNormal();
        EXPECT_TRUE(list.isInterestedInPlane(c.plane)) << c.name;
    }
}

TEST(AbstractPolyList, GetMappingDefaultAnswersFalseAndWritesNothing) {
    ConcretePolyList list;
    // Both outputs start with distinctive values, so even a reset to identity or to an empty box
    // would show.
    MatrixF m = translation(1, 2, 3);
    Box3F b(1, 1, 1, 2, 2, 2);
    EXPECT_FALSE(list.getMapping(&m, &b));
    EXPECT_EQ(m, translation(1, 2, 3));
    EXPECT_EQ(b, Box3F(1, 1, 1, 2, 2, 2));
}

TEST(ConcretePolyList, ClearKeepsStorage) {
    ConcretePolyList list;
    list.addBox(Box3F(0, 0, 0, 1, 1, 1));
    // The box has just stored 6 * 4 = 24 indexes. Equal capacity after clear means a refill of the
    // same size needs no new allocation.
    const U32 cap = list.indexList.capacity();
    list.clear();
    EXPECT_EQ(list.polyList.size(), 0u);
    EXPECT_EQ(list.pointList.size(), 0u);
    EXPECT_EQ(list.indexList.size(), 0u);
    EXPECT_EQ(list.indexList.capacity(), cap);
}

} // namespace
