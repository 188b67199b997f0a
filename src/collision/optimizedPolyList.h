// Keeps what it is given as a compact indexed mesh: points within 0.01 on every axis and planes
// within 0.01 are welded, and polygons refer to their plane by index.
#pragma once

#include "collision/abstractPolyList.h"

class OptimizedPolyList : public AbstractPolyList {
public:
    void render(); // debug drawing in random colours
    struct Poly {
        S32 plane = -1;
        SceneObject* object = nullptr;
        U32 material = 0;
        U32 vertexStart = 0;
        U32 vertexCount = 0;
        U32 surfaceKey = 0;
        U32 lightingStart = 0;
    };
    struct Edge {
        S32 type = 0; // 0 unclassified, 1 concave or flat, 2 convex
        U32 vertex[2] = {0, 0};
        S32 face[2] = {-1, -1};
    };
    struct TriangleLighting {
        U32 texture = 0;
        PlaneF sPlane;
        PlaneF tPlane;
    };
    struct FullPoly {
        PlaneF plane = PlaneF(0, 0, 0, 0);
        SceneObject* object = nullptr;
        U32 material = 0;
        U32 surfaceKey = 0;
        Vector<U32> indexes;
        Vector<Point3F> vertexes;
    };

    Vector<TriangleLighting> triangleLighting;
    Vector<Poly> polyList;
    Vector<Point3F> points;
    Vector<U32> indexList;
    Vector<PlaneF> planeList;
    Vector<Edge> edgeList;

    OptimizedPolyList();
    ~OptimizedPolyList() override;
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

    static bool isEqual(const Point3F& a, const Point3F& b);
    TriangleLighting* getTriangleLighting(U32 i);
    void copyPolyToList(OptimizedPolyList* target, U32 i) const;
    void copyPolyToList(OptimizedPolyList* target, const FullPoly& poly) const;
    FullPoly getFullPoly(U32 i) const;

    // Welds a plane already in the list's space.
    U32 weldPlane(const PlaneF& plane);
};
