// Winding clipping, frustum planes and the portal frustum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "gfx/dgl.h"
#include "scene/lkUtil.h"
#include "sdk/os/os.h"

namespace {

std::vector<Point3F> clip(std::vector<Point3F> pts, const PlaneF& plane) {
    U32 count = U32(pts.size());
    pts.resize(pts.size() + 1);
    lkUtil_clipToPlane(pts.data(), count, plane);
    pts.resize(count);
    return pts;
}

void expectPoints(const std::vector<Point3F>& got, const std::vector<Point3F>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_NEAR(got[i].x, want[i].x, 1e-5f) << i;
        EXPECT_NEAR(got[i].y, want[i].y, 1e-5f) << i;
        EXPECT_NEAR(got[i].z, want[i].z, 1e-5f) << i;
    }
}

// The unit square in z = 0, counter-clockwise from the origin.
const std::vector<Point3F> kSquare = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

} // namespace

TEST(WindingClip, CasesAgainstAPlane) {
    struct Case {
        const char* name;
        std::vector<Point3F> in;
        PlaneF plane;
        std::vector<Point3F> want;
    };
    const Case cases[] = {
        {"wholly in front", kSquare, PlaneF(0, 0, 1, 1), kSquare},
        {"wholly behind", kSquare, PlaneF(0, 0, 1, -1), {}},
        {"lying in the plane", kSquare, PlaneF(0, 0, 1, 0), {}},
        // The result begins at the first vertex in front.
        {"vertices 0.004 behind stay", kSquare, PlaneF(1, 0, 0, 0.004f), {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}}},
        // First two behind, last two in front: third, fourth, crossing 4->1, crossing 2->3.
        {"first two behind", kSquare, PlaneF(0, 1, 0, -0.5f), {{1, 1, 0}, {0, 1, 0}, {0, 0.5f, 0}, {1, 0.5f, 0}}},
        {"crossed square keeps direction", kSquare, PlaneF(1, 0, 0, -0.5f),
         {{1, 0, 0}, {1, 1, 0}, {0.5f, 1, 0}, {0.5f, 0, 0}}},
        {"triangle with one vertex in front", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, PlaneF(1, 0, 0, -1),
         {{2, 0, 0}, {1, 1, 0}, {1, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectPoints(clip(c.in, c.plane), c.want);
    }
}

TEST(WindingClip, RandomConvexWindingsStayOnTheFrontAndGainAtMostOnePoint) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<F32> u(-1, 1);
    for (int trial = 0; trial < 300; trial++) {
        const U32 n = 3 + rng() % 20;
        std::vector<Point3F> pts;
        for (U32 i = 0; i < n; i++) {
            const F32 a = 6.2831853f * F32(i) / F32(n);
            pts.push_back(Point3F(std::cos(a), std::sin(a), 0));
        }
        Point3F normal(u(rng), u(rng), u(rng) * 0.2f);
        if (normal.lenSquared() < 1e-4f)
            continue;
        normal.normalize();
        const PlaneF plane(normal.x, normal.y, normal.z, u(rng) * 0.8f);
        const auto out = clip(pts, plane);
        EXPECT_LE(out.size(), pts.size() + 1);
        for (const Point3F& p : out)
            EXPECT_GT(plane.distToPlane(p), -0.0051f);
        // Every input vertex at least 0.005 in front survives.
        for (const Point3F& p : pts) {
            if (plane.distToPlane(p) >= 0.005f) {
                EXPECT_NE(std::find(out.begin(), out.end(), p), out.end());
            }
        }
    }
}

// A non-convex winding that zigzags across the plane gains a crossing at every edge: its result
// passes the 128-point limit, which stops the program before anything past the scratch is written.
TEST(WindingClip, AZigzagPastTheLimitStopsBeforeItWritesPastTheScratch) {
    for (U32 n : {100u, LKMaxWindingPoints}) {
        SCOPED_TRACE(n);
        std::vector<Point3F> pts;
        for (U32 i = 0; i < n; i++)
            pts.push_back({F32(i), (i % 2) ? -1.0f : 1.0f, 0});
        U32 count = n;
        OSHostSetPanicThrows(true);
        EXPECT_THROW(lkUtil_clipToPlane(pts.data(), count, PlaneF(0, 1, 0, 0)), OSPanicError);
        OSHostSetPanicThrows(false);
    }
}

TEST(FrustumPlanes, MirroredCornersAreOrientedInward) {
    // Eye at the origin looking along +y; far corners at y = 10.
    const Point3F e(0, 0, 0), ul(-5, 10, 5), ll(-5, 10, -5), ur(5, 10, 5), lr(5, 10, -5);
    const Point3F inside(0, 5, 0), outside(0, 5, 20);
    for (bool mirror : {false, true}) {
        SCOPED_TRACE(mirror ? "mirrored" : "plain");
        auto m = [&](Point3F p) {
            if (mirror)
                p.x = -p.x;
            return p;
        };
        PlaneF planes[5];
        lkUtil::lkOrientClipPlanes(planes, m(e), m(ul), m(ll), m(ur), m(lr));
        bool outsideSomewhere = false;
        for (const PlaneF& p : planes) {
            EXPECT_GT(p.distToPlane(m(inside)), 0.0f);
            outsideSomewhere |= p.distToPlane(m(outside)) < 0.0f;
        }
        EXPECT_TRUE(outsideSomewhere);
    }
}

TEST(FrustumPlanes, PlaneThroughCollinearPointsFallsBackToUp) {
    const PlaneF p = lkPlaneFromPoints(Point3F(0, 0, 1), Point3F(1, 0, 2), Point3F(2, 0, 3));
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.y, 0.0f);
    EXPECT_EQ(p.z, 1.0f);
    EXPECT_EQ(p.d, -2.0f);
}

