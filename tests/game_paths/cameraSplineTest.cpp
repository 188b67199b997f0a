// The camera spline: the ring of knots, positions against a closed form, the time map against
// the curve's arc length, rotations against an independent slerp, and the edge cases.
#include "pathTestSupport.h"

#include "console/console.h"
#include "game/mission/cameraSpline.h"

#include <cmath>
#include <limits>

using namespace pathtest;
using Knot = CameraSpline::Knot;

namespace {

struct RefKnot {
    Point3F pos;
    int type;
    int path;
};
struct RefSample {
    F32 t;
    Point3F pos;
    F32 length;
};
struct RefSlerp {
    F32 from[4];
    F32 to[4];
    F32 w;
    F32 q[4];
};

#include "slerpReference.inc"
#include "splineReference.inc"

QuatF axisAngle(const F32* a) {
    Point3F axis(a[0], a[1], a[2]);
    axis.normalize();
    return QuatF(AngAxisF(axis, a[3]));
}

// The same rotation whatever the quaternion's sign.
void expectSameRotation(const QuatF& got, const F32* want, F32 tolerance, const char* what) {
    const F32 dot = got.x * want[0] + got.y * want[1] + got.z * want[2] + got.w * want[3];
    EXPECT_NEAR(std::fabs(dot), 1.0f, tolerance)
        << what << ": got " << got.x << " " << got.y << " " << got.z << " " << got.w << ", want " << want[0] << " "
        << want[1] << " " << want[2] << " " << want[3];
}

Knot* knot(F32 x, F32 y, F32 z, F32 speed = 1, Knot::Type type = Knot::Normal, Knot::Path path = Knot::Linear,
           const QuatF& rot = QuatF()) {
    return new Knot(Point3F(x, y, z), rot, speed, type, path);
}

class CameraSplineTest : public PathTest {};

} // namespace

TEST_F(CameraSplineTest, RingLinksAndWalks) {
    CameraSpline spline;
    Knot* a = knot(0, 0, 0);
    Knot* b = knot(1, 0, 0);
    Knot* c = knot(2, 0, 0);
    spline.push_back(b);
    spline.push_back(c);
    spline.push_front(a);
    ASSERT_EQ(spline.size(), 3);
    EXPECT_EQ(spline.front(), a);
    EXPECT_EQ(spline.back(), c);
    EXPECT_EQ(a->mPrev, c);
    EXPECT_EQ(c->mNext, a);
    EXPECT_EQ(spline.next(c), c);
    EXPECT_EQ(spline.prev(a), a);
    EXPECT_EQ(spline.getKnot(4), b); // the walk wraps
    // Copies keep values and drop links.
    Knot copy(*b);
    EXPECT_EQ(copy.mNext, nullptr);
    EXPECT_EQ(copy.mPosition, b->mPosition);

    spline.getDistance(1);
    EXPECT_FALSE(spline.isMapDirty());
    EXPECT_EQ(spline.remove(a), a);
    delete a;
    EXPECT_TRUE(spline.isMapDirty()); // a change forces the next query to rebuild
    EXPECT_EQ(spline.front(), b);
    EXPECT_EQ(spline.getDistance(1), 1.0f);
    spline.removeAll();
    EXPECT_EQ(spline.size(), 0);
    EXPECT_EQ(spline.front(), nullptr);
    EXPECT_EQ(spline.back(), nullptr);
}

// Two linear knots 10 apart: the map runs (0, 0) to (1, 10).
TEST_F(CameraSplineTest, TwoLinearKnotsTenApart) {
    CameraSpline spline;
    spline.push_back(knot(0, 0, 0, 2));
    spline.push_back(knot(10, 0, 0, 2));
    spline.buildTimeMap();
    const Vector<CameraSpline::TimeMap>& map = spline.getTimeMap();
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map[0].mTime, 0.0f);
    EXPECT_EQ(map[0].mDistance, 0.0f);
    EXPECT_EQ(map[1].mTime, 1.0f);
    EXPECT_NEAR(map[1].mDistance, 10.0f, 1e-4f);
    EXPECT_NEAR(spline.getDistance(0.5f), 5.0f, 1e-4f);
    EXPECT_NEAR(spline.advanceTime(0, 1000), 0.2f, 1e-6f);
    EXPECT_NEAR(spline.advanceDist(0.2f, 3.0f), 0.5f, 1e-6f);
    // Past the ends the last pair extrapolates.
    EXPECT_NEAR(spline.getDistance(1.5f), 15.0f, 1e-4f);
    EXPECT_NEAR(spline.getTime(-5.0f), -0.5f, 1e-6f);
}

