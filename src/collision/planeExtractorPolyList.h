// Keeps only the distinct planes of the polygons fed to it, appended to a caller's plane list.
#pragma once

#include "collision/abstractPolyList.h"

class PlaneExtractorPolyList : public AbstractPolyList {
public:
    void render() {}
    static constexpr F32 NormalEpsilon = 0.93969f; // cos 20 degrees
    static constexpr F32 DistanceEpsilon = 100.0f;

    Vector<Point3F> vertexList;
    Vector<PlaneF> polyPlaneList;
    Vector<PlaneF>* planeList = nullptr; // the output, owned by the caller

    PlaneExtractorPolyList();
    ~PlaneExtractorPolyList() override;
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
