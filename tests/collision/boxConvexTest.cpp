/*
 * Checks a box collision shape: the corner it supports in a direction, the vertices, edges and
 * triangles it offers as contact features, and the polygons it hands to a poly list. A variant
 * that ignores its object's rotation is checked last. Expected corners and counts are written out
 * by hand, while winding is tested indirectly by feeding a point near each face back into the
 * gathered features.
 */
#include "collision/boxConvex.h"
#include "collision/abstractPolyList.h"
#include "collisionTestUtil.h"
#include "fakeScene.h"

namespace {

// Here size is a half extent: center (1, 2, 3) with size (1, 2, 3) spans (0, 0, 0) to (2, 4, 6).
struct makeBox : BoxConvex {
    makeBox(const Point3F& c, const Point3F& s) {
        center = c;
        size = s;
    }
};

TEST(BoxConvex, SupportPicksThePlusSideOnZero) {
    makeBox box(Point3F(1, 2, 3), Point3F(1, 2, 3));
    expectNear(box.support(Point3F(0, 0, 0)), box.getVertex(7));
    expectNear(box.support(Point3F(-1, 0, 1)), Point3F(0, 4, 6));
    expectNear(box.support(Point3F(-1, -1, -1)), Point3F(0, 0, 0));
    // Index 5 has bits 1 and 4 set and bit 2 clear, which matches plus x, minus y, plus z.
    expectNear(box.getVertex(5), Point3F(2, 0, 6));
}

TEST(BoxConvex, FeaturesByDirection) {
    // A face is two triangles over four shared vertices. Leaning n moves corners of that face
    // apart along n: 2 * 0.01 + 6 * 0.01 = 0.08 for the y = min row, but already 20 * 0.01745 =
    // 0.35 across the width of the long wall.
    struct Case {
        const char* name;
        Point3F size;
        Point3F n;
        U32 vertices, edges, faces;
        Point3F faceNormal;
    } cases[] = {
        {"face z = max", {1, 1, 1}, {0, 0, 1}, 4, 4, 2, {0, 0, 1}},
        {"face x = min", {1, 1, 1}, {-1, 0, 0}, 4, 4, 2, {-1, 0, 0}},
        {"face y = min", {1, 2, 3}, {0.01f, -1, 0.01f}, 4, 4, 2, {0, -1, 0}},
        {"edge along a face diagonal", {1, 1, 1}, {1, 1, 0}, 2, 1, 0, {}},
        {"corner in a general direction", {1, 1, 1}, {1, 2, 3}, 1, 0, 0, {}},
        {"tiny box gives nothing", {0.04f, 0.04f, 0.04f}, {1, 2, 3}, 0, 0, 0, {}},
        {"flat box seen from the side", {1, 1, 0}, {1, 0.01f, 0}, 4, 4, 2, {1, 0, 0}},
        // A wall 20 wide seen 1 degree off its face normal still offers its face.
        {"long face a degree off", {10, 1, 3}, {0.01745f, -1, 0.01745f}, 4, 4, 2, {0, -1, 0}},
        {"long edge a degree off", {10, 1, 3}, {0.01745f, -1, -1}, 2, 1, 0, {}},
    };
    for (const Case& c : cases) {
        makeBox box(Point3F(0, 0, 0), c.size);
        ConvexFeature f;
        const MatrixF mat = translation(10, 0, 0);
        box.getFeatures(mat, c.n, &f);
        EXPECT_EQ(f.vertexList.size(), c.vertices) << c.name;
        EXPECT_EQ(f.edgeList.size(), c.edges) << c.name;
        ASSERT_EQ(f.faceList.size(), c.faces) << c.name;
        for (const ConvexFeature::Face& face : f.faceList)
            expectNear(face.normal, c.faceNormal);
        for (const Point3F& p : f.vertexList)
            EXPECT_GT(p.x, 9.0f - c.size.x) << c.name << ": points in world space";
        // With size.z at 0 the side face has no height, so there is no inside to test.
        if (c.faces && c.size.z > 0) {
            // A point just off the face centre must pass the clockwise inside test.
            Point3F centre(0, 0, 0);
            // The weight 0.25 gives the centre only because each row with faces expects four
            // vertices.
            for (const Point3F& p : f.vertexList)
                centre += p * 0.25f;
            CollisionList list;
            f.testVertex(centre + c.faceNormal * 0.01f + Point3F(0.01f, 0.02f, 0.03f), &list, false, 0.1f);
            EXPECT_EQ(list.count, 1) << c.name << ": faces wound clockwise from outside";
        }
    }
}

TEST(BoxConvex, PolyListGivesSixOutwardQuads) {
    FakeScene scene;
    SceneObject* obj = scene.add(Point3F(5, 0, 0));
    makeBox box(Point3F(0, 0, 1), Point3F(1, 2, 3));
    box.init(obj);
    ConcretePolyList list;
    box.getPolyList(&list);
    ASSERT_EQ(list.polyList.size(), 6u);
    // The object's 5 on x plus the box center's 1 on z.
    const Point3F centre(5, 0, 1);
    for (U32 i = 0; i < 6; i++) {
        const ConcretePolyList::Poly& poly = list.polyList[i];
        EXPECT_EQ(poly.surfaceKey, i);
        EXPECT_EQ(poly.vertexCount, 4u);
        EXPECT_EQ(poly.object, obj);
        EXPECT_LT(poly.plane.distToPlane(centre), 0.0f) << "face " << i << " points out";
        for (U32 k = 0; k < 4; k++)
            EXPECT_NEAR(poly.plane.distToPlane(list.pointList[list.indexList[poly.vertexStart + k]]), 0.0f, 1e-5f);
    }
}

TEST(OrthoBoxConvex, RotatedObjectGivesUnrotatedBoxAtItsPosition) {
    FakeScene scene;
    SceneObject* obj = scene.add(Point3F(0, 0, 0));
    // Turned about all three axes, so a leftover rotation would show in the columns checked below.
    obj->transform = MatrixF(Point3F(0.4f, 0.5f, 0.6f), Point3F(3, 4, 5));
    OrthoBoxConvex box;
    box.init(obj);
    const MatrixF& m = box.getTransform();
    expectNear(m.getPosition(), Point3F(3, 4, 5));
    expectNear(m.getColumn3F(0), Point3F(1, 0, 0));
    expectNear(m.getColumn3F(1), Point3F(0, 1, 0));
    EXPECT_EQ(box.getType(), U32(BoxConvexType));
}

} // namespace
