/*
 * Checks line, oriented-box, plane and direction maths against values worked out by hand and
 * against tables from referenceTables.inc. The hand cases pin down edge behaviour such as touching
 * faces, parallel lines and starts inside a box, while the table loops rebuild boxes, points and
 * matrices from raw floats and compare results within a tolerance. The tests stand alone except
 * for the random direction one, which advances the shared generator MathUtils::lkRandom.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "math/mBox.h"
#include "math/mMatrix.h"
#include "math/mPlane.h"
#include "math/mathUtils.h"
#include "mathTestUtil.h"

namespace {
#include "referenceTables.inc"

// The cast yields a pointer to the matrix's own elements, so the copy fills m directly. Nothing is
// reordered: the array must hold 16 floats in MatrixF's storage order.
MatrixF fromArray(const F32* a) {
    MatrixF m;
    std::memcpy(static_cast<F32*>(m), a, 16 * sizeof(F32));
    return m;
}

const F32 kPi = 3.14159265358979323846f;

} // namespace

TEST(Box3F, CollideLineDocumentedCases) {
    const Box3F unit(0, 0, 0, 1, 1, 1);
    F32 t = -1.0f;
    Point3F n;
    // The line covers 3 units in x and reaches the face x = 0 after 1 of them, so t is 1/3. The
    // normal points out of the box, against the travel.
    ASSERT_TRUE(unit.collideLine(Point3F(-1, 0.5f, 0.5f), Point3F(2, 0.5f, 0.5f), &t, &n));
    EXPECT_FLOAT_EQ(t, 1.0f / 3.0f);
    EXPECT_EQ(n, Point3F(-1, 0, 0));
    ASSERT_TRUE(unit.collideLine(Point3F(2, 0.5f, 0.5f), Point3F(-1, 0.5f, 0.5f), &t, &n));
    EXPECT_FLOAT_EQ(t, 1.0f / 3.0f);
    EXPECT_EQ(n, Point3F(1, 0, 0));

    // Ending exactly on the face touches; ending short of it misses.
    EXPECT_TRUE(unit.collideLine(Point3F(0.5f, -1, 0.5f), Point3F(0.5f, 0, 0.5f)));
    EXPECT_FALSE(unit.collideLine(Point3F(0.5f, -1, 0.5f), Point3F(0.5f, -0.01f, 0.5f)));

    // Starting inside: t = 0 and no face.
    ASSERT_TRUE(unit.collideLine(Point3F(0.5f, 0.5f, 0.5f), Point3F(3, 3, 3), &t, &n));
    EXPECT_EQ(t, 0.0f);
    EXPECT_EQ(n, Point3F(0, 0, 0));

    // Parallel to a slab and outside it.
    EXPECT_FALSE(unit.collideLine(Point3F(-1, 2, 0.5f), Point3F(2, 2, 0.5f)));
}

TEST(Box3F, CollideLineMatchesSampledReference) {
    for (const auto& ref : kBoxLines) {
        const Box3F box(Point3F(ref.min[0], ref.min[1], ref.min[2]), Point3F(ref.max[0], ref.max[1], ref.max[2]));
        const Point3F s(ref.start[0], ref.start[1], ref.start[2]);
        const Point3F e(ref.end[0], ref.end[1], ref.end[2]);
        F32 t;
        Point3F n;
        const bool hit = box.collideLine(s, e, &t, &n);
        // A wrong hit flag ends the test here. On a miss t and n may still be uninitialised, so
        // they are read only after a hit.
        ASSERT_EQ(hit, ref.hit);
        if (hit) {
            EXPECT_NEAR(t, ref.t, 1e-5f);
            EXPECT_TRUE(nearArray(&n.x, ref.normal, 3, 0.0f));
        }
    }
}

TEST(Box3F, OrientedBoxDocumentedCases) {
    const Box3F unit(0, 0, 0, 1, 1, 1);
    MatrixF m(true);
    // With half size 0.5 the other box spans x from 1.5 to 2.5, leaving a gap of 0.5 to the face
    // at x = 1.
    m.setPosition(Point3F(2.0f, 0.5f, 0.5f));
    EXPECT_FALSE(unit.collideOrientedBox(Point3F(0.5f, 0.5f, 0.5f), m));
    // Now it spans 1.0 to 2.0 and shares only the face x = 1, which must count as a collision.
    m.setPosition(Point3F(1.5f, 0.5f, 0.5f));
    EXPECT_TRUE(unit.collideOrientedBox(Point3F(0.5f, 0.5f, 0.5f), m));

    // Rotated 45 degrees about z the corner reaches 0.707 towards the box.
    MatrixF r(Point3F(0.0f, 0.0f, kPi / 4));
    // 1.8 - 0.707 = 1.093 stays clear of the face at x = 1; with 1.6 below, the corner reaches
    // 0.893 and overlaps.
    r.setPosition(Point3F(1.8f, 0.5f, 0.5f));
    EXPECT_FALSE(unit.collideOrientedBox(Point3F(0.5f, 0.5f, 0.5f), r));
    r.setPosition(Point3F(1.6f, 0.5f, 0.5f));
    EXPECT_TRUE(unit.collideOrientedBox(Point3F(0.5f, 0.5f, 0.5f), r));
}

TEST(Box3F, OrientedBoxMatchesExplicitAxesReference) {
    for (const auto& ref : kOrientedBoxes) {
        const Box3F box(Point3F(ref.min[0], ref.min[1], ref.min[2]), Point3F(ref.max[0], ref.max[1], ref.max[2]));
        EXPECT_EQ(box.collideOrientedBox(Point3F(ref.half[0], ref.half[1], ref.half[2]), fromArray(ref.m)),
                  ref.overlap);
    }
}

TEST(PlaneF, ConstructionAndIntersection) {
    // d is minus the dot product of normal and point, here -(2 * 1), so z = 3 evaluates to 3 - 2 =
    // 1, in front.
    const PlaneF p(Point3F(0, 0, 2), Point3F(0, 0, 1));
    EXPECT_EQ(p.d, -2.0f);
    EXPECT_EQ(p.whichSide(Point3F(0, 0, 3)), PlaneF::Front);
    EXPECT_EQ(p.whichSide(Point3F(5, 5, 2)), PlaneF::On);
    EXPECT_FLOAT_EQ(p.intersect(Point3F(0, 0, 0), Point3F(0, 0, 4)), 0.5f);
    // This segment runs parallel to the plane. The expected 2.0 lies outside the 0 to 1 range of
    // points on the segment.
    EXPECT_EQ(p.intersect(Point3F(0, 0, 0), Point3F(1, 0, 0)), 2.0f);

    PlaneF tri;
    // Seen from +z the points run counterclockwise, and the normal must point to that side.
    tri.set(Point3F(0, 0, 1), Point3F(1, 0, 1), Point3F(0, 1, 1));
    EXPECT_TRUE(nearPoint(tri.getNormal(), Point3F(0, 0, 1), 1e-6f));
    EXPECT_NEAR(tri.d, -1.0f, 1e-6f);
}

TEST(MathUtils, OrientationFromDirection) {
    Point3F up(0, 0, 1);
    // Straight up leaves the sideways axis undetermined, so the test fixes column 0 to (0, -1, 0).
    // Column 1 carries the direction itself.
    MatrixF m = MathUtils::createOrientFromDir(up);
    EXPECT_EQ(m.getColumn3F(0), Point3F(0, -1, 0));
    EXPECT_EQ(m.getColumn3F(1), up);

    Point3F fwd(0, 1, 0);
    m = MathUtils::createOrientFromDir(fwd);
    EXPECT_TRUE(nearPoint(m.getColumn3F(0), Point3F(1, 0, 0), 1e-6f));
    EXPECT_TRUE(nearPoint(m.getColumn3F(2), Point3F(0, 0, 1), 1e-6f));
}

TEST(MathUtils, AnglesAndVectors) {
    // Yaw runs from +y towards +x and is kept non-negative: (-1, 0, 0) gives 3/2 pi, not -1/2 pi.
    // Pitch is positive upwards.
    struct AngleCase {
        Point3F v;
        F32 yaw;
        F32 pitch;
    };
    const AngleCase cases[] = {
        {{0, 1, 0}, 0.0f, 0.0f},
        {{-1, 0, 0}, 3 * kPi / 2, 0.0f},
        {{1, 0, 1}, kPi / 2, kPi / 4},
        {{0, -2, -2}, kPi, -kPi / 4},
        // The horizontal length is the larger component, not the true length.
        {{3, 4, 4}, std::atan2(3.0f, 4.0f), kPi / 4},
    };
    for (const AngleCase& c : cases) {
        Point3F v = c.v;
        F32 yaw, pitch;
        MathUtils::getAnglesFromVector(v, yaw, pitch);
        EXPECT_NEAR(yaw, c.yaw, 1e-6f);
        EXPECT_NEAR(pitch, c.pitch, 1e-6f);
        EXPECT_GE(yaw, 0.0f);
    }

    F32 yaw = 0.8f, pitch = 0.3f;
    Point3F v;
    MathUtils::getVectorFromAngles(v, yaw, pitch);
    EXPECT_TRUE(nearPoint(v, Point3F(std::sin(yaw) * std::cos(pitch), std::cos(yaw) * std::cos(pitch), std::sin(pitch)),
                          1e-6f));
}

TEST(MathUtils, RandomDirection) {
    Point3F axis(0, 0, 1);
    // The twin copies the generator before the call and then draws twice. Equal seeds prove that
    // randomDir uses two draws even when its ranges are empty; another number would shift later
    // values from lkRandom.
    MRandomLCG twin = MathUtils::lkRandom;
    EXPECT_EQ(MathUtils::randomDir(axis, 0, 0, 0, 0), axis);
    twin.randI();
    twin.randI();
    EXPECT_EQ(MathUtils::lkRandom.getSeed(), twin.getSeed());

    // A lean of exactly 30 degrees at any spin.
    Point3F fwd(0, 1, 0);
    for (int i = 0; i < 20; ++i) {
        const Point3F d = MathUtils::randomDir(fwd, 30, 30, 0, 360);
        EXPECT_NEAR(d.len(), 1.0f, 1e-5f);
        EXPECT_NEAR(mDot(d, fwd), std::cos(kPi / 6), 1e-5f);
    }
}

TEST(MathUtils, TransformBoundingBoxScalesThenTransforms) {
    // A quarter turn about z swaps the x and y extents, which exposes the order of steps. Scaling
    // first gives 2 by 2 in x and y; rotating first would give 4 by 1.
    MatrixF m(Point3F(0, 0, kPi / 2), Point3F(10, 0, 0));
    Box3F out;
    MathUtils::transformBoundingBox(Box3F(0, 0, 0, 1, 2, 3), m, Point3F(2, 1, 1), out);
    Box3F want(0, 0, 0, 2, 2, 3);
    m.mul(want);
    EXPECT_TRUE(nearPoint(out.min, want.min, 1e-5f));
    EXPECT_TRUE(nearPoint(out.max, want.max, 1e-5f));
}
