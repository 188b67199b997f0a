/*
 * Checks the matrix and quaternion functions on small inputs whose results can be worked out by
 * hand. Matrix results are compared exactly, while quaternions built from sines and cosines get a
 * tolerance of 1e-6.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "sdk/mtx/mtx.h"

TEST(Mtx, ConcatMayAliasItsInputs) {
    Mtx44 a = {{1, 2, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 3}, {0, 0, 0, 1}};
    Mtx44 b = {{2, 0, 0, 0}, {0, 2, 0, 1}, {0, 0, 2, 0}, {0, 0, 0, 1}};
    Mtx44 want;
    PSMTX44Concat(a, b, want);
    const Mtx44 expected = {{2, 4, 0, 2}, {0, 2, 0, 1}, {0, 0, 2, 3}, {0, 0, 0, 1}};
    EXPECT_EQ(std::memcmp(want, expected, sizeof(Mtx44)), 0);
    // The output is also the left input. Entry [0][3] needs the old a[0][1] = 2; if the new 4 were
    // already stored there, it would come out as 4 instead of 2.
    PSMTX44Concat(a, b, a);
    EXPECT_EQ(std::memcmp(a, expected, sizeof(Mtx44)), 0);
}

TEST(Mtx, InverseNeedsPivotingAndRefusesSingular) {
    // A zero on the diagonal: elimination without row swaps would divide by it.
    Mtx44 m = {{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    // Also inverts in place. A matrix that swaps two rows is its own inverse.
    ASSERT_EQ(C_MTX44Inverse(m, m), 1u);
    const Mtx44 swapped = {{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    EXPECT_EQ(std::memcmp(m, swapped, sizeof(Mtx44)), 0);

    // The second row is twice the first, so no inverse exists.
    Mtx44 singular = {{1, 2, 3, 4}, {2, 4, 6, 8}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    Mtx44 out;
    PSMTX44Identity(out);
    // The 7 is a marker: a refused inverse must leave the output untouched.
    out[0][0] = 7.0f;
    EXPECT_EQ(C_MTX44Inverse(singular, out), 0u);
    EXPECT_EQ(out[0][0], 7.0f);
}

TEST(Mtx, RotTrigTurnsColumnVectorsCounterClockwise) {
    Mtx44 m;
    // The angle comes as its sine and cosine, and the axis letter may be in either case.
    PSMTX44RotTrig(m, 'z', 1.0f, 0.0f); // +90 degrees
    const Vec x = {1, 0, 0};
    Vec r;
    PSMTXMultVec(m, &x, &r);
    EXPECT_EQ(r.x, 0.0f);
    EXPECT_EQ(r.y, 1.0f);
    PSMTX44RotTrig(m, 'X', 1.0f, 0.0f);
    const Vec y = {0, 1, 0};
    PSMTXMultVec(m, &y, &r);
    EXPECT_EQ(r.z, 1.0f);
    PSMTX44RotTrig(m, 'y', 1.0f, 0.0f);
    const Vec z = {0, 0, 1};
    PSMTXMultVec(m, &z, &r);
    EXPECT_EQ(r.x, 1.0f);
}

TEST(Mtx, MultVecSRIgnoresTranslation) {
    const Mtx m = {{1, 0, 0, 5}, {0, 2, 0, 6}, {0, 0, 3, 7}};
    const Vec v = {1, 1, 1};
    Vec r;
    PSMTXMultVec(m, &v, &r);
    // x is 1 * 1 + 5 = 6 and z is 3 * 1 + 7 = 10; without the translation they are 1 and 3.
    EXPECT_EQ(r.x, 6.0f);
    EXPECT_EQ(r.z, 10.0f);
    PSMTXMultVecSR(m, &v, &r);
    EXPECT_EQ(r.x, 1.0f);
    EXPECT_EQ(r.z, 3.0f);
}

TEST(Mtx, QuaternionHelpers) {
    // Half angles: this is a turn of 1 radian about z.
    const Quaternion q = {0.0f, 0.0f, std::sin(0.5f), std::cos(0.5f)};
    Quaternion inv, id;
    PSQUATInverse(&q, &inv);
    PSQUATMultiply(&q, &inv, &id);
    EXPECT_NEAR(id.w, 1.0f, 1e-6f);
    EXPECT_NEAR(id.z, 0.0f, 1e-6f);

    // Slerp goes the short way: from q towards -q stays at q.
    const Quaternion negQ = {-q.x, -q.y, -q.z, -q.w};
    Quaternion mid;
    C_QUATSlerp(&q, &negQ, &mid, 0.5f);
    EXPECT_NEAR(mid.z, q.z, 1e-6f);
    EXPECT_NEAR(mid.w, q.w, 1e-6f);

    // The axis has length 5, so it must be normalised for rot to match q.
    const Vec axis = {0, 0, 5};
    Quaternion rot;
    C_QUATRotAxisRad(&rot, &axis, 1.0f);
    EXPECT_NEAR(rot.z, q.z, 1e-6f);
    EXPECT_NEAR(rot.w, q.w, 1e-6f);

    const Quaternion zero = {0, 0, 0, 0};
    Quaternion n;
    // Dividing by the zero length would give NaN.
    PSQUATNormalize(&zero, &n);
    EXPECT_EQ(n.w, 0.0f);
    EXPECT_FALSE(std::isnan(n.x));
}