// An infinite parameter once turned into an integer knot index through NaN; it answers the front.
TEST_F(CameraSplineTest, InfiniteParametersAnswerTheFrontKnot) {
    CameraSpline spline;
    spline.push_back(knot(1, 2, 3));
    spline.push_back(knot(10, 0, 0));
    spline.push_back(knot(10, 10, 0, 1, Knot::Normal, Knot::Spline));
    for (F32 t : {std::numeric_limits<F32>::infinity(), -std::numeric_limits<F32>::infinity()}) {
        Knot k;
        spline.value(t, &k);
        EXPECT_EQ(k.mPosition, Point3F(1, 2, 3)) << t;
    }
}

TEST_F(CameraSplineTest, SingleKnotAnswersItselfAndZero) {
    CameraSpline spline;
    spline.push_back(knot(3, 4, 5, 7, Knot::Normal, Knot::Spline));
    Knot out;
    spline.value(0.5f, &out);
    EXPECT_EQ(out.mPosition, Point3F(3, 4, 5));
    EXPECT_EQ(out.mSpeed, 7.0f);
    EXPECT_EQ(spline.getDistance(0.7f), 0.0f);
    EXPECT_EQ(spline.getTime(12.0f), 0.0f);
    EXPECT_EQ(spline.advanceTime(0, 1000), 0.0f);
}

// Decided: an empty spline answers the origin and 0; parameters below 0 (and NaN) count as 0;
// coincident knots add no length instead of dividing by it.
TEST_F(CameraSplineTest, DecidedEmptySplineNegativeParameterAndCoincidentKnots) {
    CameraSpline empty;
    Knot out;
    out.mPosition.set(9, 9, 9);
    empty.value(1.5f, &out);
    EXPECT_EQ(out.mPosition, Point3F(0, 0, 0));
    EXPECT_EQ(empty.getDistance(1), 0.0f);
    EXPECT_EQ(empty.getTime(1), 0.0f);
    EXPECT_EQ(empty.advanceTime(1, 100), 0.0f);

    CameraSpline spline;
    spline.push_back(knot(1, 2, 3));
    spline.push_back(knot(11, 2, 3));
    spline.value(-3.0f, &out);
    EXPECT_EQ(out.mPosition, Point3F(1, 2, 3));
    spline.value(std::nanf(""), &out);
    EXPECT_EQ(out.mPosition, Point3F(1, 2, 3));

    CameraSpline same;
    same.push_back(knot(5, 5, 5, 1, Knot::Normal, Knot::Linear));
    same.push_back(knot(5, 5, 5, 1, Knot::Normal, Knot::Linear));
    same.push_back(knot(8, 9, 5, 1, Knot::Normal, Knot::Linear));
    same.buildTimeMap();
    for (const CameraSpline::TimeMap& m : same.getTimeMap()) {
        EXPECT_TRUE(std::isfinite(m.mDistance)) << m.mTime;
        EXPECT_TRUE(std::isfinite(m.mTime));
    }
    EXPECT_NEAR(same.getDistance(1.0f), 0.0f, 1e-5f);
    EXPECT_NEAR(same.getDistance(2.0f), 5.0f, 1e-4f);
    const F32 t = same.advanceTime(0.0f, 1000);
    EXPECT_TRUE(std::isfinite(t));
    same.value(0.5f, &out);
    EXPECT_TRUE(std::isfinite(out.mRotation.w));
}

