/*
 * Approximates the unit sphere by repeated subdivision of a tetrahedron, octahedron or
 * icosahedron. The constructor puts the chosen solid in slot 0 of the detail list, and getMesh
 * derives each missing level from the one before it, so levels are built in order without gaps.
 * Every mesh gets its face normals before it enters the list. Slot 0 is shared between spheres and
 * stays allocated, while the later slots belong to the one sphere that built them.
 */
#include "game/mission/sphere.h"

#include "console/console.h"

namespace {

struct Solid {
    const Point3F* corners;
    const U8 (*faces)[3];
    S32 numFaces;
};

Sphere::TriangleMesh* buildSolid(const Solid& solid) {
    Sphere::TriangleMesh* mesh = new Sphere::TriangleMesh;
    mesh->numPoly = solid.numFaces;
    mesh->poly = new Sphere::Triangle[solid.numFaces];
    for (S32 i = 0; i < solid.numFaces; ++i)
        mesh->poly[i] = Sphere::Triangle(solid.corners[solid.faces[i][0]], solid.corners[solid.faces[i][1]],
                                         solid.corners[solid.faces[i][2]]);
    return mesh;
}

// About 1/√3, which puts (a, a, a) at distance 1 from the centre, since 3 × 0.57735² is 1.
const F32 a = 0.57735f;
const Point3F kTetraCorners[] = {{a, a, a}, {-a, -a, a}, {-a, a, -a}, {a, -a, -a}};
const U8 kTetraFaces[][3] = {{0, 1, 2}, {0, 3, 1}, {2, 1, 3}, {3, 0, 2}};

const Point3F kOctaCorners[] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
const U8 kOctaFaces[][3] = {{0, 4, 2}, {2, 4, 1}, {1, 4, 3}, {3, 4, 0}, {0, 2, 5}, {2, 1, 5}, {1, 3, 5}, {3, 0, 5}};

// t² + s² is 0.7236 + 0.2764 = 1, so these corners lie on the unit sphere too.
const F32 t = 0.850651f;
const F32 s = 0.525731f;
const Point3F kIcosaCorners[] = {{t, s, 0},   {-t, s, 0}, {-t, -s, 0}, {t, -s, 0}, {s, 0, t},   {s, 0, -t},
                                 {-s, 0, -t}, {-s, 0, t}, {0, t, s},   {0, -t, s}, {0, -t, -s}, {0, t, -s}};
const U8 kIcosaFaces[][3] = {{4, 8, 7}, {4, 7, 9},  {5, 6, 11}, {5, 10, 6}, {0, 4, 3},  {0, 3, 5}, {2, 7, 1},
                             {2, 1, 6}, {8, 0, 11}, {8, 11, 1}, {9, 10, 3}, {9, 2, 10}, {8, 4, 0}, {11, 0, 5},
                             {4, 9, 3}, {5, 3, 10}, {7, 8, 1},  {6, 1, 11}, {7, 2, 9},  {6, 10, 2}};

// The shared level 0 of each solid, built the first time a sphere of that kind is made.
Sphere::TriangleMesh* baseMesh(S32 baseType) {
    switch (baseType) {
    case 4: {
        static Sphere::TriangleMesh* mesh = buildSolid({kTetraCorners, kTetraFaces, 4});
        return mesh;
    }
    case 20: {
        static Sphere::TriangleMesh* mesh = buildSolid({kIcosaCorners, kIcosaFaces, 20});
        return mesh;
    }
    default: {
        static Sphere::TriangleMesh* mesh = buildSolid({kOctaCorners, kOctaFaces, 8});
        return mesh;
    }
    }
}

// The chord's midpoint lies inside the sphere, so it is scaled out: (1, 0, 0) and (0, 1, 0) give
// (0.5, 0.5, 0), then (0.7071, 0.7071, 0). Triangles sharing an edge compute the same point, so no
// crack opens between them.
Point3F unitMid(const Point3F& p, const Point3F& q) {
    Point3F m = (p + q) * 0.5f;
    m.normalize();
    return m;
}

} // namespace

Sphere::Sphere(S32 baseType) {
    if (baseType != 4 && baseType != 8 && baseType != 20) {
        Con::errorf("Sphere: a base of %d faces is none of 4, 8 and 20; using 8", baseType);
        baseType = 8;
    }
    TriangleMesh* base = baseMesh(baseType);
    calcNormals(base);
    mDetails.push_back(base);
}

Sphere::~Sphere() {
    // Starts at 1 because level 0 is shared with other spheres and must not be freed here.
    for (U32 i = 1; i < mDetails.size(); ++i) {
        delete[] mDetails[i]->poly;
        delete mDetails[i];
    }
}

const Sphere::TriangleMesh* Sphere::getMesh(U32 level) {
    if (level > MaxLevel)
        level = MaxLevel;
    // Each pass multiplies the face count by 4, so an octahedron's 8 faces become 8192 at level 5.
    // The list holds pointers, so meshes handed out earlier stay valid when it grows.
    while (mDetails.size() <= level)
        mDetails.push_back(subdivideMesh(mDetails[mDetails.size() - 1]));
    return mDetails[level];
}

// Makes three corner triangles and a middle one from each triangle. All four keep the parent's
// winding, so their normals stay on the same side of the surface.
Sphere::TriangleMesh* Sphere::subdivideMesh(const TriangleMesh* mesh) {
    TriangleMesh* out = new TriangleMesh;
    out->numPoly = mesh->numPoly * 4;
    out->poly = new Triangle[out->numPoly];
    Triangle* dst = out->poly;
    for (S32 i = 0; i < mesh->numPoly; ++i) {
        const Point3F& p0 = mesh->poly[i].pnt[0];
        const Point3F& p1 = mesh->poly[i].pnt[1];
        const Point3F& p2 = mesh->poly[i].pnt[2];
        const Point3F m01 = unitMid(p0, p1);
        const Point3F m02 = unitMid(p0, p2);
        const Point3F m12 = unitMid(p1, p2);
        *dst++ = Triangle(p0, m01, m02);
        *dst++ = Triangle(m01, p1, m12);
        *dst++ = Triangle(m02, m01, m12);
        *dst++ = Triangle(m02, m12, p2);
    }
    calcNormals(out);
    return out;
}

void Sphere::calcNormals(TriangleMesh* mesh) {
    for (S32 i = 0; i < mesh->numPoly; ++i) {
        Triangle& tri = mesh->poly[i];
        // The cross product is not scaled to length 1: its length is twice the triangle's area,
        // and the corner order sets its direction.
        tri.normal = mCross(tri.pnt[1] - tri.pnt[0], tri.pnt[2] - tri.pnt[0]);
    }
}
