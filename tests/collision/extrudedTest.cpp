#include <cmath>

#include "collision/extrudedPolyList.h"
#include "collisionTestUtil.h"
#include "convexPairs.h"

namespace {

struct Sweep {
    Polyhedron body;
    ExtrudedPolyList list;
    CollisionList contacts;
    Sweep(const Box3F& box, const Point3F& move) {
        body.buildBox(MatrixF(true), box);
        list.extrude(body, move);
        list.setVelocity(move);
        list.setCollisionList(&contacts);
    }
    void feed(const Point3F& a, const Point3F& b, const Point3F& c, U32 material = 0) {
        const U32 i = list.addPoint(a);
        list.addPoint(b);
        list.addPoint(c);
        list.begin(material, 0);
        list.vertex(i);
        list.vertex(i + 1);
        list.vertex(i + 2);
        list.plane(i, i + 1, i + 2);
        list.end();
    }
};

const Box3F kUnitBox(-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f);

// A floor triangle at height h facing up (corners chosen so the three-point rule gives +z).
void feedFloor(Sweep& s, F32 h, U32 material = 0) {
    s.feed(Point3F(-5, -5, h), Point3F(-5, 5, h), Point3F(5, 0, h), material);
}

TEST(ExtrudedPolyList, FloorBelowAFallingBox) {
    Sweep s(kUnitBox, Point3F(0, 0, -2));
    feedFloor(s, -1.5f); // bottom at -0.5 reaches -1.5 at half the move
    ASSERT_EQ(s.contacts.count, 1);
    // The push margin moves the time earlier by 0.01 / 2 of the move.
    EXPECT_NEAR(s.contacts.t, 0.5f - 0.005f, 1e-5f);
    expectNear(s.contacts.collision[0].normal, Point3F(0, 0, 1));
    EXPECT_EQ(s.contacts.collision[0].face, 4) << "the polyhedron's z = min plane";
    EXPECT_NEAR(s.contacts.collision[0].faceDot, 1.0f, 1e-6f);
    EXPECT_NEAR(s.contacts.maxHeight, -1.5f, 1e-6f);
}

TEST(ExtrudedPolyList, SpecCasesTable) {
    {
        SCOPED_TRACE("zero displacement activates no face");
        Sweep s(kUnitBox, Point3F(0.00005f, 0, -0.00008f));
        feedFloor(s, -0.5f);
        EXPECT_EQ(s.contacts.count, 0);
        s.list.adjustCollisionTime();
        EXPECT_EQ(s.contacts.t, 2.0f);
        EXPECT_FALSE(s.list.hasInterestNormal);
    }
    {
        SCOPED_TRACE("a polygon crossing the leading face gives time 0");
        Sweep s(kUnitBox, Point3F(0, 0, -2));
        s.feed(Point3F(-1, -5, -0.2f), Point3F(-1, 5, -0.2f), Point3F(1, 0, -0.8f));
        ASSERT_EQ(s.contacts.count, 1);
        EXPECT_EQ(s.contacts.t, 0.0f);
    }
    {
        SCOPED_TRACE("a polygon behind the leading face lies outside its prism");
        Sweep s(kUnitBox, Point3F(0, 0, -2));
        feedFloor(s, -0.3f);
        EXPECT_EQ(s.contacts.count, 0);
    }
    {
        SCOPED_TRACE("touching exactly at the end of the move (time 1.0) is not recorded");
        Sweep s(kUnitBox, Point3F(0, 0, -0.5f));
        feedFloor(s, -1.0f);
        EXPECT_EQ(s.contacts.count, 0);
        EXPECT_EQ(s.contacts.t, 2.0f);
        feedFloor(s, -0.99f);
        EXPECT_EQ(s.contacts.count, 1) << "just inside the move";
    }
    {
        SCOPED_TRACE("polygon facing along the motion is skipped, perpendicular is tested");
        Sweep s(kUnitBox, Point3F(0, 0, -2));
        s.feed(Point3F(-5, -5, -1.5f), Point3F(5, 0, -1.5f), Point3F(-5, 5, -1.5f)); // faces down
        EXPECT_EQ(s.contacts.count, 0);
        // A wall x = 0.5 .. faces +x, perpendicular to the move, touching the body's side.
        s.feed(Point3F(0.4f, -1, -3), Point3F(0.4f, 1, -3), Point3F(0.4f, 0, 3));
        EXPECT_EQ(s.contacts.count, 1);
    }
    {
        SCOPED_TRACE("times within 0.0001 group, an earlier one replaces them");
        Sweep s(kUnitBox, Point3F(0, 0, -2));
        feedFloor(s, -1.5f, 1);
        feedFloor(s, -1.5001f, 2);
        ASSERT_EQ(s.contacts.count, 2);
        feedFloor(s, -1.4f, 3);
        ASSERT_EQ(s.contacts.count, 1);
        EXPECT_EQ(s.contacts.collision[0].material, 3u);
        EXPECT_NEAR(s.contacts.maxHeight, -1.4f, 1e-6f);
    }
    {
        SCOPED_TRACE("a full list ignores later polygons, even earlier contacts");
        Sweep s(kUnitBox, Point3F(0, 0, -2));
        for (int i = 0; i < 64; i++)
            feedFloor(s, -1.5f);
        ASSERT_EQ(s.contacts.count, 64);
        feedFloor(s, -1.0f);
        EXPECT_EQ(s.contacts.count, 64);
        EXPECT_NEAR(s.contacts.t, 0.495f, 1e-4f);
    }
}

// A move that ends exactly touching a floor records nothing (time 1.0 is not a contact), so the
// next move, starting in the floor's plane, must meet it at once or the body passes through.
TEST(ExtrudedPolyList, APolygonInTheLeadingFacesPlaneIsMetAtTimeZero_DecidedDeviation) {
    {
        Sweep s(kUnitBox, Point3F(0, 0, -2));
        feedFloor(s, -2.5f);
        EXPECT_EQ(s.contacts.count, 0) << "touching at the end of the move";
    }
    Sweep s(Box3F(-0.5f, -0.5f, -2.5f, 0.5f, 0.5f, -1.5f), Point3F(0, 0, -2));
    feedFloor(s, -2.5f);
    ASSERT_EQ(s.contacts.count, 1) << "touching at the start of the next";
    EXPECT_EQ(s.contacts.t, 0.0f);
    expectNear(s.contacts.collision[0].normal, Point3F(0, 0, 1));
    // A sideways move along the floor's plane activates no face that could meet it.
    Sweep slide(Box3F(-0.5f, -0.5f, -2.5f, 0.5f, 0.5f, -1.5f), Point3F(2, 0, 0));
    feedFloor(slide, -2.5f);
    EXPECT_EQ(slide.contacts.count, 0);
}

TEST(ExtrudedPolyList, AdjustClampsOnlyWithContacts) {
    CollisionList list;
    ExtrudedPolyList l;
    l.setCollisionList(&list);
    list.count = 1;
    list.t = 1.7f;
    l.adjustCollisionTime();
    EXPECT_EQ(list.t, 1.0f);
    list.t = -0.2f;
    l.adjustCollisionTime();
    EXPECT_EQ(list.t, 0.0f);
}

// Separating-axis overlap of the box (half extents h, centre c) and a triangle.
bool boxTriangleOverlap(const Point3F& c, const Point3F& h, const Point3F tri[3]) {
    const Point3F v[3] = {tri[0] - c, tri[1] - c, tri[2] - c};
    const Point3F e[3] = {v[1] - v[0], v[2] - v[1], v[0] - v[2]};
    auto separated = [&](const Point3F& axis) {
        if (axis.lenSquared() < 1e-12f)
            return false;
        F32 lo = 1e30f, hi = -1e30f;
        for (const Point3F& p : v) {
            lo = std::min(lo, mDot(p, axis));
            hi = std::max(hi, mDot(p, axis));
        }
        const F32 r = h.x * std::fabs(axis.x) + h.y * std::fabs(axis.y) + h.z * std::fabs(axis.z);
        return lo > r || hi < -r;
    };
    const Point3F axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const Point3F& a : axes)
        if (separated(a))
            return false;
    if (separated(mCross(e[0], e[1])))
        return false;
    for (const Point3F& a : axes)
        for (const Point3F& ed : e)
            if (separated(mCross(a, ed)))
                return false;
    return true;
}