TEST(FrustumPlanes, ObjectSpacePlanesBoundTheView) {
    const F64 frustum[6] = {-1, 1, -0.75, 0.75, 1, 100};
    MatrixF eyeToObject(true);
    eyeToObject.setPosition(Point3F(10, 20, 30));
    const Point3F cam(10, 20, 30);
    PlaneF farP, xMin, xMax, yMin, yMax;
    lkUtil::lkComputeOSFrustumPlanes(frustum, eyeToObject, cam, farP, xMin, xMax, yMin, yMax);
    const Point3F ahead = cam + Point3F(0, 50, 0);
    EXPECT_GT(farP.distToPlane(ahead), 0.0f);
    EXPECT_LT(farP.distToPlane(cam + Point3F(0, 150, 0)), 0.0f);
    // The side planes agree with each other on which side the centre of the view lies.
    const F32 s = xMin.distToPlane(ahead);
    EXPECT_NE(s, 0.0f);
    for (const PlaneF* p : {&xMax, &yMin, &yMax})
        EXPECT_EQ(p->distToPlane(ahead) > 0, s > 0);
    // A point far to the left is beyond the left plane only.
    const Point3F left = cam + Point3F(-100, 50, 0);
    EXPECT_NE(xMin.distToPlane(left) > 0, s > 0);
    EXPECT_EQ(xMax.distToPlane(left) > 0, s > 0);
}

TEST(PortalFrustum, SnapsALeftEdgeAt10Point3PixelsOutward) {
    const F64 oldFrustum[4] = {-1, 1, -1, 1};
    const RectI oldViewport(0, 0, 100, 100);
    // A left edge at 10.3 px: l = -1 + 2 * 0.103.
    F64 nf[4] = {-1 + 2 * 0.103, 1, -1, 1};
    const F64 ux = (nf[1] - nf[0]) / 100.0;
    const F64 leftBefore = nf[0];
    RectI vp;
    lkUtil::fixupViewport(oldFrustum, oldViewport, nf, vp);
    EXPECT_EQ(vp.point.x, 10);
    EXPECT_EQ(vp.extent.x, 90);
    EXPECT_NEAR(nf[0], leftBefore - 0.3 * ux, 1e-6);
    EXPECT_EQ(vp.point.y, 0);
    EXPECT_EQ(vp.extent.y, 100);
}

TEST(PortalFrustum, WholeViewWindingGivesTheOldFrustumAndNoneInViewGivesFalse) {
    const F64 oldFrustum[4] = {-0.5, 0.5, -0.375, 0.375};
    const RectI oldViewport(0, 0, 640, 480);
    MatrixF modelview(true);
    LKWinding big;
    // A square at y = 10 far larger than the view.
    big.numPoints = 4;
    big.points[0].set(-100, 10, -100);
    big.points[1].set(100, 10, -100);
    big.points[2].set(100, 10, 100);
    big.points[3].set(-100, 10, 100);
    F64 nf[4];
    RectI vp(1, 2, 3, 4);
    ASSERT_TRUE(lkUtil::lkComputeNewFrustum(oldFrustum, 1, 100, oldViewport, &big, 1, modelview, nf, vp, false));
    EXPECT_NEAR(nf[0], -0.5, 1e-4);
    EXPECT_NEAR(nf[1], 0.5, 1e-4);
    EXPECT_NEAR(nf[2], -0.375, 1e-4);
    EXPECT_NEAR(nf[3], 0.375, 1e-4);
    EXPECT_EQ(vp, oldViewport);

    // A small square to the right half gives a viewport in the right half.
    LKWinding small = big;
    small.points[0].set(1, 10, -1);
    small.points[1].set(3, 10, -1);
    small.points[2].set(3, 10, 1);
    small.points[3].set(1, 10, 1);
    ASSERT_TRUE(lkUtil::lkComputeNewFrustum(oldFrustum, 1, 100, oldViewport, &small, 1, modelview, nf, vp, false));
    EXPECT_GE(vp.point.x, 320);
    EXPECT_LE(vp.point.x + vp.extent.x, 640);
    EXPECT_GT(vp.extent.x, 0);

    // Behind the eye: nothing is seen and the viewport is untouched.
    LKWinding behind = big;
    for (U32 i = 0; i < 4; i++)
        behind.points[i].y = -10;
    RectI untouched(1, 2, 3, 4);
    EXPECT_FALSE(
        lkUtil::lkComputeNewFrustum(oldFrustum, 1, 100, oldViewport, &behind, 1, modelview, nf, untouched, false));
    EXPECT_EQ(untouched, RectI(1, 2, 3, 4));
}
