// Mesh queries and shape collision: hull planes against qhull, hull ray casts against a brute-force
// ray-triangle search, poly lists holding the mesh's triangles, and the instance's per-detail
// queries in its pose.
#include "shapeTestUtil.h"

#include "collision/abstractPolyList.h"
#include "collision/collision.h"
#include "collision/convex.h"
#include "ts/tsShapeInstance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>

namespace {

// Loads hull.dts for each test, and mesh() hands out its two collision meshes by object name,
// ColBox and ColDrum. Each test checks a query's result against an independent answer: qhull's
// facets, a search over the triangles, or numbers known from the box and the drum. Some tests swap
// a slot of shape->meshes for a moment, and they put the kept pointer back before their
// assertions, so that a failed one does not leave the shape changed.
struct HullTest : ::testing::Test {
    void SetUp() override {
        shapetest::mountFixtures();
        shape = shapetest::load("hull.dts");
        // A fatal failure here keeps gtest from running the test body, which is why the tests use
        // shape without checking it.
        ASSERT_NE(shape, nullptr);
    }
    // Goes from the name to its index, then to the object, then to the first mesh of that object,
    // the one for object detail 0. Gives null when the shape has no object of that name.
    TSMesh* mesh(const char* object) const {
        const S32 o = shape->findObject(shape->findName(object));
        return o < 0 ? nullptr : shape->meshes[U32(shape->objects[U32(o)].firstMesh)];
    }
    TSShape* shape = nullptr;
};

// A plane as the points p with n . p = k, the same form as the mesh's hullPlaneNormals and
// hullPlaneConstants.
struct Plane {
    Point3F n;
    F32 k;
};

// The facets qhull finds for the mesh's vertices ("qhull n": normal and offset, n . p + offset = 0).
std::vector<Plane> qhullPlanes(const TSMesh& m) {
    const std::string in = ::testing::TempDir() + "hull_points.txt";
    {
        // The block closes the stream, and so flushes the points, before qhull is started to read
        // the file.
        std::ofstream f(in);
        // qhull's input is the dimension, the number of points, then the points. Only frame 0's
        // vertices are written.
        f << "3\n" << m.frameVertexCount << "\n";
        for (S32 i = 0; i < m.frameVertexCount; ++i) {
            const Point3F& p = m.vertices[U32(i)].position;
            f << p.x << ' ' << p.y << ' ' << p.z << '\n';
        }
    }
    std::vector<Plane> out;
    // The quotes keep a temporary path with spaces in one piece. Where qhull can't be run the
    // result is empty, and the caller has to treat that as a failure.
    FILE* p = popen(("qhull n < '" + in + "'").c_str(), "r");
    if (!p)
        return out;
    int dim = 0, count = 0;
    // For points in space each facet is four numbers, three for the normal and one for the offset,
    // so a leading 4 confirms that the output is the one expected.
    if (std::fscanf(p, "%d %d", &dim, &count) == 2 && dim == 4)
        for (int i = 0; i < count; ++i) {
            Plane pl;
            F32 off;
            if (std::fscanf(p, "%f %f %f %f", &pl.n.x, &pl.n.y, &pl.n.z, &off) != 4)
                break;
            // n . p + off = 0 becomes n . p = -off, so the sign turns over to give k.
            pl.k = -off;
            out.push_back(pl);
        }
    pclose(p);
    return out;
}

// Nearest hit of a segment with the mesh's triangles, as a fraction of the segment; -1 for none.
F32 bruteForceHit(const TSMesh& m, const Point3F& s, const Point3F& e, Point3F* normal) {
    // A negative best means no hit so far, which is why the test further down accepts the first
    // hit whatever its t. Without a hit the caller's normal stays unwritten.
    F32 best = -1.0f;
    const Point3F d = e - s;
    m.forEachTriangle(true, [&](U32 a, U32 b, U32 c, U32) {
        const Point3F A = m.vertices[a].position, B = m.vertices[b].position, C = m.vertices[c].position;
        Point3F e1 = B - A, e2 = C - A, pv;
        mCross(d, e2, &pv);
        const F32 det = mDot(e1, pv);
        // The determinant is near zero when the segment runs parallel to the triangle or the
        // triangle has no area, and the divisions below would blow up. The absolute value lets
        // triangles facing either way count, so a start inside the hull finds the exit.
        if (std::fabs(det) < 1e-9f)
            return;
        const Point3F tv = s - A;
        const F32 u = mDot(tv, pv) / det;
        Point3F qv;
        mCross(tv, e1, &qv);
        const F32 v = mDot(d, qv) / det, t = mDot(e2, qv) / det;
        // u and v are the weights of B and C, so the point lies in the triangle when neither is
        // negative and they add up to at most 1. A t outside 0 to 1 lies beyond the segment's
        // ends.
        if (u < 0 || v < 0 || u + v > 1 || t < 0 || t > 1)
            return;
        if (best < 0 || t < best) {
            best = t;
            // The triangles wind clockwise seen from outside, so e2 x e1, not e1 x e2, points
            // outwards like the hull's planes.
            mCross(e2, e1, normal);
            normal->normalize();
        }
    });
    return best;
}

} // namespace

