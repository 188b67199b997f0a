/*
 * Checks quaternion, axis-angle and plane-transform code against reference rows and hand-worked
 * values. The table-driven tests build math objects from plain floats and compare them through
 * nearArray, which walks consecutive members starting at x. Where q and -q are equally good
 * answers sameRotation takes either; elsewhere the sign is part of the expectation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "math/mMatrix.h"
#include "math/mPlaneTransformer.h"
#include "math/mQuat.h"
#include "mathTestUtil.h"

namespace {
#include "referenceTables.inc"

// The sixteen floats go in by storage order, so a reference row must use the matrix's own memory
// layout.
MatrixF fromArray(const F32* a) {
    MatrixF m;
    std::memcpy(static_cast<F32*>(m), a, 16 * sizeof(F32));
    return m;
}

const F32 kPi = 3.14159265358979323846f;

// q and -q are the same rotation.
::testing::AssertionResult sameRotation(const QuatF& got, const F32* want, F32 tol) {
    const F32 pos[4] = {want[0], want[1], want[2], want[3]};
    const F32 neg[4] = {-want[0], -want[1], -want[2], -want[3]};
    // All four components must agree with one sign; a mixture fails. If both attempts fail, the
    // message quotes the negated reference, since the second result is the one returned.
    if (nearArray(&got.x, pos, 4, tol))
        return ::testing::AssertionSuccess();
    return nearArray(&got.x, neg, 4, tol);
}

} // namespace

TEST(QuatF, MatrixAndPointRotationMatchReference) {
    for (const auto& ref : kQuatMatrices) {
        const QuatF q(ref.q[0], ref.q[1], ref.q[2], ref.q[3]);
        MatrixF m;
        q.setMatrix(&m);
        EXPECT_TRUE(nearArray(m, ref.m, 16, 1e-6f));

        const Point3F p(ref.p[0], ref.p[1], ref.p[2]);
        Point3F viaQuat, viaMatrix;
        q.mulP(p, &viaQuat);
        m.mulP(p, &viaMatrix);
        EXPECT_TRUE(nearArray(&viaQuat.x, ref.rotated, 3, 1e-5f));
        EXPECT_TRUE(nearPoint(viaQuat, viaMatrix, 1e-5f));

        // And back: every branch of the matrix conversion.
        EXPECT_TRUE(sameRotation(QuatF(fromArray(ref.m)), ref.q, 1e-5f));
    }
}

TEST(QuatF, FromMatrixEdgeCases) {
    EXPECT_EQ(QuatF(MatrixF(true)), QuatF(0.0f, 0.0f, 0.0f, 1.0f));

    // The diagonal (-1, 1, -1) is a half turn about y. There w = cos(90°) = 0, so a conversion
    // that divides by w cannot work. The axis may point either way, hence the fabs on y alone.
    MatrixF halfTurnY(true);
    halfTurnY(0, 0) = -1.0f;
    halfTurnY(2, 2) = -1.0f;
    const QuatF q(halfTurnY);
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(std::fabs(q.y), 1.0f);
    EXPECT_EQ(q.z, 0.0f);
    EXPECT_EQ(q.w, 0.0f);
}

TEST(QuatF, EulerIsTheInverseOfTheEulerMatrix) {
    // A quarter turn about x gives x = -sin(45°), not +sin(45°): the quaternion turns the opposite
    // way from the Euler matrix.
    const QuatF q(Point3F(kPi / 2, 0.0f, 0.0f));
    EXPECT_NEAR(q.x, -0.70710678f, 1e-6f);
    EXPECT_EQ(q.y, 0.0f);
    EXPECT_EQ(q.z, 0.0f);
    EXPECT_NEAR(q.w, 0.70710678f, 1e-6f);

    for (const auto& ref : kEulers) {
        const Point3F e(ref.e[0], ref.e[1], ref.e[2]);
        MatrixF fromQuat;
        QuatF(e).setMatrix(&fromQuat);
        F32 transposed[16];
        // For a rotation the transpose is the inverse, which is what the quaternion's matrix has
        // to equal.
        MatrixF(e).transposeTo(transposed);
        EXPECT_TRUE(nearArray(fromQuat, transposed, 16, 2e-6f));
    }
}

TEST(QuatF, SlerpMatchesReferenceAndTakesShortArc) {
    for (const auto& ref : kSlerps) {
        const QuatF a(ref.a[0], ref.a[1], ref.a[2], ref.a[3]);
        const QuatF b(ref.b[0], ref.b[1], ref.b[2], ref.b[3]);
        QuatF r;
        r.interpolate(a, b, ref.t);
        // Compared without sameRotation, so the sign that interpolate picks for the short arc is
        // checked as well.
        EXPECT_TRUE(nearArray(&r.x, ref.result, 4, 1e-5f));
        QuatF s = a;
        s.slerp(b, ref.t);
        EXPECT_EQ(s, r);
    }
}

TEST(QuatF, ExtrapolateInvertsInterpolate) {
    for (const auto& ref : kSlerps) {
        const QuatF a(ref.a[0], ref.a[1], ref.a[2], ref.a[3]);
        QuatF e(ref.b[0], ref.b[1], ref.b[2], ref.b[3]);
        // Puts e on a's side, so that the short arc ends at e itself. Otherwise extrapolating
        // would arrive at -e and the component check would fail.
        if (a.dot(e) < 0.0f)
            e *= -1.0f;
        QuatF half;
        half.interpolate(a, e, 0.5f);
        QuatF back;
        back.extrapolate(a, half, 0.5f);
        EXPECT_TRUE(nearArray(&back.x, &e.x, 4, 1e-4f));
    }
    const QuatF a(0.0f, 0.6f, 0.0f, 0.8f);
    QuatF same;
    // Equal ends have no angle between them, where a plain slerp formula would divide by sin(0).
    same.extrapolate(a, a, 0.5f);
    EXPECT_TRUE(nearArray(&same.x, &a.x, 4, 1e-6f));
}

TEST(QuatF, ArithmeticOperators) {
    const QuatF a(0.1f, 0.2f, 0.3f, 0.9f);
    const QuatF b(-0.4f, 0.5f, 0.1f, 0.7f);
    QuatF p;
    p.mul(a, b);
    QuatF viaOp = a;
    viaOp *= b;
    EXPECT_EQ(viaOp, p);
    // b is not a unit quaternion: its squared length is 0.16 + 0.25 + 0.01 + 0.49 = 0.91. Division
    // must undo that length too; multiplying by the conjugate alone would leave 0.91 * a.
    viaOp /= b;
    EXPECT_TRUE(nearArray(&viaOp.x, &a.x, 4, 1e-6f));

    // Hamilton product: i * j = k.
    QuatF k;
    k.mul(QuatF(1, 0, 0, 0), QuatF(0, 1, 0, 0));
    EXPECT_EQ(k, QuatF(0, 0, 1, 0));

    QuatF sum = a;
    sum += b;
    sum -= b;
    EXPECT_TRUE(nearArray(&sum.x, &a.x, 4, 1e-7f));

    // square() of a unit rotation doubles its angle.
    QuatF r(AngAxisF(Point3F(0, 0, 1), 0.4f));
    r.square();
    const QuatF twice(AngAxisF(Point3F(0, 0, 1), 0.8f));
    EXPECT_TRUE(nearArray(&r.x, &twice.x, 4, 1e-6f));

    // The length is 5, so normalising gives 0.6 and 0.8; inverting a unit quaternion then just
    // negates x, y and z.
    QuatF n(0.0f, 3.0f, 0.0f, 4.0f);
    n.normalize();
    EXPECT_EQ(n, QuatF(0.0f, 0.6f, 0.0f, 0.8f));
    n.inverse();
    const QuatF inv(0.0f, -0.6f, 0.0f, 0.8f);
    EXPECT_TRUE(nearArray(&n.x, &inv.x, 4, 1e-6f));
}

TEST(AngAxisF, Conversions) {
    const AngAxisF none(QuatF(0, 0, 0, 1));
    EXPECT_EQ(none.angle, 0.0f);
    EXPECT_EQ(none.axis, Point3F(1, 0, 0));

    MatrixF m;
    // A zero axis names no direction, so the angle of 1 is expected to have no effect.
    AngAxisF(Point3F(0, 0, 0), 1.0f).setMatrix(&m);
    EXPECT_TRUE(m.isIdentity());

    // Round trip through a matrix; the axis is normalised on the way in.
    const AngAxisF aa(Point3F(0, 0, 2), 0.5f);
    aa.setMatrix(&m);
    const AngAxisF back(m);
    EXPECT_NEAR(back.angle, 0.5f, 1e-5f);
    EXPECT_TRUE(nearPoint(back.axis, Point3F(0, 0, 1), 1e-5f));

    // A w rounded past 1 still gives a finite result.
    const AngAxisF over(QuatF(0, 0, 0, 1.0000001f));
    EXPECT_EQ(over.angle, 0.0f);
    EXPECT_EQ(over.axis, Point3F(1, 0, 0));
}

TEST(PlaneTransformer, CarriesPlanesThroughScaledAffineMatrices) {
    PlaneTransformer pt;
    MatrixF id(true);
    pt.set(id, Point3F(2.0f, 1.0f, 1.0f));
    PlaneF out;
    // The plane is x = 1. Doubling x moves it to x = 2, so d goes from -1 to -2 while the normal
    // keeps length 1.
    pt.transform(PlaneF(1.0f, 0.0f, 0.0f, -1.0f), out);
    const PlaneF xIsTwo(1.0f, 0.0f, 0.0f, -2.0f);
    EXPECT_TRUE(nearArray(&out.x, &xIsTwo.x, 4, 1e-6f));

    for (const auto& ref : kAffinePlaneXforms) {
        pt.set(fromArray(ref.m), Point3F(ref.scale[0], ref.scale[1], ref.scale[2]));
        pt.transform(PlaneF(ref.plane[0], ref.plane[1], ref.plane[2], ref.plane[3]), out);
        EXPECT_TRUE(nearArray(&out.x, ref.result, 4, 1e-4f));
    }

    // pt still holds the last reference row here, so this also shows that setIdentity clears both
    // matrix and scale.
    pt.setIdentity();
    pt.transform(PlaneF(0.0f, 1.0f, 0.0f, 3.0f), out);
    EXPECT_EQ(out, PlaneF(0.0f, 1.0f, 0.0f, 3.0f));
}
