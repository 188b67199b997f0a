// The shadow-volume tree: sides and splits, insertion, and lit areas against brute-force sampling.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "scene/lightInfo.h"
#include "scene/shadowVolumeBSP.h"

namespace {

using SV = ShadowVolumeBSP;

// The polygon comes from the tree and its points keep the given order. The plane is stored as
// passed, not derived from the points, so the caller must make the two agree; this also allows a
// polygon with no points.
SV::SVPoly* makePoly(SV& bsp, const std::vector<Point3F>& pts, const PlaneF& plane) {
    SV::SVPoly* p = bsp.createPoly();
    for (const Point3F& q : pts)
        p->addPoint(q);
    p->plane = plane;
    return p;
}

// A horizontal occluder wound so that its volume lies inside, plane facing away from a light
// that shines downwards.
struct Occluder {
    std::vector<Point3F> pts; // clockwise seen from above
    // The z shared by all points, used when sampling to step from the receiver back to the
    // occluder.
    F32 height;
};

Occluder regularOccluder(F32 cx, F32 cy, F32 r, F32 h, U32 n, F32 phase) {
    Occluder o{{}, h};
    for (U32 i = 0; i < n; i++) {
        // The angle falls as i grows, which gives the clockwise order that insideConvexCW and the
        // volume's inward side depend on.
        const F32 a = phase - 6.2831853f * F32(i) / F32(n);
        o.pts.push_back(Point3F(cx + r * std::cos(a), cy + r * std::sin(a), h));
    }
    return o;
}

bool insideConvexCW(const std::vector<Point3F>& pts, F32 x, F32 y) {
    for (size_t i = 0; i < pts.size(); i++) {
        const Point3F& a = pts[i];
        const Point3F& b = pts[(i + 1) % pts.size()];
        // A positive cross product puts the point left of the edge, which is outside for clockwise
        // winding. A point exactly on an edge gives zero and counts as inside.
        if ((b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x) > 0)
            return false;
    }
    return true;
}

LightInfo vectorLight(const Point3F& dir) {
    LightInfo l;
    l.mType = LightInfo::Vector;
    l.mDirection = dir;
    l.mDirection.normalize();
    return l;
}

void insertOccluder(SV& bsp, const Occluder& o, LightInfo& light) {
    // The plane -z + height = 0 holds the polygon and faces down. The volume must be built before
    // the insertion, which puts its planes into the tree.
    SV::SVPoly* p = makePoly(bsp, o.pts, PlaneF(0, 0, -1, o.height));
    bsp.buildPolyVolume(p, &light);
    bsp.insertPoly(p);
}

} // namespace

TEST(ShadowVolumeBSP, SidesUseTheOnPlaneTolerance) {
    SV bsp;
    const PlaneF plane(0, 0, 1, 0);
    struct Case {
        std::vector<Point3F> pts;
        SV::Side want;
    };
    // Points 0.004 off the plane still count as on it, while 0.005 already decides a side. Points
    // on the plane do not affect the result when another point lies clearly to one side, and a
    // polygon without points counts as on the plane.
    const Case cases[] = {
        {{{0, 0, 0.005f}, {1, 0, 0.005f}, {0, 1, 0.005f}}, SV::Front},
        {{{0, 0, -0.005f}, {1, 0, -0.005f}, {0, 1, -0.005f}}, SV::Back},
        {{{0, 0, 0.004f}, {1, 0, -0.004f}, {0, 1, 0}}, SV::On},
        {{{0, 0, 1}, {1, 0, -1}, {0, 1, 0}}, SV::Split},
        {{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, SV::Front},
        {{}, SV::On},
    };
    for (const Case& c : cases) {
        SV::SVPoly* p = makePoly(bsp, c.pts, plane);
        EXPECT_EQ(bsp.whichSide(p, plane), c.want);
        bsp.recyclePoly(p);
    }
}

TEST(ShadowVolumeBSP, SplittingThroughAVertexPutsItInBothPieces) {
    SV bsp;
    // A square crossed diagonally through corners 0 and 2.
    SV::SVPoly* sq = makePoly(bsp, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, PlaneF(0, 0, 1, 0));
    // The plane is x = y. Each piece holds the two corners on it plus one of the other two, hence
    // three points. It is normalized so that the on-plane tolerance is measured in real distance.
    PlaneF diag(1, -1, 0, 0);
    diag.normalize();
    SV::SVPoly *front, *back;
    bsp.splitPoly(sq, diag, &front, &back);
    EXPECT_EQ(front->numPoints, 3u);
    EXPECT_EQ(back->numPoints, 3u);
    EXPECT_EQ(sq->numPoints, 4u); // the input is left as it was
    // Crossing edges: each piece gains one crossing per crossing edge.
    SV::SVPoly *f2, *b2;
    // The plane x = 0.5 meets no corner: each half keeps two corners and gains two crossings, and
    // covers half of the unit square.
    bsp.splitPoly(sq, PlaneF(1, 0, 0, -0.5f), &f2, &b2);
    EXPECT_EQ(f2->numPoints, 4u);
    EXPECT_EQ(b2->numPoints, 4u);
    EXPECT_NEAR(bsp.getPolySurfaceArea(f2), 0.5f, 1e-6f);
}

TEST(ShadowVolumeBSP, EmptyTreeAndOtherLightKinds) {
    SV bsp;
    SV::SVPoly* p = makePoly(bsp, {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}}, PlaneF(0, 0, -1, 0));
    // The queries are given copies, which keeps p whole for the checks that follow.
    EXPECT_FALSE(bsp.testPoly(bsp.copyPoly(p)));
    EXPECT_FALSE(bsp.testPoint(Point3F(0, 0, 0)));
    // With no tree the expected area is 0, although the triangle itself covers 0.5, so this result
    // must not be read as full shadow.
    EXPECT_EQ(bsp.getClippedSurfaceArea(bsp.copyPoly(p)), 0.0f);

    LightInfo point;
    point.mType = LightInfo::Point;
    // A marker value: for a light that is not a vector light, the call must leave the polygon's
    // volume number alone.
    p->shadowVolume = 77;
    bsp.buildPolyVolume(p, &point);
    EXPECT_EQ(p->shadowVolume, 77u);
    EXPECT_EQ(bsp.insertPlane(PlaneF(0, 0, 1, 0)), 0u); // no plane was added before it
}