// Positions and arc lengths of a six-knot spline with a kink and a position-only linear stretch,
// against the numpy reference (tools/pathref/gen_spline_tables.py).
TEST_F(CameraSplineTest, PositionsAndTimeMapAgainstReference) {
    CameraSpline spline;
    for (const RefKnot& k : kRefKnots)
        spline.push_back(new Knot(k.pos, QuatF(), 1.0f, Knot::Type(k.type), Knot::Path(k.path)));
    for (const RefSample& s : kRefSamples) {
        Knot out;
        spline.value(s.t, &out, true);
        for (U32 c = 0; c < 3; ++c)
            EXPECT_NEAR(out.mPosition[c], s.pos[c], 1e-4f * (1 + std::fabs(s.pos[c]))) << "t " << s.t << " axis " << c;
        // The map samples every 0.05 from the first knot on (before it, only its end point), so
        // from there the chord sum stays within 0.2% of the dense arc length.
        if (s.t >= 1.0f) {
            EXPECT_NEAR(spline.getDistance(s.t), s.length, 0.002f * s.length) << "t " << s.t;
            EXPECT_NEAR(spline.getTime(spline.getDistance(s.t)), s.t, 1e-4f) << "t " << s.t;
        }
    }
    // The kink is passed exactly, with a corner: the directions in and out differ.
    Knot before, at, after;
    spline.value(1.98f, &before, true);
    spline.value(2.0f, &at, true);
    spline.value(2.02f, &after, true);
    EXPECT_NEAR(at.mPosition.x, 14.0f, 1e-5f);
    Point3F in = at.mPosition - before.mPosition, out = after.mPosition - at.mPosition;
    in.normalize();
    out.normalize();
    EXPECT_LT(mDot(in, out), 0.95f);
}

TEST_F(CameraSplineTest, QuaternionSlerpAgainstEigen) {
    for (const RefSlerp& r : kRefSlerps) {
        QuatF q;
        q.interpolate(axisAngle(r.from), axisAngle(r.to), r.w);
        expectSameRotation(q, r.q, 2e-6f, "slerp");
    }
}

// Rotations turn with distance and skip a position-only knot: A (normal) at 0, B (position only)
// at 10, C (normal) at 30, linear; at parameter t past B the turn is (10 + 20 (t - 1)) / 30.
TEST_F(CameraSplineTest, RotationsBlendByDistanceOverPositionOnlyKnots) {
    const RefSlerp* pair = &kRefSlerps[7]; // the second rotation pair
    const QuatF from = axisAngle(pair->from), to = axisAngle(pair->to);
    CameraSpline spline;
    spline.push_back(knot(0, 0, 0, 2, Knot::Normal, Knot::Linear, from));
    spline.push_back(knot(10, 0, 0, 99, Knot::PositionOnly, Knot::Linear, QuatF(0, 1, 0, 0)));
    spline.push_back(knot(30, 0, 0, 5, Knot::Normal, Knot::Linear, to));
    for (const RefSlerp& r : kRefSlerps) {
        if (r.from[3] != pair->from[3] || r.to[3] != pair->to[3])
            continue;
        // Parameter at which the distance fraction is r.w.
        const F32 d = 30.0f * r.w;
        const F32 t = d <= 10.0f ? d / 10.0f : 1.0f + (d - 10.0f) / 20.0f;
        Knot out;
        spline.value(t, &out);
        expectSameRotation(out.mRotation, r.q, 2e-5f, "spline");
        EXPECT_NEAR(out.mSpeed, 2.0f * (1 - r.w) + 5.0f * r.w, 1e-4f) << t;
    }
}

// A parameter past the last knot walks on round the ring.
TEST_F(CameraSplineTest, ParameterPastTheBackWrapsToTheFront) {
    CameraSpline spline;
    spline.push_back(knot(0, 0, 0));
    spline.push_back(knot(10, 0, 0));
    spline.push_back(knot(10, 10, 0));
    Knot out;
    spline.value(3.5f, &out, true); // knot 3 is knot 0 again, its next knot 1
    EXPECT_NEAR(out.mPosition.x, 5.0f, 1e-5f);
    EXPECT_NEAR(out.mPosition.y, 0.0f, 1e-5f);
    spline.value(2.5f, &out, true); // the back's next knot is itself
    EXPECT_EQ(out.mPosition, Point3F(10, 10, 0));
}

TEST_F(CameraSplineTest, EpsilonVariableSetsTheSampling) {
    CameraSpline spline;
    spline.push_back(knot(0, 0, 0, 1, Knot::Normal, Knot::Spline));
    spline.push_back(knot(10, 0, 0, 1, Knot::Normal, Knot::Spline));
    spline.push_back(knot(10, 10, 0, 1, Knot::Normal, Knot::Spline));
    spline.buildTimeMap();
    const U32 dense = spline.getTimeMap().size();
    Con::setVariable("CameraSpline::epsilon", "0");
    spline.push_back(knot(0, 10, 0, 1, Knot::Normal, Knot::Spline));
    spline.buildTimeMap();
    // Only the whole-number samples and the end remain: (0, 0), 1, 2, 3.
    EXPECT_EQ(spline.getTimeMap().size(), 4u);
    EXPECT_GT(dense, 4u);
    Con::setVariable("CameraSpline::epsilon", "");
}