TEST_F(HullTest, HullPlanesAgreeWithQhull) {
    for (const char* name : {"ColBox", "ColDrum"}) {
        TSMesh* m = mesh(name);
        ASSERT_NE(m, nullptr) << name;
        EXPECT_TRUE(m->buildConvexHull()) << name;
        const std::vector<Plane> ref = qhullPlanes(*m);
        ASSERT_FALSE(ref.empty()) << "qhull gave no facets for " << name;
        // The loop below only asks that each built plane has a facet, so a hull that lacks one
        // would pass it; comparing the counts catches that.
        EXPECT_EQ(m->hullPlaneNormals.size(), ref.size()) << name;
        EXPECT_EQ(S32(m->hullPlaneNormals.size()), m->hullPlanesPerFrame);
        EXPECT_EQ(m->hullPlaneMaterials.size(), m->hullPlaneNormals.size());
        for (U32 i = 0; i < m->hullPlaneNormals.size(); ++i) {
            // The match is by direction and offset, since the two lists need not be in the same
            // order. A dot product of 0.999 allows about 2.6 degrees.
            bool matched = false;
            for (const Plane& r : ref)
                if (mDot(r.n, m->hullPlaneNormals[i]) > 0.999f && std::fabs(r.k - m->hullPlaneConstants[i]) < 1e-3f)
                    matched = true;
            EXPECT_TRUE(matched) << name << " plane " << i;
        }
        // A second call keeps the planes.
        const size_t n = m->hullPlaneNormals.size();
        EXPECT_TRUE(m->buildConvexHull());
        EXPECT_EQ(m->hullPlaneNormals.size(), n);
    }
}

TEST_F(HullTest, HullRayCastsAgreeWithBruteForce) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<F32> u(-3.0f, 3.0f);
    for (const char* name : {"ColBox", "ColDrum"}) {
        TSMesh* m = mesh(name);
        int hits = 0;
        for (int i = 0; i < 400; ++i) {
            // Starts fill a cube from -3 to 3, while ends stay close to the hull: within 0.9 of
            // zero in x and y, and from -0.5 to 1.3 in z. That gives plenty of hits as well as
            // misses.
            const Point3F s(u(rng), u(rng), u(rng)), e(u(rng) * 0.3f, u(rng) * 0.3f, u(rng) * 0.3f + 0.4f);
            Point3F refNormal;
            const F32 ref = bruteForceHit(*m, s, e, &refNormal);
            RayInfo info;
            const bool hit = m->castRay(0, s, e, &info);
            // The start inside the hull counts as no hit; brute force then finds the exit.
            bool inside = true;
            // Reads the planes after castRay, which makes them when the mesh has none yet. With an
            // empty list inside would stay true for every ray. The start is inside when it lies
            // behind all the planes.
            for (U32 p = 0; p < m->hullPlaneNormals.size(); ++p)
                inside &= mDot(m->hullPlaneNormals[p], s) - m->hullPlaneConstants[p] < 0;
            if (inside) {
                EXPECT_FALSE(hit);
                continue;
            }
            EXPECT_EQ(hit, ref >= 0) << name << " ray " << i;
            if (hit && ref >= 0) {
                ++hits;
                EXPECT_NEAR(info.t, ref, 1e-3f) << name << " ray " << i;
                EXPECT_GT(mDot(info.normal, refNormal), 0.99f) << name << " ray " << i;
            }
        }
        // Agreement alone would also hold if both sides missed every ray, so a fair number of real
        // hits is required.
        EXPECT_GT(hits, 50) << name;
    }
}

