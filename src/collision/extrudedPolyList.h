// Sweeps a convex polyhedron along a displacement and finds where along the move it first touches
// the polygons fed to it, keeping the earliest contacts in a caller's collision list.
#pragma once

#include "collision/abstractPolyList.h"
#include "collision/collision.h"
#include "collision/polyClip.h"
#include "collision/polyhedron.h"

class ExtrudedPolyList : public AbstractPolyList {
public:
    void render(); // debug drawing of the contacts
    using Vertex = ClipVertex; // mask: bit i when on or in front of sweep plane i
    struct ExtrudedFace {
        bool active = false;
        PlaneF plane;
        F32 sweepDistance = 0.0f;
        U32 planeMask = 0;
        F32 alignment = 0.0f;
        F32 time = 0.0f;
        Point3F contactPoint;
        F32 topHeight = 0.0f;
    };
    struct CurrentPoly {
        PlaneF plane;
        SceneObject* object = nullptr;
        U32 material = 0;
    };

    static constexpr F32 EqualEpsilon = 0.0001f;

    Vector<Vertex> vertexList;
    Vector<U32> indexList;
    Vector<ExtrudedFace> faceList;
    Vector<PlaneF> sweepPlaneList;
    Point3F velocity;
    Point3F velocityDir;
    CurrentPoly currentPoly;
    CollisionList* collisionList = nullptr;
    Vector<PlaneF> polyPlaneList;
    // The sweep planes that are leading faces at their start (inverted face planes).
    U32 faceStartBits = 0;

    ExtrudedPolyList();
    ~ExtrudedPolyList() override;

    void extrude(const Polyhedron& polyhedron, const Point3F& vector);
    void setVelocity(const Point3F& velocity);
    void setCollisionList(CollisionList* list);
    void adjustCollisionTime();
    bool testPoly(ExtrudedFace& face);

    bool isEmpty() const override;
    U32 addPoint(const Point3F& p) override;
    U32 addPlane(const PlaneF& plane) override;
    void begin(U32 material, U32 surfaceKey) override;
    void plane(U32 a, U32 b, U32 c) override;
    void plane(const PlaneF& plane) override;
    void plane(U32 planeIndex) override;
    void vertex(U32 pointIndex) override;
    void end() override;
    const PlaneF& getIndexedPlane(U32 planeIndex) override;

private:
    Vector<U8> mCandidate; // per face, for one polygon
};
