// Cuts every polygon it receives to a convex region of clip planes and keeps the inside part.
#pragma once

#include "collision/abstractPolyList.h"
#include "collision/polyClip.h"

class ClippedPolyList : public AbstractPolyList {
public:
    void render(); // debug drawing
    using Vertex = ClipVertex;
    struct Poly {
        PlaneF plane;
        SceneObject* object = nullptr;
        U32 material = 0;
        U32 vertexStart = 0;
        U32 vertexCount = 0;
        U32 surfaceKey = 0;
        U32 clippable = 0;
    };

    // Recorded in each polygon's clippable field; the shadow code turns it off around one object.
    static bool allowClipping;

    Vector<Poly> polyList;
    Vector<Vertex> vertexList;
    Vector<U32> indexList;
    Vector<PlaneF> polyPlaneList;
    // A point is outside plane i when its signed distance is > 0.
    Vector<PlaneF> clipPlaneList;
    Point3F rejectNormal;

    ClippedPolyList();
    ~ClippedPolyList() override;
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

    static void memcpy(U32* dst, const U32* src, U32 count);

protected:
    void dropLastPoly(U32 vertexStart);
};