TEST_F(HullTest, PolyListHoldsTheMeshTriangles) {
    TSMesh* m = mesh("ColDrum");
    TSMeshInstance mi(m);
    ConcretePolyList list;
    // Starting at 5 rather than 0 shows that the keys count on from the caller's value, one per
    // triangle, and that the caller gets the next free key back.
    U32 key = 5;
    EXPECT_TRUE(m->buildPolyList(mi, 0, &list, key));
    std::vector<std::array<U32, 3>> tris;
    m->forEachTriangle(true, [&](U32 a, U32 b, U32 c, U32) { tris.push_back({a, b, c}); });
    ASSERT_EQ(list.polyList.size(), tris.size());
    EXPECT_EQ(key, 5 + tris.size());
    // The list was empty and takes the frame's vertices in order, so its indices can be compared
    // directly with the mesh's own.
    EXPECT_EQ(list.pointList.size(), U32(m->frameVertexCount));
    for (U32 i = 0; i < tris.size(); ++i) {
        const ConcretePolyList::Poly& p = list.polyList[i];
        ASSERT_EQ(p.vertexCount, 3u);
        for (U32 k = 0; k < 3; ++k)
            EXPECT_EQ(list.indexList[p.vertexStart + k], tris[i][k]);
        EXPECT_EQ(p.surfaceKey, 5 + i);
    }
    // Strips of four indices give two polygons; degenerate ones none.
    const S32 expected = m->getNumPolys();
    EXPECT_GE(expected, S32(tris.size()));
}

TEST_F(HullTest, InstanceQueriesWorkInThePoseOfTheDetail) {
    TSShapeInstance inst(shape, false);
    // The drum hangs on a node at (3, 0, 0): a ray down the z axis there hits its top.
    RayInfo info;
    ASSERT_TRUE(inst.castRay(Point3F(3, 0, 5), Point3F(3, 0, -5), &info, 0));
    EXPECT_NEAR(info.point.z, 1.2f, 1e-3f);
    EXPECT_NEAR(info.normal.z, 1.0f, 1e-3f);
    EXPECT_TRUE(inst.castRay(Point3F(3, 0, 5), Point3F(3, 0, -5), nullptr, 0));
    EXPECT_FALSE(inst.castRay(Point3F(9, 9, 5), Point3F(9, 9, -5), &info, 0));
    // Detail -1 means nothing is drawn, so the same ray that hit above finds nothing.
    EXPECT_FALSE(inst.castRay(Point3F(3, 0, 5), Point3F(3, 0, -5), &info, -1));

    ConcretePolyList list;
    // The list comes with a transform and scale of its own. Building sets others for the meshes'
    // nodes, so the caller's must be back in place afterwards.
    MatrixF before(true);
    before.setPosition(Point3F(0, 0, 10));
    list.setTransform(&before, Point3F(2, 2, 2));
    EXPECT_TRUE(inst.buildPolyList(&list, 0));
    MatrixF after;
    Point3F scale;
    list.getTransform(&after, &scale);
    EXPECT_EQ(after, before);
    EXPECT_EQ(scale, Point3F(2, 2, 2));
    // The box alone gives 12 triangles, so more than 12 shows that the drum was added too.
    EXPECT_GT(list.polyList.size(), 12u);

    // The farthest point along +x is on the drum's rim, in object space.
    const Point3F far = inst.support(Point3F(1, 0, 0), 0);
    EXPECT_GT(far.x, 3.4f);
    Box3F box;
    inst.computeBounds(0, box);
    // The lower x comes from the box, which spans -0.4 to 0.6, and the upper x from the drum
    // around x = 3, so the bounds have to take in both meshes, each in its node's place.
    EXPECT_NEAR(box.min.x, -0.4f, 1e-4f);
    EXPECT_GT(box.max.x, 3.5f);

    // Invisible objects take no part.
    for (auto& mo : inst.meshObjects)
        mo.visibility = 0.0f;
    ConcretePolyList none;
    EXPECT_FALSE(inst.buildPolyList(&none, 0));
    EXPECT_EQ(none.polyList.size(), 0u);
    // With no visible mesh to offer a point, support falls back to the origin.
    EXPECT_EQ(inst.support(Point3F(1, 0, 0), 0), Point3F(0, 0, 0));
    ConvexFeature cf;
    EXPECT_FALSE(inst.getFeatures(MatrixF(true), Point3F(0, 0, 1), &cf, 0));
}

