// A box volume pushed down a collision BSP tree: split by every node plane it meets, keeping the
// pieces that reach solid leaves, as an edge-based boundary representation.
#pragma once

#include "core/tVector.h"
#include "math/mBox.h"
#include "math/mMatrix.h"
#include "math/mPlane.h"

class SimObject;

struct BSPNode {
    U32 material = 0;
    PlaneF plane;
    BSPNode* front = nullptr;
    BSPNode* back = nullptr;
};

class Polytope {
public:
    struct Edge {
        S32 vertex[2];
        S32 face[2];
        S32 next;
    };
    struct Face {
        PlaneF plane;
        U32 boxFace;
        S32 crossing;
    };
    struct Vertex {
        Point3F point;
        U32 side;
    };
    struct Volume {
        S32 edgeList;
        U32 material;
        SimObject* object;
    };
    struct StackElement {
        S32 edgeList;
        const BSPNode* node;
    };
    struct Collision {
        SimObject* object = nullptr;
        U32 material = 0;
        PlaneF plane;
        Point3F point;
        F32 distance = 0.0f;
    };

    U32 stamp = 0;
    Vector<Edge> edgeList;
    Vector<Face> faceList;
    Vector<Vertex> vertexList;
    Vector<Volume> volumeList;

    Polytope();
    void render(); // debug drawing of the volumes' edges
    void buildBox(const MatrixF& transform, const Box3F& box);
    void intersect(SimObject* object, const BSPNode* root);
    bool didIntersect() const { return volumeList.size() > 1; }
    bool findCollision(const Point3F& direction, Collision* collision);
    // Appends the point where segment a-b meets the plane; false when it runs parallel.
    bool intersect(const PlaneF& plane, const Point3F& a, const Point3F& b);
    // Builds in out the prism that face sweeps when moved by vector.
    void extrudeFace(S32 face, const Point3F& vector, Polytope* out);

private:
    S32 appendEdge(S32 v0, S32 v1, S32 f0, S32 f1, S32& chain);
    // A split tags its vertices 2 x stamp and 2 x stamp + 1; a walk that only marks what it met
    // takes a stamp of its own and marks with its even tag, which no split can have written.
    U32 takeTag() { return 2 * ++stamp; }
};
