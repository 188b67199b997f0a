// Answers whether anything fed to it lies, even partly, inside a convex region of clip planes;
// once the answer is yes every later call returns at once.
#pragma once

#include "collision/abstractPolyList.h"
#include "collision/polyClip.h"

class EarlyOutPolyList : public AbstractPolyList {
public:
    using Vertex = ClipVertex;
    struct Poly {
        PlaneF plane;
        SceneObject* object = nullptr;
        U32 material = 0;
        U32 vertexStart = 0;
        U32 vertexCount = 0;
        U32 surfaceKey = 0;
    };

    Vector<Poly> polyList;
    Vector<Vertex> vertexList;
    Vector<U32> indexList;
    bool earlyOut = false;
    Vector<PlaneF> polyPlaneList;
    Vector<PlaneF> clipPlaneList;
    Point3F rejectNormal;

    EarlyOutPolyList();
    ~EarlyOutPolyList() override;
    void clear();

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
};