// A hull of a detail moves with the node of the detail's first object that has a mesh there: the
// box on the root while it has one, else the drum on the node at (3, 0, 0).
TEST_F(HullTest, AHullMovesWithTheNodeOfTheFirstObjectWithAMesh) {
    TSShapeInstance inst(shape, false);
    ASSERT_EQ(inst.nodeTransforms.size(), 2u);
    EXPECT_EQ(inst.getCollisionNodeTransform(0), &inst.nodeTransforms[0]);
    const TSShape::Object& box = shape->objects[U32(shape->findObject(shape->findName("ColBox")))];
    TSMesh* kept = shape->meshes[U32(box.firstMesh)];
    // Emptying the box's slot leaves the drum as the first object with a mesh. The slot is filled
    // again before the assertions, as one that fails would leave the test at once.
    shape->meshes[U32(box.firstMesh)] = nullptr;
    const MatrixF* node = inst.getCollisionNodeTransform(0);
    shape->meshes[U32(box.firstMesh)] = kept;
    ASSERT_EQ(node, &inst.nodeTransforms[1]);
    EXPECT_NEAR((node->getPosition() - Point3F(3, 0, 0)).len(), 0.0f, 1e-5f);
}

TEST_F(HullTest, FeaturesHoldTransformedVerticesFacesAndUniqueEdges) {
    TSMesh* m = mesh("ColBox");
    ConvexFeature cf;
    MatrixF mat(true);
    mat.setPosition(Point3F(0, 0, 5));
    U32 key = 0;
    m->getFeatures(0, mat, Point3F(0, 0, 1), &cf, key);
    EXPECT_EQ(cf.vertexList.size(), U32(m->frameVertexCount));
    EXPECT_EQ(cf.faceList.size(), 12u);
    // Each face's normal points away from the box centre.
    const Point3F centre(0.1f, -0.2f, 5.3f);
    for (const ConvexFeature::Face& f : cf.faceList)
        EXPECT_GT(mDot(f.normal, cf.vertexList[U32(f.vertex[0])] - centre), 0.0f);
    for (U32 i = 0; i < cf.edgeList.size(); ++i)
        for (U32 j = i + 1; j < cf.edgeList.size(); ++j)
            EXPECT_FALSE(cf.edgeList[i].vertex[0] == cf.edgeList[j].vertex[0] &&
                         cf.edgeList[i].vertex[1] == cf.edgeList[j].vertex[1]);
    F32 best = -1e9f;
    Point3F p;
    m->support(0, Point3F(0, 1, 0), &best, &p);
    EXPECT_NEAR(p.y, 0.8f, 1e-4f);
}

// The detail's distinct points that its meshes' triangles use, at frame 0 in each mesh's space,
// and its triangle count.
struct DetailPoints {
    std::vector<Point3F> points;
    U32 triangles = 0;
};
DetailPoints detailPoints(const TSShape& shape, S32 dl) {
    DetailPoints out;
    const TSShape::Detail& d = shape.details[U32(dl)];
    const S32 first = shape.subtreeFirstObject[U32(d.subtree)];
    for (S32 o = first; o < first + shape.subtreeNumObjects[U32(d.subtree)]; ++o) {
        const TSShape::Object& obj = shape.objects[U32(o)];
        // An object may have fewer meshes than the detail asks for, or an empty slot at that
        // place; both are passed over.
        const TSMesh* m = d.objectDetail < obj.meshCount ? shape.meshes[U32(obj.firstMesh + d.objectDetail)] : nullptr;
        if (!m)
            continue;
        m->forEachTriangle(true, [&](U32 a, U32 b, U32 c, U32) {
            ++out.triangles;
            for (U32 i : {a, b, c}) {
                const Point3F& p = m->vertices[i].position;
                // Only exactly equal positions are one point, so corners that the mesh repeats for
                // different faces are counted once.
                if (std::find(out.points.begin(), out.points.end(), p) == out.points.end())
                    out.points.push_back(p);
            }
        });
    }
    return out;
}

