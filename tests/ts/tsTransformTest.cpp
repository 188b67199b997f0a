// Packed rotations and the animation blends, against the stated vectors and against Eigen.
#include "ts/tsTransform.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

TEST(Quat16, SetTruncatesAndGetDivides) {
    Quat16 q;
    // 0.5 * 32767 is 16383.5 and is cut toward zero on both sides, so -0.5 becomes -16383 and not
    // -16384.
    q.set(QuatF(0.5f, -0.5f, 0.5f, -0.5f));
    EXPECT_EQ(q, (Quat16{16383, -16383, 16383, -16383}));
    Quat16 id;
    id.identity();
    QuatF f;
    id.getQuatF(&f);
    EXPECT_EQ(f, QuatF(0, 0, 0, 1));
}

TEST(Quat8, ComponentVectors) {
    struct Case {
        F32 in;
        // Components are signed 10-bit steps of 1/512, from -512 to 511. 1.0 would be step 512,
        // which wraps to -512 and reads back as -1. 0.999 * 512 = 511.488 is cut to 511, and
        // -0.0015 * 512 = -0.768 is cut to 0, where rounding down would give -1/512.
        F32 out;
    } cases[] = {{1.0f, -1.0f}, {0.999f, 511.0f / 512.0f}, {-1.0f, -1.0f}, {-0.0015f, 0.0f}, {0.25f, 0.25f}};
    for (const Case& c : cases) {
        Quat8 q;
        q.identity();
        q.setW(c.in);
        QuatF f;
        q.getQuatF(&f);
        EXPECT_EQ(f.w, c.out) << c.in;
        q.setX(c.in);
        q.getQuatF(&f);
        EXPECT_EQ(f.x, c.out) << c.in;
    }
}

TEST(Quat8, IdentityBytesAndReadBack) {
    Quat8 q;
    q.identity();
    U8 bytes[5];
    std::memcpy(bytes, &q, 5);
    const U8 expect[5] = {0x00, 0x00, 0x00, 0x80, 0x00};
    EXPECT_EQ(0, std::memcmp(bytes, expect, 5));
    QuatF f;
    q.getQuatF(&f);
    // Since +1 cannot be stored, identity reads back with w = -1. That is still no rotation,
    // because q and -q turn a vector alike.
    EXPECT_EQ(f, QuatF(0, 0, 0, -1));
}

TEST(Quat8, SettingOneComponentKeepsTheOthersLowBits) {
    Quat8 q;
    // The S16 cast picks the overload that stores raw steps instead of scaling a float.
    q.setX(S16(-3));
    q.setY(S16(5));
    q.setZ(S16(-510));
    q.setW(S16(511));
    // Four 10-bit fields share five bytes, so y is rewritten once its neighbours are filled, to
    // catch a write that spills into their bits.
    q.setY(S16(-2));
    EXPECT_EQ(q.getX(), -3);
    EXPECT_EQ(q.getY(), -2);
    EXPECT_EQ(q.getZ(), -510);
    EXPECT_EQ(q.getW(), 511);
}

TEST(Quat8, WriterFormConvertsBackToTheSameKey) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> d(-512, 511);
    for (int i = 0; i < 2000; ++i) {
        Quat8 q;
        q.setX(S16(d(rng)));
        q.setY(S16(d(rng)));
        q.setZ(S16(d(rng)));
        q.setW(S16(d(rng)));
        Quat8 back;
        back.set(q.toQuat16());
        EXPECT_EQ(back, q) << i;
    }
}

TEST(TSTransform, BlendOfOppositeQuaternionsIsScaledByK1) {
    QuatF q(0.5f, 0.5f, 0.5f, 0.5f), neg(-0.5f, -0.5f, -0.5f, -0.5f), out;
    for (F32 t : {0.0f, 0.3f, 1.0f}) {
        // The inputs are one rotation with opposite signs. A plain lerp at t = 0.3 would give 0.5
        // * 0.7 - 0.5 * 0.3 = 0.2; here the result keeps the second input's sign at each t, even
        // at 0.
        TSTransform::interpolate(q, neg, t, &out);
        EXPECT_NEAR(out.x, -0.5f * 1.000037f, 1e-6f);
        EXPECT_NEAR(out.w, -0.5f * 1.000037f, 1e-6f);
    }
}

