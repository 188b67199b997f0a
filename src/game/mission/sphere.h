// Triangle meshes of the unit sphere: a regular solid (4, 8 or 20 faces) refined by splitting
// every triangle into four and pushing the new corners out onto the sphere. Levels are built on
// demand and cached; level 0 is the solid itself, built once per program and shared.
#pragma once

#include "core/tVector.h"
#include "math/mPoint.h"

class Sphere {
public:
    enum { MaxLevel = 5 };

    struct Triangle {
        Point3F pnt[3];
        Point3F normal;
        Triangle() = default;
        Triangle(const Point3F& a, const Point3F& b, const Point3F& c) : pnt{a, b, c} {}
    };

    struct TriangleMesh {
        S32 numPoly = 0;
        Triangle* poly = nullptr;
    };

    // baseType: the face count of the solid, 4, 8 or 20; any other count takes the octahedron.
    explicit Sphere(S32 baseType = 8);
    ~Sphere();
    Sphere(const Sphere&) = delete;
    Sphere& operator=(const Sphere&) = delete;

    // The mesh of a level, above 5 treated as 5; missing levels are built first.
    const TriangleMesh* getMesh(U32 level = 0);
    U32 getCachedLevels() const { return mDetails.size(); }

private:
    static TriangleMesh* subdivideMesh(const TriangleMesh* mesh);
    static void calcNormals(TriangleMesh* mesh);

    Vector<TriangleMesh*> mDetails;
};