TEST_F(HullTest, AcceleratorWeldsThePointsTheFacesUseAndFindsTheFirstFarthest) {
    EXPECT_EQ(shape->getAccelerator(-1), nullptr);
    EXPECT_EQ(shape->getAccelerator(S32(shape->details.size())), nullptr);
    TSShape::ConvexHullAccelerator* hull = shape->getAccelerator(0);
    ASSERT_NE(hull, nullptr);
    EXPECT_EQ(shape->getAccelerator(0), hull); // built once
    const DetailPoints expect = detailPoints(*shape, 0);
    ASSERT_EQ(hull->vertexCount, S32(expect.points.size()));
    // There is one normal for each triangle, not for each flat side: the box has 12, not 6.
    EXPECT_EQ(hull->faceNormals.size(), expect.triangles);
    for (const Point3F& p : expect.points)
        EXPECT_NE(std::find(hull->vertices.begin(), hull->vertices.end(), p), hull->vertices.end());
    for (const Point3F& n : hull->faceNormals)
        EXPECT_NEAR(n.len(), 1.0f, 1e-4f);

    std::mt19937 rng(7);
    std::uniform_real_distribution<F32> unit(-1.0f, 1.0f);
    const Point3F axes[] = {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}}; // ties among the box's corners
    for (int i = 0; i < 60; ++i) {
        const Point3F v = i < 3 ? axes[i] : Point3F(unit(rng), unit(rng), unit(rng));
        // The strict comparison keeps the lowest index among equals. Along +x four of the box's
        // corners are equally far, and supportIndex must name the same one, not just one as far
        // out.
        S32 first = 0;
        for (S32 k = 1; k < hull->vertexCount; ++k)
            if (mDot(hull->vertices[U32(k)], v) > mDot(hull->vertices[U32(first)], v))
                first = k;
        EXPECT_EQ(hull->supportIndex(v), first) << i;
    }
}

// A box's corner: the triangles through it bring in the rest of its three sides, so its feature
// is those three sides whole: 7 points, 12 edges (5 per side, 3 shared), 6 triangles.
TEST_F(HullTest, ACornersFeatureIsItsThreeSidesWhole) {
    const TSShape::Object& drum = shape->objects[U32(shape->findObject(shape->findName("ColDrum")))];
    TSMesh* kept = shape->meshes[U32(drum.firstMesh)];
    // The accelerator is kept once built, so the drum has to be out before the first call. What
    // remains is the box with 8 points and 12 triangles.
    shape->meshes[U32(drum.firstMesh)] = nullptr;
    TSShape::ConvexHullAccelerator* hull = shape->getAccelerator(0);
    shape->meshes[U32(drum.firstMesh)] = kept;
    ASSERT_NE(hull, nullptr);
    ASSERT_EQ(hull->vertexCount, 8);
    ASSERT_EQ(hull->faceNormals.size(), 12u);

    MatrixF mat(true); // a turn of 0.5 rad about z, raised by 5
    mat.setColumn(0, Point3F(std::cos(0.5f), std::sin(0.5f), 0));
    mat.setColumn(1, Point3F(-std::sin(0.5f), std::cos(0.5f), 0));
    mat.setPosition(Point3F(0, 0, 5));
    const S32 corner = hull->supportIndex(Point3F(1, 1, 1));
    EXPECT_EQ(hull->vertices[U32(corner)], Point3F(0.6f, 0.8f, 0.55f));
    ConvexFeature cf;
    // The feature's 7 points then take places 1 to 7, so an index that ignored the vertices
    // already in the list would show up as 0.
    cf.vertexList.push_back(Point3F(9, 9, 9)); // what was there stays and is not indexed
    ASSERT_TRUE(hull->emitFeature(corner, mat, &cf));
    ASSERT_EQ(cf.vertexList.size(), 8u);
    EXPECT_EQ(cf.edgeList.size(), 12u);
    ASSERT_EQ(cf.faceList.size(), 6u);
    // One entry for each point, two for each edge, four for each triangle and three more: 7 + 24 +
    // 24 + 3 = 58.
    EXPECT_EQ(hull->featureStrings[U32(corner)].size(), 7u + 2 * 12 + 4 * 6 + 3);
    Point3F placed;
    mat.mulP(hull->vertices[U32(corner)], &placed);
    EXPECT_NE(std::find(cf.vertexList.begin() + 1, cf.vertexList.end(), placed), cf.vertexList.end());
    for (const ConvexFeature::Edge& e : cf.edgeList)
        for (S32 v : e.vertex)
            EXPECT_TRUE(v >= 1 && v < 8);
    // Each side's normal, turned with the box, faces away from it.
    Point3F centre;
    mat.mulP(Point3F(0.1f, -0.2f, 0.3f), &centre);
    for (const ConvexFeature::Face& f : cf.faceList) {
        for (S32 v : f.vertex)
            ASSERT_TRUE(v >= 1 && v < 8);
        EXPECT_GT(mDot(f.normal, cf.vertexList[U32(f.vertex[0])] - centre), 0.0f);
        Point3F local;
        MatrixF inv = mat;
        inv.inverse();
        // Turned back into the box's space, the normal of a side through this corner is +x, +y or
        // +z, so its largest component is 1. For one of the opposite sides it would be about 0.
        inv.mulV(f.normal, &local);
        EXPECT_NEAR(std::max({local.x, local.y, local.z}), 1.0f, 1e-4f) << "a side of the +x, +y or +z face";
    }
    EXPECT_FALSE(hull->emitFeature(-1, mat, &cf));
    EXPECT_FALSE(hull->emitFeature(8, mat, &cf));
}

