// A convex volume made from a transformed box, as edge lists per volume, that the poly-list and
// zone queries cut down an interior's BSP tree. A long-lived polytope serves query after query:
// buildBox overwrites everything and the lists keep their capacity.
#pragma once

#include "core/tVector.h"
#include "math/mBox.h"
#include "math/mMatrix.h"
#include "math/mPlane.h"

class InteriorPolytope {
public:
    struct Vertex {
        Point3F point;
        // Split k classifies a vertex as 2k (front) or 2k + 1 (back); 0 before any split.
        S32 side = 0;
    };
    struct Edge {
        S32 vertex[2];
        S32 face[2];
        S32 next; // the next edge of the same volume, -1 ends the list
    };
    struct Face {
        U32 boxFace; // 1 for a face of the starting box, 0 for a cap made by a split
        // The vertex where the current split crossed this face; meaningful only when at least the
        // vertex count at the start of that split.
        S32 vertex;
    };
    struct Volume {
        S32 edgeList;
    };
    struct StackElement {
        S32 edgeList;
        U32 popCount; // crossing planes this piece removes when it reaches a leaf
        U32 node;     // BSP child reference
    };

    U32 sideCount = 0;
    Vector<Edge> edgeList;
    Vector<Face> faceList;
    Vector<Vertex> vertexList;
    Vector<Volume> volumeList;

    InteriorPolytope();
    void clear();
    // The box with each corner carried by transform; scale is not used.
    void buildBox(const Box3F& box, const MatrixF& transform, const Point3F& scale);
    // Appends the point where start-end crosses the plane (side 0); false, and nothing appended,
    // for a segment parallel to the plane.
    bool intersect(const PlaneF& plane, const Point3F& start, const Point3F& end);
};