TEST(TSTransform, BlendOfPerpendicularQuaternionsIsShort) {
    QuatF a(0, 0, 0, 1), b(1, 0, 0, 0), out;
    TSTransform::interpolate(a, b, 0.5f, &out);
    F32 len = std::sqrt(out.x * out.x + out.y * out.y + out.z * out.z + out.w * out.w);
    // A plain lerp midpoint would have length 0.707; the blend's correction brings it near one but
    // not exactly there.
    EXPECT_NEAR(len, 0.984f, 0.001f);
}

TEST(TSTransform, ScaleBlendAndScaleApplication) {
    TSScale a, b, out;
    a.identity();
    b.identity();
    b.factors.set(3, 3, 3);
    TSTransform::interpolate(a, b, 0.25f, &out);
    // 1 + 0.25 * (3 - 1) = 1.5 on each axis.
    EXPECT_EQ(out.factors, Point3F(1.5f, 1.5f, 1.5f));

    MatrixF m(Point3F(0.3f, -0.2f, 1.1f), Point3F(1, 2, 3));
    MatrixF viaScale = m, viaPoint = m, unchanged = m;
    TSScale s;
    s.identity();
    TSTransform::applyScale(s, &unchanged);
    // Only the factors change after identity(), so the result must match the plain per-axis
    // overload below.
    s.factors.set(2, 3, 4);
    TSTransform::applyScale(s, &viaScale);
    TSTransform::applyScale(Point3F(2, 3, 4), &viaPoint);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(unchanged(r, c), m(r, c), 1e-5f);
            EXPECT_NEAR(viaScale(r, c), viaPoint(r, c), 1e-5f);
        }
}

// The blend is a normalised lerp; its direction agrees with Eigen's slerp within the arc
// difference of the two methods, and its matrices with Eigen's conversion.
TEST(TSTransform, AgreesWithEigenOnRandomQuaternions) {
    std::mt19937 rng(11);
    std::normal_distribution<float> n(0.0f, 1.0f);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int i = 0; i < 500; ++i) {
        Eigen::Quaternionf e1(n(rng), n(rng), n(rng), n(rng)), e2(n(rng), n(rng), n(rng), n(rng));
        e1.normalize();
        e2.normalize();
        // Eigen's constructor takes w first, QuatF takes it last.
        QuatF a(e1.x(), e1.y(), e1.z(), e1.w()), b(e2.x(), e2.y(), e2.z(), e2.w());
        F32 t = u(rng);

        QuatF out;
        TSTransform::interpolate(a, b, t, &out);
        Eigen::Quaternionf mine(out.w, out.x, out.y, out.z);
        F32 len = mine.norm();
        EXPECT_GT(len, 0.97f);
        EXPECT_LT(len, 1.01f);
        // Normalised lerp and slerp part by at most about 0.07 rad on a 90-degree half arc.
        Eigen::Quaternionf ref = e1.slerp(t, e2);
        // angularDistance measures the rotation, twice the angle between the quaternions, so a gap
        // of 0.07 there counts as 0.14 here. It expects unit input, hence normalized().
        EXPECT_LT(mine.normalized().angularDistance(ref), 0.15f) << i;

        MatrixF m;
        TSTransform::setMatrix(a, Point3F(1, 2, 3), &m);
        // The math library's matrices rotate by the conjugate of Eigen's convention.
        Eigen::Matrix3f r = e1.conjugate().toRotationMatrix();
        Eigen::Vector3f v(0.3f, -0.7f, 0.2f);
        Point3F p(v.x(), v.y(), v.z()), rotated;
        // mulV has to leave out the translation, as the result is compared with r * v alone.
        m.mulV(p, &rotated);
        EXPECT_LT((Eigen::Vector3f(rotated.x, rotated.y, rotated.z) - r * v).norm(), 1e-4f) << i;
        EXPECT_EQ(m.getPosition(), Point3F(1, 2, 3));

        Quat16 q16;
        q16.set(a);
        QuatF back;
        q16.getQuatF(&back);
        EXPECT_NEAR(back.x, a.x, 1.0f / 32767.0f);
        Quat8 q8;
        q8.set(q16);
        q8.getQuatF(&back);
        // The key is reduced to 16 bits and then to 10, and the tolerance is two of the 10-bit
        // steps.
        EXPECT_NEAR(back.w, a.w, 2.0f / 512.0f);
    }
}