// A hull with more points than a byte can name keeps its points for support, and gives no feature
// strings rather than strings that name the wrong points.
TEST_F(HullTest, AHullBeyondByteIndicesKeepsItsPointsButNoStrings) {
    const S32 ring = 150; // two rings of 150 joined by triangles: 300 points
    std::vector<TSVert> verts;
    for (S32 z = 0; z < 2; ++z)
        for (S32 i = 0; i < ring; ++i) {
            TSVert v;
            const F32 a = F32(i) * 6.2831853f / F32(ring);
            v.position.set(std::cos(a), std::sin(a), F32(z));
            verts.push_back(v);
        }
    std::vector<S16> idx;
    for (S32 i = 0; i < ring; ++i) {
        // The modulo closes the ring: for i = 149, a and b are 149 and 0, c and d are 299 and 150.
        const S16 a = S16(i), b = S16((i + 1) % ring), c = S16(ring + i), d = S16(ring + (i + 1) % ring);
        idx.insert(idx.end(), {a, b, c, b, d, c});
    }
    TSDrawPrimitive prim;
    prim.firstIndex = 0;
    prim.indexCount = S32(idx.size());
    prim.materialAndType = TSDrawPrimitive::Triangles | TSDrawPrimitive::Indexed;
    TSMesh big;
    big.vertices.set(verts.data(), U32(verts.size()));
    // The vertices are set by hand, so the shared count is raised by hand too, and lowered by the
    // same amount once the mesh is emptied.
    TSMesh::vertexCount += S32(verts.size());
    big.indices.set(idx.data(), U32(idx.size()));
    big.primitives.set(&prim, 1);
    big.frameCount = 1;
    big.frameVertexCount = S32(verts.size());

    const TSShape::Object& box = shape->objects[U32(shape->findObject(shape->findName("ColBox")))];
    const TSShape::Object& drum = shape->objects[U32(shape->findObject(shape->findName("ColDrum")))];
    TSMesh* keptBox = shape->meshes[U32(box.firstMesh)];
    TSMesh* keptDrum = shape->meshes[U32(drum.firstMesh)];
    shape->meshes[U32(box.firstMesh)] = &big;
    shape->meshes[U32(drum.firstMesh)] = nullptr;
    const TSShape::ConvexHullAccelerator* hull = shape->getAccelerator(0);
    shape->meshes[U32(box.firstMesh)] = keptBox;
    shape->meshes[U32(drum.firstMesh)] = keptDrum;
    // The hull is read below, after the mesh has been emptied, so it has to hold points of its
    // own.
    big.vertices.set(nullptr, 0);
    big.indices.set(nullptr, 0);
    big.primitives.set(nullptr, 0);
    TSMesh::vertexCount -= S32(verts.size());

    ASSERT_NE(hull, nullptr);
    EXPECT_EQ(hull->vertexCount, 2 * ring);
    // 150 / 4 is 37 in whole numbers, which is 88.8 degrees round the upper ring. Point 38 at 91.2
    // degrees is just as high in exact terms, and the earlier one is expected.
    EXPECT_EQ(hull->vertices[U32(hull->supportIndex(Point3F(0, 1, 1)))], verts[U32(ring + ring / 4)].position);
    ConvexFeature cf;
    for (S32 v = 0; v < hull->vertexCount; ++v) {
        EXPECT_TRUE(hull->featureStrings[U32(v)].empty());
        EXPECT_FALSE(hull->emitFeature(v, MatrixF(true), &cf));
    }
    // A refused feature must leave the caller's list untouched, even after 300 attempts.
    EXPECT_TRUE(cf.vertexList.empty());
}

