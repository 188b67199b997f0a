// Gathers the polygons inside a projector's box that face it, orders them nearest first so that
// no later polygon covers an earlier one (splitting cyclic overlaps), and cuts a convex outline
// into pieces lying on the nearest polygons it covers. Works in projection space: y points away
// from the projector from 0, x and z span the box across. Uses file-level scratch storage, so
// only one list works at a time.
#pragma once

#include "collision/clippedPolyList.h"

class DepthSortList : public ClippedPolyList {
public:
    struct PolyExtents {
        F32 xMin, xMax, yMin, yMax, zMin, zMax;
    };

    Vector<PolyExtents> extentsList;
    Vector<U32> sortList;
    Point3F extent;
    S32 base = -1;
    Poly* basePoly = nullptr;
    Point3F* baseNormal = nullptr;
    F32 baseDot = 0.0f;
    F32 baseYMax = 0.0f;
    S32 maxTouched = 0;
    PolyExtents* baseExtents = nullptr;

    static bool renderWithDepth;
    void render(); // debug drawing of the sorted polygons and the box
    static void wireCube(const Point3F& size, const Point3F& pos);

    DepthSortList();
    ~DepthSortList() override;
    void clear();
    void clearSort();
    void set(const MatrixF& mat, Point3F& extent);
    void end() override;
    bool getMapping(MatrixF* mat, Box3F* box) override;

    void sort();
    bool sortNext();
    void setBase(S32 position);
    PolyExtents getExtents(U32 index) const { return extentsList[index]; }
    void getOrderedPoly(U32 position, Poly** poly, PolyExtents** extents);
    void depthPartition(const Point3F* points, U32 count, Vector<Poly>& partition, Vector<Point3F>& partitionVerts);

    void setExtents(Poly& poly, PolyExtents& extents);
    void sortByYExtents();
    void handleOverlap(Poly* poly, Point3F& normal, F32 dot, S32& i, bool& swapped);
    bool overlap(Poly* a, Poly* b);
    bool splitPoly(const Poly& src, Point3F& normal, F32 k, Poly& front, Poly& back);
    void cookieCutter(Poly& cutter, Poly& cuttee, Vector<Poly>& scraps, Vector<Poly>& cookies,
                      Vector<Point3F>& cookieVerts);
};