// First time in [0, 1] at which the moving box touches the triangle, by sampling and bisection;
// 2 when it never does.
F32 bruteForceTime(const Point3F& h, const Point3F& move, const Point3F tri[3]) {
    const int steps = 400;
    F32 prev = 0.0f;
    for (int i = 0; i <= steps; i++) {
        const F32 t = F32(i) / steps;
        if (boxTriangleOverlap(move * t, h, tri)) {
            if (i == 0)
                return 0.0f;
            F32 lo = prev, hi = t;
            for (int k = 0; k < 30; k++) {
                const F32 mid = 0.5f * (lo + hi);
                (boxTriangleOverlap(move * mid, h, tri) ? hi : lo) = mid;
            }
            return hi;
        }
        prev = t;
    }
    return 2.0f;
}

// With one leading face the sweep's time is the true first touch, made earlier by at most the
// push margin (0.1 of the move). With several leading faces a polygon takes the time of the face
// most aligned with it, which is never earlier than that and may be later than the first touch
// of a less aligned face.
void checkSweeps(bool axisMoves) {
    convexpairs::Rng rng(axisMoves ? 0x5EED5EEDull : 0xA11A11ull);
    const Point3F half(0.5f, 0.4f, 0.3f);
    const Box3F box(-half.x, -half.y, -half.z, half.x, half.y, half.z);
    U32 hits = 0;
    U32 bad = 0;
    for (int i = 0; i < 600; i++) {
        Point3F move = convexpairs::randomPoint(rng, Point3F(-3, -3, -3), Point3F(3, 3, 3));
        if (axisMoves) {
            const U32 axis = rng.next() % 3;
            for (U32 k = 0; k < 3; k++)
                if (k != axis)
                    move[k] = 0.0f;
        }
        if (move.len() < 0.5f)
            continue;
        Point3F tri[3];
        const F32 along = rng.uniform(0, 1.2f);
        const Point3F centre = move * along + convexpairs::randomPoint(rng, Point3F(-1, -1, -1), Point3F(1, 1, 1));
        for (Point3F& p : tri)
            p = centre + convexpairs::randomPoint(rng, Point3F(-1.5f, -1.5f, -1.5f), Point3F(1.5f, 1.5f, 1.5f));
        // Face against the motion, as the surfaces a sweep is meant to meet.
        if (mDot(AbstractPolyList::planeThrough(tri[0], tri[1], tri[2]), move) > 0.0f)
            std::swap(tri[1], tri[2]);
        const F32 expected = bruteForceTime(half, move, tri);
        if (expected == 0.0f)
            continue; // already overlapping: only leading faces sweep
        Sweep s(box, move);
        s.feed(tri[0], tri[1], tri[2]);
        const bool hit = s.contacts.count > 0;
        bool ok;
        if (expected >= 1.0f)
            ok = !hit || s.contacts.t >= 0.9f; // the push margin may report a graze just short of the end
        else
            ok = hit && (!axisMoves || s.contacts.t <= expected + 1e-3f) && s.contacts.t >= expected - 0.1f - 1e-3f;
        hits += hit;
        if (!ok && ++bad <= 5)
            ADD_FAILURE() << "case " << i << ": brute force " << expected << ", sweep "
                          << (hit ? s.contacts.t : 2.0f);
    }
    EXPECT_EQ(bad, 0u);
    EXPECT_GT(hits, 50u);
}

TEST(ExtrudedPolyList, AxisSweepTimesAgreeWithBruteForce) { checkSweeps(true); }

TEST(ExtrudedPolyList, GeneralSweepsNeverTouchBeforeBruteForceWithinPushMargin) { checkSweeps(false); }

} // namespace