TEST(ShadowVolumeBSP, InsertingIntoAnEmptyTreeGraftsTheWholeVolume) {
    SV bsp;
    LightInfo light = vectorLight(Point3F(0, 0, -1));
    insertOccluder(bsp, regularOccluder(0, 0, 1, 5, 4, 0.3f), light);
    U32 depth = 0;
    // In an empty tree the volume's planes form one chain along the front links, so walking them
    // counts the planes.
    for (SV::SVNode* n = bsp.getRoot(); n; n = n->front)
        depth++;
    EXPECT_EQ(depth, 5u); // four edges and the polygon's own plane
    EXPECT_TRUE(bsp.testPoint(Point3F(0, 0, 0)));
    // The occluder is at height 5 with radius 1. The first point lies beneath it, this one is
    // above it on the lit side, and the next is too far to the side.
    EXPECT_FALSE(bsp.testPoint(Point3F(0, 0, 6)));
    EXPECT_FALSE(bsp.testPoint(Point3F(3, 0, 0)));
}

TEST(ShadowVolumeBSP, SurfacesRecordEachShadowingVolumeOnce) {
    SV bsp;
    LightInfo light = vectorLight(Point3F(0, 0, -1));
    insertOccluder(bsp, regularOccluder(0, 0, 2, 10, 6, 0), light);
    auto* surface = new SV::SurfaceInfo;
    bsp.mSurfaces.push_back(surface);
    for (int i = 0; i < 2; i++) {
        // Both pieces have radius 1 at height 5 and lie wholly under the hexagon of radius 2 at
        // height 10, so each meets the same volume, number 0, and it must be listed once.
        SV::SVPoly* p = makePoly(bsp, regularOccluder(0, 0, 1, 5, 4, 0.1f * F32(i)).pts, PlaneF(0, 0, -1, 5));
        p->surfaceInfo = surface;
        bsp.buildPolyVolume(p, &light);
        bsp.insertPoly(p);
    }
    ASSERT_EQ(surface->shadowedBy.size(), 1u);
    EXPECT_EQ(surface->shadowedBy[0], 0u);
    bsp.addUniqueVolume(surface, 0);
    EXPECT_EQ(surface->shadowedBy.size(), 1u);
    // A null surface must be accepted; there is nothing to record the volume in.
    bsp.addUniqueVolume(nullptr, 3);
    // The surface's pieces are shadowed wholly: no lit area is left against its volumes.
    SV::SVPoly* q = makePoly(bsp, regularOccluder(0, 0, 1, 5, 4, 0).pts, PlaneF(0, 0, -1, 5));
    EXPECT_NEAR(bsp.getLitSurfaceArea(q, surface), 0.0f, 1e-4f);
    bsp.removeLastInterior();
    bsp.removeLastInterior(); // a second trim finds nothing to do
    EXPECT_TRUE(bsp.mSurfaces.empty());
}

