/*
 * Exercises the maths kernels, some directly through their m_ function pointers and others through
 * the Point3F, MatrixF and PlaneF methods. Expected values are worked out by hand or come from
 * referenceTables.inc. The pointers are global and can be reassigned, so the install test, which
 * overwrites some of them, has to end with the portable kernels back in place or later tests in
 * the same process would run the wrong code.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "math/mBox.h"
#include "math/mMathFn.h"
#include "math/mMath_C.h"
#include "math/mMatrix.h"
#include "math/mPlane.h"
#include "mathTestUtil.h"
#include "platform/types.h"

namespace {
#include "referenceTables.inc"

MatrixF fromArray(const F32* a) {
    MatrixF m;
    std::memcpy(static_cast<F32*>(m), a, 16 * sizeof(F32));
    return m;
}

const F32 kPi = 3.14159265358979323846f;

S32 wrongMulDiv(S32, S32, S32) {
    return 12345;
}

} // namespace

TEST(MathKernels, NormalizeEdgeCases) {
    // A zero vector has no direction; it must become the unit vector (0, 0, 1) instead of the
    // result of a division by zero.
    Point3F zero(0.0f, 0.0f, 0.0f);
    zero.normalize();
    EXPECT_EQ(zero, Point3F(0.0f, 0.0f, 1.0f));

    Point3F v(3.0f, 0.0f, 4.0f);
    v.normalize();
    EXPECT_EQ(v, Point3F(0.6f, 0.0f, 0.8f));

    // The argument is the wanted length, so the vector of length 2 is stretched to 5.
    Point3F w(0.0f, 2.0f, 0.0f);
    w.normalize(5.0f);
    EXPECT_EQ(w, Point3F(0.0f, 5.0f, 0.0f));

    F64 d[3] = {0.0, 3.0, 4.0};
    m_point3D_normalize(d);
    EXPECT_DOUBLE_EQ(d[1], 0.6);
    EXPECT_DOUBLE_EQ(d[2], 0.8);
}

TEST(MathKernels, CatmullRomPassesThroughInnerPoints) {
    // The first argument is the position between the second and third control points: 0 gives 7
    // and 1 gives -2. The outer points 3 and 9 must not affect these ends.
    EXPECT_FLOAT_EQ(m_catmullrom(0.0f, 3.0f, 7.0f, -2.0f, 9.0f), 7.0f);
    EXPECT_FLOAT_EQ(m_catmullrom(1.0f, 3.0f, 7.0f, -2.0f, 9.0f), -2.0f);
    // Collinear control points give the straight line.
    EXPECT_FLOAT_EQ(m_catmullrom(0.25f, 0.0f, 1.0f, 2.0f, 3.0f), 1.25f);
}

TEST(MathKernels, MulDivWrapsProductAndSurvivesZeroDivisor) {
    // 3000000 / 7 is 428571.43, and the fraction is dropped.
    EXPECT_EQ(m_mulDivS32(1000, 3000, 7), 428571);
    EXPECT_EQ(m_mulDivS32(-10, 6, 4), -15);
    // 65536 * 65536 wraps to 0 in 32 bits.
    EXPECT_EQ(m_mulDivS32(65536, 65536, 3), 0);
    // The product -1 is read as the unsigned 0xFFFFFFFF before the division, and half of that is
    // 0x7FFFFFFF.
    EXPECT_EQ(m_mulDivU32(-1, 1, 2u), 0x7FFFFFFFu);
    // A zero divisor must yield 0, since a plain integer division by zero is undefined in C++.
    EXPECT_EQ(m_mulDivS32(5, 5, 0), 0);
    EXPECT_EQ(m_mulDivU32(5, 5, 0u), 0u);
}

TEST(MathKernels, InstallRestoresPortableKernels) {
    m_mulDivS32 = wrongMulDiv;
    EXPECT_EQ(m_mulDivS32(1, 1, 1), 12345);
    mInstallLibrary_C();
    // Cleared after the first install, so Math::init() alone has to bring this pointer back.
    m_matF_x_matF = nullptr;
    Math::init();
    EXPECT_EQ(m_mulDivS32, &m_mulDivS32_C);
    EXPECT_EQ(m_matF_x_matF, &m_matF_x_matF_C);
    EXPECT_EQ(m_matF_x_box3F, &m_matF_x_box3F_C);
}

TEST(MathKernels, BulkDotHonoursStrideAndIndex) {
    // The pad makes the stride larger than the three floats used. A kernel that assumed packed
    // points would read a 99 as a coordinate of the second vertex.
    struct Vertex {
        F32 p[3];
        F32 pad;
    };
    const Vertex verts[3] = {{{1, 0, 0}, 99}, {{0, 2, 0}, 99}, {{1, 1, 1}, 99}};
    const F32 ref[3] = {2.0f, 3.0f, 4.0f};
    F32 out[3];
    m_point3F_bulk_dot(ref, verts[0].p, 3, sizeof(Vertex), out);
    EXPECT_EQ(out[0], 2.0f);
    EXPECT_EQ(out[1], 6.0f);
    EXPECT_EQ(out[2], 9.0f);
    // Results are packed in index order: vertex 2 gives 2 + 3 + 4 = 9 first, then vertex 0 gives
    // 2.
    const U32 index[2] = {2, 0};
    m_point3F_bulk_dot_indexed(ref, verts[0].p, 2, sizeof(Vertex), index, out);
    EXPECT_EQ(out[0], 9.0f);
    EXPECT_EQ(out[1], 2.0f);
}

TEST(MathKernels, ProductsMatchReference) {
    for (const auto& ref : kMatProducts) {
        const MatrixF a = fromArray(ref.a);
        const MatrixF b = fromArray(ref.b);
        MatrixF r;
        r.mul(a, b);
        EXPECT_TRUE(nearArray(r, ref.product, 16, 1e-5f));
        // Here the left operand is also the destination. Overwriting elements still needed for
        // later sums would make this differ from the separate product r.
        MatrixF inPlace = a;
        inPlace.mul(b);
        EXPECT_EQ(inPlace, r);
    }
}

TEST(MathKernels, InversesMatchReference) {
    for (const auto& ref : kMatInverses) {
        MatrixF general = fromArray(ref.m);
        general.inverse();
        EXPECT_TRUE(nearArray(general, ref.inverse, 16, 1e-4f));

        MatrixF full = fromArray(ref.m);
        EXPECT_TRUE(full.fullInverse());
        EXPECT_TRUE(nearArray(full, ref.inverse, 16, 1e-4f));
    }
    for (const auto& ref : kRigidInverses) {
        MatrixF rigid = fromArray(ref.m);
        rigid.affineInverse();
        EXPECT_TRUE(nearArray(rigid, ref.inverse, 16, 1e-5f));

        // Multiplying back by the original checks the inverse independently of the tabulated one.
        MatrixF product;
        product.mul(fromArray(ref.m), rigid);
        EXPECT_TRUE(nearArray(product, MatrixF_Identity, 16, 1e-5f));
    }
}

TEST(MathKernels, FullInverseRefusesNearSingular) {
    // det = 0.000009 is below the 0.00001 threshold.
    MatrixF m(true);
    m(0, 0) = 0.000009f;
    // Kept to show that a refused inversion returns false without having written partial results.
    const MatrixF before = m;
    EXPECT_FALSE(m.fullInverse());
    EXPECT_EQ(m, before);

    MatrixF d(true);
    d(0, 0) = d(1, 1) = d(2, 2) = 2.0f;
    EXPECT_TRUE(d.fullInverse());
    MatrixF want(true);
    want(0, 0) = want(1, 1) = want(2, 2) = 0.5f;
    EXPECT_EQ(d, want);
}

TEST(MathKernels, GeneralInverseLeavesSingularUnchanged) {
    MatrixF m(true);
    // This makes the third row zero, so the determinant is exactly 0 and no inverse exists.
    m(2, 2) = 0.0f;
    const MatrixF before = m;
    m.inverse();
    EXPECT_EQ(m, before);
}

TEST(MathKernels, EulerMatchesElementaryRotations) {
    for (const auto& ref : kEulers) {
        const MatrixF m(Point3F(ref.e[0], ref.e[1], ref.e[2]));
        EXPECT_TRUE(nearArray(m, ref.m, 16, 2e-6f));
    }
    EXPECT_TRUE(MatrixF(Point3F(0.0f, 0.0f, 0.0f)).isIdentity());

    // For a quarter turn the sine entries are 1 and -1. The cosine entries get a tolerance because
    // kPi / 2 is rounded and its cosine is not exactly 0.
    const MatrixF x(Point3F(kPi / 2, 0.0f, 0.0f));
    EXPECT_NEAR(x(1, 1), 0.0f, 1e-7f);
    EXPECT_EQ(x(1, 2), 1.0f);
    EXPECT_EQ(x(2, 1), -1.0f);
    EXPECT_NEAR(x(2, 2), 0.0f, 1e-7f);

    const MatrixF withPoint(Point3F(0.1f, 0.2f, 0.3f), Point3F(4.0f, 5.0f, 6.0f));
    EXPECT_EQ(withPoint.getPosition(), Point3F(4.0f, 5.0f, 6.0f));
    EXPECT_TRUE(withPoint.isAffine());
}

TEST(MathKernels, SingleAxisShortcutEqualsGeneralFormula) {
    // The general formulas evaluated by hand for one non-zero angle.
    for (int axis = 0; axis < 3; ++axis) {
        F32 e[3] = {0.0f, 0.0f, 0.0f};
        e[axis] = 0.7f;
        const F32 s = std::sin(0.7f), c = std::cos(0.7f);
        const F32 sx = axis == 0 ? s : 0.0f, cx = axis == 0 ? c : 1.0f;
        const F32 sy = axis == 1 ? s : 0.0f, cy = axis == 1 ? c : 1.0f;
        const F32 sz = axis == 2 ? s : 0.0f, cz = axis == 2 ? c : 1.0f;
        // Laid out row by row. For axis 0 this reduces to 1 for x and to c, s, -s, c in the y and
        // z rows. The comparison below allows no tolerance, so a shortcut must give the same
        // floats as the full formula.
        const F32 want[16] = {cy * cz - sx * sy * sz, sx * sy * cz + cy * sz, -cx * sy, 0, -cx * sz, cx * cz, sx, 0,
                              sx * cy * sz + sy * cz, sy * sz - sx * cy * cz, cx * cy,  0, 0,        0,       0,  1};
        F32 got[16];
        m_matF_set_euler(e, got);
        EXPECT_TRUE(nearArray(got, want, 16, 0.0f)) << "axis " << axis;
    }
}

TEST(MathKernels, BoxTransformMatchesCornerBounds) {
    // Maps (x, y) to (-y, x). The y range 0 to 2 becomes x from -2 to 0, so transforming just min
    // and max would leave them swapped in x; the bounds must be sorted again.
    MatrixF rot(true);
    rot(0, 1) = -1.0f;
    rot(1, 0) = 1.0f;
    rot(0, 0) = rot(1, 1) = 0.0f;
    Box3F box(0, 0, 0, 1, 2, 3);
    rot.mul(box);
    EXPECT_EQ(box, Box3F(-2, 0, 0, 0, 1, 3));

    for (const auto& ref : kBoxXforms) {
        Box3F b(Point3F(ref.min[0], ref.min[1], ref.min[2]), Point3F(ref.max[0], ref.max[1], ref.max[2]));
        fromArray(ref.m).mul(b);
        EXPECT_TRUE(nearArray(b.min, ref.outMin, 3, 1e-5f));
        EXPECT_TRUE(nearArray(b.max, ref.outMax, 3, 1e-5f));
    }
}

TEST(MathKernels, PlaneTransformIsExactForRigidMatrices) {
    for (const auto& ref : kRigidPlaneXforms) {
        const PlaneF in(ref.plane[0], ref.plane[1], ref.plane[2], ref.plane[3]);
        PlaneF out;
        mTransformPlane(fromArray(ref.m), Point3F(ref.scale[0], ref.scale[1], ref.scale[2]), in, &out);
        // Reads four floats starting at x, so PlaneF must store d directly after x, y and z.
        EXPECT_TRUE(nearArray(&out.x, ref.result, 4, 2e-5f));
    }
}

TEST(MathKernels, NormalizeKeepsColumnZeroDirection) {
    MatrixF m(Point3F(0.3f, -0.4f, 1.2f));
    m.scale(Point3F(2.0f, 3.0f, 0.5f));
    m(0, 1) += 0.1f; // skew
    // Taken before normalize() overwrites the matrix. Column 0 keeps its direction, and the skewed
    // column 1 is the one that has to turn to become perpendicular.
    const Point3F x0 = m.getColumn3F(0);
    m.normalize();
    Point3F x = m.getColumn3F(0), y = m.getColumn3F(1), z = m.getColumn3F(2);
    Point3F dir = x0;
    dir.normalize();
    EXPECT_TRUE(nearPoint(x, dir, 1e-6f));
    EXPECT_NEAR(mDot(x, y), 0.0f, 1e-6f);
    EXPECT_NEAR(mDot(y, z), 0.0f, 1e-6f);
    EXPECT_NEAR(y.len(), 1.0f, 1e-6f);
    // A determinant of +1 rules out a mirrored result, which the length and right-angle checks
    // would let through.
    EXPECT_NEAR(m.determinant(), 1.0f, 1e-5f);
}

TEST(MathKernels, ScaleMultipliesColumnsAndDeterminantFollows) {
    MatrixF m(Point3F(0.2f, 0.5f, -0.9f), Point3F(1.0f, 2.0f, 3.0f));
    m.scale(Point3F(2.0f, 3.0f, 4.0f));
    // A rotation has determinant 1, so only the scale remains: 2 * 3 * 4 = 24.
    EXPECT_NEAR(m.determinant(), 24.0f, 1e-4f);
    // Translation (column 3) is untouched.
    EXPECT_EQ(m.getPosition(), Point3F(1.0f, 2.0f, 3.0f));
    // With w = 1 the translation is added in full, so x becomes 1 + 5 = 6 and w stays 1.
    Point4F p(1.0f, 0.0f, 0.0f, 1.0f);
    MatrixF t(true);
    t.setPosition(Point3F(5.0f, 6.0f, 7.0f));
    t.mul(p);
    EXPECT_EQ(p, Point4F(6.0f, 6.0f, 7.0f, 1.0f));
}
