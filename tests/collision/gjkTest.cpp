/*
 * Checks the distance and overlap queries between two convex pieces, first on seeded random pairs
 * against stored double-precision distances, then on placements simple enough to work out by hand.
 * The pieces here supply little more than a support function, which is what the search asks of a
 * shape. The helper query binds a pair to a state and runs one search; a caller that passes its
 * own state can inspect what the search left behind. The iteration and irregularity counters are
 * static, shared by all states, so they have to be read before another query runs.
 */
#include <cmath>

#include "collision/boxConvex.h"
#include "collision/gjkCollisionState.h"
#include "collisionTestUtil.h"
#include "convexPairs.h"
#include "fakeScene.h"

namespace {

#include "gjkReference.inc"

// Returns the stored point farthest along v. Only a strictly larger dot product replaces the best,
// so ties and the zero direction keep the earliest point. The list must be filled before the first
// call because points[0] is read unconditionally.
class PointHull : public Convex {
public:
    std::vector<Point3F> points;
    Point3F support(const Point3F& v) const override {
        Point3F best = points[0];
        F32 bestDot = mDot(best, v);
        for (const Point3F& p : points)
            if (mDot(p, v) > bestDot) {
                bestDot = mDot(p, v);
                best = p;
            }
        return best;
    }
};

// Semi-axes r; the support of direction v is diag(r^2) v / |diag(r) v|.
class Ellipsoid : public Convex {
public:
    Point3F r;
    explicit Ellipsoid(const Point3F& axes) : r(axes) {}
    Point3F support(const Point3F& v) const override {
        // This is the length of diag(r) v. It is zero for the zero direction, which would divide
        // zero by zero below, so that case answers the tip on the z axis, a genuine surface point.
        const F32 len = std::sqrt(v.x * v.x * r.x * r.x + v.y * v.y * r.y * r.y + v.z * v.z * r.z * r.z);
        if (len == 0.0f)
            return Point3F(0, 0, r.z);
        return Point3F(v.x * r.x * r.x, v.y * r.y * r.y, v.z * r.z * r.z) / len;
    }
};

struct box : BoxConvex {
    explicit box(const Point3F& half) { size = half; }
};

// Binds the pair with set before measuring. The default dontCare is so large that the search has
// no reason to stop early, so the result is the distance itself. Pass keep to read v, dist or bits
// afterwards; otherwise the state dies with the call.
F32 query(Convex& a, const MatrixF& a2w, Convex& b, const MatrixF& b2w, F32 dontCare = 1e30f,
          GjkCollisionState* keep = nullptr) {
    GjkCollisionState local;
    GjkCollisionState& state = keep ? *keep : local;
    state.set(&a, &b, a2w, b2w);
    return state.distance(a2w, b2w, dontCare, nullptr, nullptr);
}

// Agreement with the double-precision reference: within the relative error the query stops at,
// widened for single-precision arithmetic, or within the tolerance at which it calls the pieces
// touching.
bool agrees(F32 ours, double reference) {
    // The larger allowance wins. A reference of 10 allows at least 2e-4 * 10 = 0.002, while a
    // reference of 0 leaves only sTolerance + 1e-4.
    const double tol = std::max(2e-4 * reference, double(GjkCollisionState::sTolerance) + 1e-4);
    return std::fabs(double(ours) - reference) <= tol;
}

TEST(GjkCollisionState, RandomBoxPairsAgreeWithFcl) {
    // The table is matched by index alone, so the seed and the order of draws, a before b in each
    // pair, must stay as they are. One extra draw would shift every later pair against its stored
    // distance.
    convexpairs::Rng rng(convexpairs::BoxSeed);
    U32 bad = 0;
    for (U32 i = 0; i < convexpairs::BoxPairCount; i++) {
        const convexpairs::Box a = convexpairs::randomBox(rng);
        const convexpairs::Box b = convexpairs::randomBox(rng);
        box ca(a.half);
        box cb(b.half);
        const F32 d = query(ca, a.transform(), cb, b.transform());
        if (!agrees(d, kBoxPairDistance[i])) {
            // Only the first five mismatches are printed, but all are counted, so the final check
            // still gives the full total.
            if (++bad <= 5)
                ADD_FAILURE() << "pair " << i << ": " << d << " vs " << kBoxPairDistance[i];
        }
    }
    EXPECT_EQ(bad, 0u);
}

TEST(GjkCollisionState, RandomHullPairsAgreeWithFcl) {
    convexpairs::Rng rng(convexpairs::HullSeed);
    U32 bad = 0;
    // The hull points are used as world coordinates directly, so both pieces take the identity.
    const MatrixF identity(true);
    for (U32 i = 0; i < convexpairs::HullPairCount; i++) {
        const convexpairs::Hull a = convexpairs::randomHull(rng);
        const convexpairs::Hull b = convexpairs::randomHull(rng);
        PointHull ha;
        PointHull hb;
        ha.points.assign(a.point, a.point + convexpairs::HullPoints);
        hb.points.assign(b.point, b.point + convexpairs::HullPoints);
        const F32 d = query(ha, identity, hb, identity);
        if (!agrees(d, kHullPairDistance[i])) {
            if (++bad <= 5)
                ADD_FAILURE() << "pair " << i << ": " << d << " vs " << kHullPairDistance[i];
        }
    }
    EXPECT_EQ(bad, 0u);
}

TEST(GjkCollisionState, OwnCases) {
    const MatrixF identity(true);
    {
        SCOPED_TRACE("zero seed: the corners the zero direction picks coincide");
        box a(Point3F(1, 1, 1));
        box b(Point3F(0.5f, 0.5f, 0.5f));
        GjkCollisionState s;
        // The zero direction picks the corner (1, 1, 1) of a, and b's corner lies at 0.5 + 0.5 = 1
        // on each axis. The starting difference is therefore zero, and the query answers before
        // its first iteration.
        EXPECT_EQ(query(a, identity, b, translation(0.5f, 0.5f, 0.5f), 1e30f, &s), 0.0f);
        EXPECT_EQ(GjkCollisionState::num_iterations, 0u);
    }
    {
        SCOPED_TRACE("overlap ends with four slots and mu <= 0");
        box a(Point3F(1, 1, 1));
        box b(Point3F(1, 1, 1));
        GjkCollisionState s;
        EXPECT_EQ(query(a, identity, b, translation(0.5f, -0.3f, 0.2f), 1e30f, &s), 0.0f);
        // 15 is 1111 in binary, one bit for each of the four slots in use.
        EXPECT_EQ(s.bits, 15);
    }
    {
        SCOPED_TRACE("separated boxes measure their gap");
        box a(Point3F(1, 1, 1));
        box b(Point3F(1, 1, 1));
        // The centres are 5 apart on x and each box reaches 1 towards the other, so the gap is 5 -
        // 1 - 1 = 3. The y and z offsets are below 2, so the boxes overlap on those axes and add
        // nothing.
        EXPECT_NEAR(query(a, identity, b, translation(5, 0.5f, -0.25f)), 3.0f, 1e-4f);
    }
    {
        SCOPED_TRACE("don't-care distance answers the lower bound");
        box a(Point3F(1, 1, 1));
        box b(Point3F(1, 1, 1));
        GjkCollisionState s;
        // The gaps are 10 on x and 1 on y, so the true distance is about 10.05. A lower bound
        // above 1 is enough to stop, and the answer must stay below the true distance.
        const F32 d = query(a, identity, b, translation(12, 3, 1), 1.0f, &s);
        EXPECT_GT(d, 1.0f);
        EXPECT_LE(d, 10.0f + 1e-4f);
        EXPECT_GT(s.dist, d) << "dist keeps its upper bound";
    }
}

TEST(GjkCollisionState, SwapTwiceRestoresTheState) {
    const MatrixF identity(true);
    box a(Point3F(1, 1, 1));
    box b(Point3F(1, 1, 1));
    GjkCollisionState s;
    // Running a query first gives v and the support lists real contents, so the swap has something
    // to exchange.
    query(a, identity, b, translation(4, 1, 0), 1e30f, &s);
    CollisionStateList* la = s.listA;
    const Point3F v = s.v;
    s.swap();
    EXPECT_EQ(s.a, &b);
    EXPECT_EQ(s.listB, la);
    // Swapping the pieces reverses the difference between them. Negation is exact in floating
    // point, hence the zero tolerance.
    expectNear(s.v, -v, 0);
    s.swap();
    EXPECT_EQ(s.a, &a);
    EXPECT_EQ(s.b, &b);
    EXPECT_EQ(s.listA, la);
    EXPECT_EQ(s.v, v);
}

TEST(GjkCollisionState, SixteenthIterationIsIrregular) {
    // Two long thin round pieces converge slowly; the relative stopping test is out of reach
    // within 15 iterations.
    Ellipsoid a(Point3F(20, 0.05f, 1));
    Ellipsoid b(Point3F(0.1f, 10, 0.5f));
    // Earlier queries may have raised this running total, so only its increase is compared.
    // num_iterations instead describes the latest query.
    const U32 before = GjkCollisionState::num_irregularities;
    GjkCollisionState s;
    const F32 d = query(a, MatrixF(true), b, translation(3.3f, 4.1f, 2.7f), 1e30f, &s);
    EXPECT_EQ(GjkCollisionState::num_iterations, GjkCollisionState::sIteration + 1);
    EXPECT_EQ(GjkCollisionState::num_irregularities, before + 1);
    EXPECT_EQ(d, s.dist) << "answers the current distance";
    EXPECT_GT(d, 0.0f);
}

TEST(GjkCollisionState, IntersectAndClosestPoints) {
    const MatrixF identity(true);
    box a(Point3F(1, 1, 1));
    box b(Point3F(1, 1, 1));
    GjkCollisionState s;
    // The pair is bound once, and the same state then serves three placements of b, each search
    // starting from what the previous one left.
    s.set(&a, &b, identity, translation(1.3f, 0.45f, 0.27f));
    EXPECT_TRUE(s.intersect(identity, translation(1.3f, 0.45f, 0.27f)));
    EXPECT_FALSE(s.intersect(identity, translation(2.5f, 0.2f, 0)));
    EXPECT_NEAR(s.distance(identity, translation(3, 0, 0), 1e30f, nullptr, nullptr), 1.0f, 1e-4f);
    Point3F pa;
    Point3F pb;
    // Reads the result of the distance call just above, so it has to follow it. Each point is in
    // its own piece's space: b's -1 is world x = 2. Only x is checked, because the facing sides
    // are parallel and many y and z values are equally close.
    s.getClosestPoints(pa, pb);
    EXPECT_NEAR(pa.x, 1.0f, 1e-4f);
    EXPECT_NEAR(pb.x, -1.0f, 1e-4f);
}

TEST(GjkCollisionState, CollisionInfoPointsFromBTowardsA) {
    FakeScene scene;
    SceneObject* objB = scene.add(Point3F(3, 0, 0));
    const MatrixF identity(true);
    box a(Point3F(1, 1, 1));
    box b(Point3F(1, 1, 1));
    b.object = objB;
    GjkCollisionState s;
    s.set(&a, &b, identity, objB->transform);
    EXPECT_NEAR(s.distance(identity, objB->transform, 1e30f, nullptr, nullptr), 1.0f, 1e-4f);
    Collision info;
    s.getCollisionInfo(identity, &info);
    // The contact point lies on a's face at x = 1, not on b's at x = 2 or midway.
    EXPECT_NEAR(info.point.x, 1.0f, 1e-4f);
    expectNear(info.normal, Point3F(-1, 0, 0), 1e-4f);
    EXPECT_EQ(info.object, objB);
    // reset re-seeds v and dist from the zero-direction supports only.
    s.reset(identity, objB->transform);
    // The zero direction picks the same corner of both equal boxes, giving (1, 1, 1) - (4, 1, 1) =
    // (-3, 0, 0) rather than the true gap vector (-1, 0, 0).
    expectNear(s.v, Point3F(-3, 0, 0));
}

} // namespace