TEST(ShadowVolumeBSP, LitAreasAgreeWithSamplingTheReceiver) {
    // The fixed seed makes a failing world come up again when the same build is rerun.
    std::mt19937 rng(12345);
    std::uniform_real_distribution<F32> u(0, 1);
    for (int world = 0; world < 6; world++) {
        SCOPED_TRACE(world);
        SV bsp;
        const Point3F dir(u(rng) * 0.6f - 0.3f, u(rng) * 0.6f - 0.3f, -1);
        LightInfo light = vectorLight(dir);
        std::vector<Occluder> occluders;
        for (int i = 0; i < 8; i++) {
            occluders.push_back(regularOccluder(u(rng) * 8 - 4, u(rng) * 8 - 4, 0.5f + u(rng) * 1.5f,
                                                1 + u(rng) * 6, 3 + rng() % 6, u(rng) * 6));
            insertOccluder(bsp, occluders.back(), light);
        }
        // The receiver: a 10 x 10 square at z = 0.
        const std::vector<Point3F> recv = {{-5, -5, 0}, {-5, 5, 0}, {5, 5, 0}, {5, -5, 0}};
        const F32 lit = bsp.getClippedSurfaceArea(makePoly(bsp, recv, PlaneF(0, 0, -1, 0)));

        const int N = 300;
        int litSamples = 0, agreeing = 0;
        for (int iy = 0; iy < N; iy++)
            for (int ix = 0; ix < N; ix++) {
                // Samples sit at the centres of a 300 by 300 grid, so the first is at -4.983 and
                // none falls on the receiver's border.
                const Point3F p(-5 + 10 * (ix + 0.5f) / N, -5 + 10 * (iy + 0.5f) / N, 0);
                bool shadowed = false;
                for (const Occluder& o : occluders) {
                    // Follow the ray from p back towards the light up to the occluder's height.
                    const F32 t = (o.height - p.z) / -light.mDirection.z;
                    // With light direction (0.28, 0, -0.96) and an occluder at height 4.8, t is 5
                    // and the point moves 1.4 towards -x. The ray is blocked if it then lies
                    // inside the occluder's outline.
                    const Point3F q = p - light.mDirection * t;
                    shadowed |= insideConvexCW(o.pts, q.x, q.y);
                }
                litSamples += !shadowed;
                agreeing += bsp.testPoint(p) == shadowed;
            }
        // The receiver covers 100 square units, so each sample stands for about 0.0011, and the
        // tolerance of 0.6 below equals 540 samples.
        const F32 sampled = 100.0f * F32(litSamples) / F32(N * N);
        EXPECT_NEAR(lit, sampled, 0.6f);
        EXPECT_GT(agreeing, N * N * 99 / 100); // only samples on shadow edges may differ

        // Receivers wholly in the open and wholly under an occluder.
        SV::SVPoly* open = makePoly(bsp, {{20, 20, 0}, {20, 21, 0}, {21, 21, 0}, {21, 20, 0}}, PlaneF(0, 0, -1, 0));
        // No shadow gets as far as x 20: centres reach 4, radii 2, and the light shifts a shadow
        // by at most 0.3 per unit of height, 2.1 from height 7, which makes 8.1 at most.
        EXPECT_FALSE(bsp.testPoly(bsp.copyPoly(open)));
        EXPECT_NEAR(bsp.getClippedSurfaceArea(open), 1.0f, 1e-4f);
    }
}

TEST(ShadowVolumeBSP, PiecesNeverOutgrowTheirCapacity) {
    SV bsp;
    LightInfo light = vectorLight(Point3F(0.1f, 0.05f, -1));
    // Many occluders cutting one receiver of the most points a polygon may hold.
    for (int i = 0; i < 40; i++)
        insertOccluder(bsp, regularOccluder(std::cos(F32(i)) * 3, std::sin(F32(i)) * 3, 1.2f, 2 + F32(i) * 0.1f, 7, 0),
                       light);
    std::vector<Point3F> big;
    // The receiver starts at full capacity, where a cut is most critical: taking one corner off a
    // convex polygon removes one point and adds two crossings, so a square becomes a pentagon.
    for (int i = 0; i < SV::MaxPolyPoints; i++) {
        const F32 a = -6.2831853f * F32(i) / F32(SV::MaxPolyPoints);
        big.push_back(Point3F(5 * std::cos(a), 5 * std::sin(a), 0));
    }
    const F32 lit = bsp.getClippedSurfaceArea(makePoly(bsp, big, PlaneF(0, 0, -1, 0)));
    EXPECT_GT(lit, 0.0f);
    // The circle around the receiver has area 25 pi, about 78.5; the lit part must stay below that
    // and above zero.
    EXPECT_LT(lit, 3.1416f * 25);
}