// A collision mesh whose frames are either a tetrahedron or flat (every vertex at one point, so
// no hull plane): a ray through the tetrahedron hits only in its frames.
TEST(HullFrames, FlatFramesHaveNoHullAndOtherFramesKeepTheirs) {
    const Point3F tetra[4] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0, 2}};
    S16 idx[12] = {0, 1, 2, 0, 3, 1, 0, 2, 3, 1, 3, 2};
    TSDrawPrimitive prim;
    prim.firstIndex = 0;
    prim.indexCount = 12;
    prim.materialAndType = TSDrawPrimitive::Triangles | TSDrawPrimitive::Indexed;
    struct Case {
        std::vector<bool> solid; // per frame
    };
    // The flat frame comes first, in the middle and last, and twice in a row, so a hull has to be
    // found wherever its frame stands.
    const Case cases[] = {{{false, true}}, {{false, true, false}}, {{true, false}}, {{false, false, true, true}}};
    for (const Case& c : cases) {
        std::vector<TSVert> verts;
        // Frames lie one after another, four vertices each, and all share the same indices.
        for (bool solid : c.solid)
            for (const Point3F& p : tetra) {
                TSVert v;
                v.position = solid ? p : Point3F(0.5f, 0.5f, 0.5f);
                verts.push_back(v);
            }
        TSMesh m;
        m.vertices.set(verts.data(), U32(verts.size()));
        TSMesh::vertexCount += S32(verts.size());
        m.indices.set(idx, 12);
        m.primitives.set(&prim, 1);
        m.frameCount = S32(c.solid.size());
        m.frameVertexCount = 4;
        for (S32 f = 0; f < m.frameCount; ++f) {
            RayInfo info;
            const bool hit = m.castRay(f, Point3F(0.3f, 0.3f, 5.0f), Point3F(0.3f, 0.3f, -5.0f), &info);
            EXPECT_EQ(hit, bool(c.solid[U32(f)])) << "frame " << f << " of " << c.solid.size();
            if (hit) {
                // The slanted face is x + y + z = 2, so at x = y = 0.3 the ray enters at z = 1.4,
                // which is 3.6 of its 10 units: t = 0.36. The face's normal has z = 0.577, hence
                // the bound of 0.5 below.
                EXPECT_NEAR(info.t, (5.0f - 1.4f) / 10.0f, 1e-4f);
                EXPECT_GT(info.normal.z, 0.5f);
            }
            // From inside the tetrahedron's place outwards: never a hit.
            EXPECT_FALSE(m.castRay(f, Point3F(0.3f, 0.3f, 0.3f), Point3F(0.3f, 0.3f, 0.31f), nullptr));
        }
        // Flat frames take up as many plane slots as the others, so the total is the slots per
        // frame times the frames.
        EXPECT_EQ(m.hullPlaneNormals.size(), U32(m.hullPlanesPerFrame * m.frameCount));
        m.vertices.set(nullptr, 0);
        TSMesh::vertexCount -= S32(verts.size());
    }
}
