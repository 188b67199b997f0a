// Cloud layers: the dome grid and its alphas, scrolling on the injected clock, the storm's order
// and rates, and the clipper against a reference clip that interpolates every attribute.
#include <array>
#include <cmath>
#include <random>

#include "scene/lkUtil.h"
#include "skyTestSupport.h"

using namespace skytest;
using terraintest::lines;

namespace {

class CloudTest : public SkyTest {};

// Drives the storm part of one drawn frame of `layers` layers, dt steps after the last.
void stormFrame(Cloud* layers, S32 count, S32 drawn, F32 dt) {
    Cloud::mGStormData.numCloudLayers = count;
    for (S32 i = 0; i < drawn; i++) {
        if (Cloud::mGStormData.running && i > Cloud::mGStormData.layer)
            continue;
        layers[i].mTimeDelta = dt;
        if (Cloud::mGStormData.running && i == Cloud::mGStormData.layer)
            layers[i].updateStorm();
    }
}

struct Vert {
    Point3F p;
    Point2F t;
    F32 a, s;
};

// Sutherland-Hodgman against one plane with the clipper's 0.005 band: points on the plane stay,
// a crossing is made wherever an edge leaves the front or comes back from behind.
std::vector<Vert> referenceClip(const std::vector<Vert>& in, const PlaneF& plane) {
    auto side = [&](const Vert& v) {
        const F32 d = plane.distToPlane(v.p);
        return d >= 0.005f ? 1 : (d <= -0.005f ? -1 : 0);
    };
    auto cross = [&](const Vert& a, const Vert& b) {
        const Point3F ab = b.p - a.p;
        const F32 t = -plane.distToPlane(a.p) / mDot(plane.getNormal(), ab);
        return Vert{a.p + ab * t, a.t + (b.t - a.t) * t, a.a + (b.a - a.a) * t, a.s + (b.s - a.s) * t};
    };
    std::vector<Vert> out;
    bool anyFront = false;
    for (const Vert& v : in)
        anyFront = anyFront || side(v) > 0;
    if (!anyFront)
        return out;
    for (size_t i = 0; i < in.size(); i++) {
        const Vert& a = in[i];
        const Vert& b = in[(i + 1) % in.size()];
        const int sa = side(a), sb = side(b);
        if (sa >= 0)
            out.push_back(a);
        if ((sa > 0 && sb < 0) || (sa < 0 && sb >= 0))
            out.push_back(sa < 0 ? cross(a, b) : cross(a, b));
    }
    return out;
}

// The two lists hold the same cycle (the clipper starts at its first point in front).
::testing::AssertionResult sameCycle(const std::vector<Vert>& ref, const Vert* got, U32 count, bool attributes) {
    if (ref.size() != count)
        return ::testing::AssertionFailure() << "sizes " << ref.size() << " and " << count;
    if (count == 0)
        return ::testing::AssertionSuccess();
    auto near = [&](const Vert& a, const Vert& b) {
        const F32 e = 1e-3f;
        bool ok = (a.p - b.p).len() < e;
        if (attributes)
            ok = ok && (a.t - b.t).len() < e && std::fabs(a.a - b.a) < e && std::fabs(a.s - b.s) < e;
        return ok;
    };
    for (U32 shift = 0; shift < count; shift++) {
        bool all = true;
        for (U32 i = 0; i < count && all; i++)
            all = near(ref[(i + shift) % count], got[i]);
        if (all)
            return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "no rotation matches";
}

} // namespace

TEST_F(CloudTest, GridOfRadius100PutsTheCentreAt50AndLowersTheCornersAlongTheRim) {
    Cloud c;
    Cloud::setRadius(100);
    c.setHeights(0.5f, 0.45f, 0.4f);
    c.setPoints();
    EXPECT_EQ(c.mPoints[12], Point3F(0, 0, 50));
    EXPECT_EQ(c.mPoints[0], Point3F(-100, 100, 35));
    EXPECT_EQ(c.mPoints[24], Point3F(100, -100, 35));
    EXPECT_EQ(c.mPoints[4], Point3F(100, 100, 35));
    EXPECT_EQ(c.mPoints[20], Point3F(-100, -100, 35));
    EXPECT_EQ(c.mPoints[6], Point3F(-50, 50, 45));
    EXPECT_EQ(c.mPoints[2], Point3F(0, 100, 40));
    EXPECT_EQ(c.mPoints[14], Point3F(100, 0, 40));
}

TEST_F(CloudTest, PointAlphasFadeFromTheCentreToZeroOnTheRim) {
    Cloud c;
    Cloud::setRadius(100);
    struct Case {
        F32 distance, alpha;
    } cases[] = {{0, 1}, {30, 1}, {50, 0.8f}, {75, 0.55f}, {89, 0.41f}, {91, 0}, {100, 0}, {141.42f, 0}};
    for (const Case& k : cases) {
        for (Point3F& p : c.mPoints)
            p.set(k.distance * 0.6f, k.distance * 0.8f, 33);
        c.calcAlpha();
        EXPECT_NEAR(c.mAlpha[0], k.alpha, 1e-5f) << k.distance;
    }
    c.setPoints();
    EXPECT_EQ(c.mAlpha[12], 1.0f);
    EXPECT_FLOAT_EQ(c.mAlpha[7], 0.8f); // (0, 50): half the radius out
    for (S32 edge : {0, 1, 2, 3, 4, 5, 9, 10, 14, 15, 19, 20, 21, 22, 23, 24})
        EXPECT_EQ(c.mAlpha[edge], 0.0f) << edge;
}

TEST_F(CloudTest, ScrollingStepsOnTheClockAndStaysNearZero) {
    struct Case {
        Point2F speed;
        U32 times[4];
        Point2F offset;
    } cases[] = {
        // The first draw counts one step; later ones (now - last) / 32.
        {{0.25f, 0.1f}, {1000, 1064, 1128, 1160}, {0.25f * 6, 0.1f * 6}},
        {{-0.3f, 0.0f}, {1000, 1320, 1640, 1960}, {-0.3f * 31, 0}},
    };
    for (const Case& k : cases) {
        Cloud c;
        Cloud::setRadius(100);
        c.setSpeed(k.speed);
        F32 lastDelta = 0;
        for (U32 t : k.times) {
            c.mTimeDelta = 1.0f;
            if (c.mLastTime != 0.0f)
                c.mTimeDelta = (F32(t) - c.mLastTime) / 32.0f;
            c.mLastTime = F32(t);
            c.updateCoord();
            lastDelta = c.mTimeDelta;
        }
        const F32 wantX = k.offset.x - (k.speed.x < 0 ? std::ceil(k.offset.x) : std::floor(k.offset.x));
        EXPECT_NEAR(c.mScrollOffset.x, wantX, 1e-4f);
        if (k.speed.x < 0) {
            EXPECT_LE(c.mScrollOffset.x, 0.0f);
            EXPECT_GT(c.mScrollOffset.x, -1.0f);
        } else {
            EXPECT_GE(c.mScrollOffset.x, 0.0f);
            EXPECT_LT(c.mScrollOffset.x, 1.0f);
        }
        EXPECT_GT(lastDelta, 0.0f);
        // Column c, row r: (c x scale + offset.x, r x scale - offset.y).
        EXPECT_FLOAT_EQ(c.mTexCoords[7].x, 2 * c.mTextureScale.x + c.mScrollOffset.x);
        EXPECT_FLOAT_EQ(c.mTexCoords[7].y, 1 * c.mTextureScale.y - c.mScrollOffset.y);
    }
    // The render path: its first draw takes one step, then the clock decides.
    Cloud c;
    c.setSpeed(Point2F(0.5f, 0));
    const PlaneF planes[4] = {PlaneF(0, 0, 1, 1e6f), PlaneF(0, 0, 1, 1e6f), PlaneF(0, 0, 1, 1e6f),
                              PlaneF(0, 0, 1, 1e6f)};
    c.render(5000, 0, 1, planes);
    EXPECT_EQ(c.mTimeDelta, 1.0f);
    c.render(5096, 0, 1, planes);
    EXPECT_EQ(c.mTimeDelta, 3.0f);
    EXPECT_EQ(Cloud::mGStormData.numCloudLayers, 1);
}

TEST_F(CloudTest, SkyGivesTheStormItsRatesAndTheLayersStartWhereTheWindComesFrom) {
    writeSkyDisc("a", 10);
    // Made first: every sky's layers reset the shared radius and storm when constructed.
    Sky server;
    GhostSky* sky = addClientSky("sky/a.dml");
    ASSERT_TRUE(sky);
    const F32 r = Cloud::mRadius;
    EXPECT_FLOAT_EQ(r, 0.95f * 250.0f);
    server.stormCloudsOn(1, 10.0f);
    ASSERT_TRUE(unpack(sky, pack(&server, Sky::StormCloudMask)));
    EXPECT_FLOAT_EQ(sky->mStormCloudData.speed, 2 * r * 4 / 320.0f);
    EXPECT_FLOAT_EQ(sky->mStormCloudData.fadeRate, 12.0f / 320.0f);
    EXPECT_TRUE(Cloud::mGStormData.running);
    EXPECT_EQ(Cloud::mGStormData.layer, 0);
    EXPECT_EQ(Cloud::mGStormData.travelAxis, 120.0f);
    // Wind along +x: each patch starts 2R out on +x and travels back.
    EXPECT_EQ(sky->mCloudLayer[0].mStormCentre, Point2F(2 * r, 0));
    EXPECT_FLOAT_EQ(sky->mCloudLayer[0].mStormSpeed.x, -sky->mStormCloudData.speed);
    EXPECT_EQ(sky->mCloudLayer[0].mStormSpeed.y, 0.0f);
    EXPECT_FLOAT_EQ(sky->mCloudLayer[0].mStormAlphaGoal[12], 1.0f - sky->mCloudLayer[0].mPoints[12].len() / r);
    sky->deleteObject();
}

// A storm time far below one step (1e-40 passes as a finite number) would give infinite rates and a
// NaN path (infinity times the zero slope of a wind along x). Any time under one step is one step.
TEST_F(CloudTest, DecidedAStormTimeUnderOneStepTakesOneStepSoItsRatesStayFinite) {
    writeSkyDisc("a", 10);
    Sky server;
    GhostSky* sky = addClientSky("sky/a.dml");
    ASSERT_TRUE(sky);
    const F32 r = Cloud::mRadius;
    for (F32 time : {1e-40f, 1e-30f, 1.0f / 64, 1.0f / 32}) {
        SCOPED_TRACE(time);
        server.stormCloudsOn(1, time);
        ASSERT_TRUE(unpack(sky, pack(&server, Sky::StormCloudMask)));
        EXPECT_FLOAT_EQ(sky->mStormCloudData.speed, 2 * r * 4);
        EXPECT_FLOAT_EQ(sky->mStormCloudData.fadeRate, 12.0f);
        for (S32 i = 0; i < 3; i++) {
            EXPECT_TRUE(std::isfinite(sky->mCloudLayer[i].mStormSpeed.x));
            EXPECT_TRUE(std::isfinite(sky->mCloudLayer[i].mStormSpeed.y));
        }
        // Each layer comes in within two frames of one step.
        for (U32 frame = 0; frame < 6 && Cloud::mGStormData.running; frame++)
            stormFrame(sky->mCloudLayer, 3, 3, 1.0f);
        EXPECT_FALSE(Cloud::mGStormData.running);
        for (S32 i = 0; i < 3; i++)
            for (F32 a : sky->mCloudLayer[i].mStormAlpha)
                EXPECT_EQ(a, 1.0f);
    }
    sky->deleteObject();
}

TEST_F(CloudTest, StormComingInShowsOneLayerAfterAnother) {
    Cloud layers[3];
    Cloud::setRadius(100);
    for (Cloud& c : layers) {
        c.setSpeed(Point2F(0.001f, 0.0005f));
        c.setPoints();
    }
    Cloud::mGStormData.numCloudLayers = 3;
    Cloud::startStorm(comingIn);
    for (Cloud& c : layers)
        c.calcStorm(10.0f, 0.1f);
    EXPECT_EQ(layers[0].mStormCentre, Point2F(200, 100));
    EXPECT_EQ(layers[0].mStormSpeed, Point2F(-10, -5));
    // Track which layer the storm works on, and whether it is fading in, frame by frame.
    std::vector<std::pair<S32, bool>> phases;
    for (U32 frame = 0; frame < 200 && Cloud::mGStormData.running; frame++) {
        stormFrame(layers, 3, 3, 1.0f);
        const std::pair<S32, bool> now{Cloud::mGStormData.layer, Cloud::mGStormData.fadingIn};
        if (phases.empty() || phases.back() != now)
            phases.push_back(now);
    }
    const std::vector<std::pair<S32, bool>> expected = {{0, false}, {0, true}, {1, false}, {1, true},
                                                        {2, false}, {2, true}, {3, false}};
    EXPECT_EQ(phases, expected);
    EXPECT_FALSE(Cloud::mGStormData.running);
    for (const Cloud& c : layers)
        for (F32 a : c.mStormAlpha)
            EXPECT_EQ(a, 1.0f);
}

TEST_F(CloudTest, StormGoingOutClearsFromTheTopLayerDown) {
    Cloud layers[3];
    Cloud::setRadius(100);
    for (Cloud& c : layers) {
        c.setSpeed(Point2F(0, -0.001f)); // along -y: travels on y, the zero slope moves nothing on x
        c.setPoints();
    }
    Cloud::mGStormData.numCloudLayers = 3;
    Cloud::startStorm(goingOut);
    for (Cloud& c : layers)
        c.calcStorm(20.0f, 0.25f);
    EXPECT_EQ(Cloud::mGStormData.layer, 2);
    EXPECT_EQ(Cloud::mGStormData.travelAxis, 121.0f);
    EXPECT_EQ(layers[2].mStormCentre, Point2F(0, 0));
    EXPECT_EQ(layers[2].mStormSpeed, Point2F(0, -20)); // decided: 0 across for a zero slope
    std::vector<S32> order;
    for (U32 frame = 0; frame < 400 && Cloud::mGStormData.running; frame++) {
        stormFrame(layers, 3, 3, 1.0f);
        if (order.empty() || order.back() != Cloud::mGStormData.layer)
            order.push_back(Cloud::mGStormData.layer);
    }
    EXPECT_EQ(order, (std::vector<S32>{2, 1, 0, -1}));
    EXPECT_FALSE(Cloud::mGStormData.running);
    // The cleared layers keep the storm alphas they ended with: the rim points at their goal 0.
    EXPECT_EQ(layers[0].mStormAlpha[0], 0.0f);
}

TEST_F(CloudTest, FewerDrawnLayersThanTheSkyHasHoldTheStormAtTheFirstHiddenLayer) {
    Cloud layers[3];
    Cloud::setRadius(100);
    for (Cloud& c : layers) {
        c.setSpeed(Point2F(0.001f, 0));
        c.setPoints();
    }
    Cloud::mGStormData.numCloudLayers = 3;
    Cloud::startStorm(comingIn);
    for (Cloud& c : layers)
        c.calcStorm(25.0f, 0.5f);
    for (U32 frame = 0; frame < 500; frame++)
        stormFrame(layers, 3, 1, 1.0f);
    EXPECT_TRUE(Cloud::mGStormData.running);
    EXPECT_EQ(Cloud::mGStormData.layer, 1);
}

TEST_F(CloudTest, ANewLayerEndsAStormInProgress) {
    Cloud::mGStormData.running = true;
    Cloud::mGStormData.layer = 1;
    Cloud::mGStormData.fadeRate = 0.3f;
    Cloud fresh;
    EXPECT_FALSE(Cloud::mGStormData.running);
    EXPECT_EQ(Cloud::mGStormData.layer, 3);
    EXPECT_EQ(Cloud::mGStormData.fadeRate, 0.0f);
    EXPECT_EQ(Cloud::mGStormData.stormState, isDone);
    EXPECT_EQ(Cloud::mRadius, 1.0f);
}

TEST_F(CloudTest, DecidedAStormWithoutCloudLayersEndsAtOnce) {
    writeSkyDisc("seven", 7);
    GhostSky* sky = addClientSky("sky/seven.dml");
    ASSERT_TRUE(sky);
    ASSERT_EQ(sky->mNumCloudLayers, 0);
    Sky server;
    Cloud::mGStormData.running = true;
    server.stormCloudsOn(1, 5.0f);
    ASSERT_TRUE(unpack(sky, pack(&server, Sky::StormCloudMask)));
    EXPECT_FALSE(Cloud::mGStormData.running);
    EXPECT_TRUE(sky->mStormCloudsOn);
    sky->deleteObject();
}

TEST_F(CloudTest, ClipperAgreesWithAReferenceClipOnRandomConvexPolygons) {
    std::mt19937 rng(55);
    std::uniform_real_distribution<F32> u(-1, 1);
    U32 clipped = 0, emptied = 0;
    for (U32 trial = 0; trial < 3000; trial++) {
        // A convex polygon: points on an ellipse in a random plane, in angle order.
        const U32 n = 3 + trial % 10;
        std::vector<F32> angles(n);
        for (F32& a : angles)
            a = (u(rng) + 1) * F32(M_PI);
        std::sort(angles.begin(), angles.end());
        const Point3F centre(u(rng) * 50, u(rng) * 50, u(rng) * 50);
        Point3F e1(u(rng), u(rng), u(rng)), e2(u(rng), u(rng), u(rng));
        e1.normalize(40 * (1.1f + u(rng)));
        e2 = mCross(e1, mCross(e1, e2));
        e2.normalize(40 * (1.1f + u(rng)));
        std::vector<Vert> poly;
        for (F32 a : angles)
            poly.push_back({centre + e1 * std::cos(a) + e2 * std::sin(a), Point2F(u(rng), u(rng)), (u(rng) + 1) / 2,
                            (u(rng) + 1) / 2});
        Point3F normal(u(rng), u(rng), u(rng));
        normal.normalize();
        const PlaneF plane(normal.x, normal.y, normal.z, -mDot(normal, centre) + u(rng) * 60);

        const std::vector<Vert> ref = referenceClip(poly, plane);
        Point3F pts[Cloud::MaxClipPoints + 1];
        Point2F tex[Cloud::MaxClipPoints + 1];
        F32 alpha[Cloud::MaxClipPoints + 1], storm[Cloud::MaxClipPoints + 1];
        for (U32 i = 0; i < n; i++) {
            pts[i] = poly[i].p;
            tex[i] = poly[i].t;
            alpha[i] = poly[i].a;
            storm[i] = poly[i].s;
        }
        U32 count = n;
        Cloud::clipToPlane(pts, tex, alpha, storm, count, plane);
        std::vector<Vert> got(count);
        for (U32 i = 0; i < count; i++)
            got[i] = {pts[i], tex[i], alpha[i], storm[i]};
        ASSERT_TRUE(sameCycle(ref, got.data(), count, true)) << "trial " << trial;
        // The scene's winding clipper (which the sky box and the far cut use) agrees on the points.
        Point3F wpts[LKMaxWindingPoints + 1];
        for (U32 i = 0; i < n; i++)
            wpts[i] = poly[i].p;
        U32 wcount = n;
        lkUtil_clipToPlane(wpts, wcount, plane);
        std::vector<Vert> wgot(wcount);
        for (U32 i = 0; i < wcount; i++)
            wgot[i].p = wpts[i];
        ASSERT_TRUE(sameCycle(ref, wgot.data(), wcount, false)) << "trial " << trial;
        clipped += count && count != n;
        emptied += count == 0;
    }
    EXPECT_GT(clipped, 500u);
    EXPECT_GT(emptied, 100u);
}

TEST_F(CloudTest, DeviationAClippedPolygonPastTheLimitIsDroppedWithAnError) {
    // 128 points on a circle with one cut off: the two crossings make 129.
    Point3F pts[Cloud::MaxClipPoints + 1];
    Point2F tex[Cloud::MaxClipPoints + 1];
    F32 alpha[Cloud::MaxClipPoints + 1], storm[Cloud::MaxClipPoints + 1];
    for (U32 i = 0; i < 128; i++) {
        const F32 a = 2 * F32(M_PI) * F32(i) / 128;
        pts[i].set(100 * std::cos(a), 100 * std::sin(a), 0);
        tex[i].set(0, 0);
        alpha[i] = storm[i] = 1;
    }
    U32 count = 128;
    lines().clear();
    Cloud::clipToPlane(pts, tex, alpha, storm, count, PlaneF(-1, 0, 0, 99.99f));
    EXPECT_EQ(count, 0u);
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(lines()[0], "MaxWindingPoints exceeded in scenegraph.  Fatal error.");
    // More points than the clipper takes at all: dropped the same way.
    count = 200;
    Cloud::clipToPlane(pts, tex, alpha, storm, count, PlaneF(0, 0, 1, 5));
    EXPECT_EQ(count, 0u);
}
