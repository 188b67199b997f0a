// A convex volume as corner points, outward planes and the edges that tie them together.
#pragma once

#include "core/tVector.h"
#include "math/mBox.h"
#include "math/mMatrix.h"
#include "math/mPlane.h"

class Polyhedron {
public:
    struct Edge {
        U32 face[2];
        U32 vertex[2];
    };

    Vector<Point3F> pointList;
    Vector<PlaneF> planeList;
    Vector<Edge> edgeList;

    // The box placed by transform (which may rotate and scale it).
    void buildBox(const MatrixF& transform, const Box3F& box);
    // Debug drawing: the edges with plane normals, and a sweep by move.
    void render();
    void render(const Point3F& move, F32 fraction);
};
