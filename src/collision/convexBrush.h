// One convex solid of a brush map: bounding planes with texture generation, turned into corner
// points, ordered face loops and edges, with checks that report malformed brushes.
#pragma once

#include "collision/collision.h"
#include "collision/optimizedPolyList.h"
#include "core/color.h"
#include "core/stringTable.h"
#include "math/mQuat.h"

class ConvexBrush {
public:
    struct Point3D {
        F64 x = 0.0, y = 0.0, z = 0.0;
    };
    struct TexInfo {
        StringTableEntry texture = "";
        PlaneF texGens[2] = {PlaneF(1, 0, 0, 1), PlaneF(0, 0, 1, 1)};
        F32 texScale[2] = {1.0f, 1.0f};
        F32 texRotation = 0.0f;
        F32 texDiv[2] = {1.0f, 1.0f};
    };

    enum Status {
        Unprocessed = 0,
        Processed = 1,
        BadWindings = 2,
        TooFewPlanes = 3,
        BadFaces = 4,
        BadEdges = 6,
        Deleted = 7,
    };

    // A brush is a convex solid drawn by hand (a cylinder of 64 sides has 66 planes). Its corners
    // are searched among every triple of its planes, each checked against every plane: at 128
    // planes some 340,000 triples, a brief import; thousands of planes took seconds per brush.
    static constexpr U32 MaxPlanes = 128;

    // whichSide answers
    enum Side { Front = 0, Back = 1, On = 2, Split = 3, Unknown = 4 };

    void* owner = nullptr;
    Box3F bounds;
    Point3F centroid;
    MatrixF transform{true};
    Point3F scale{1.0f, 1.0f, 1.0f};
    QuatF rotation{Point3F(0, 0, 0)};
    MatrixF lightMapTransform{true};
    F32 geometryScale = 1.0f;
    S32 id = -1;
    U32 type = 0;
    U32 status = Unprocessed;
    StringTableEntry statusMessage = "";
    OptimizedPolyList faces;
    Vector<TexInfo> texInfos;

    ConvexBrush();
    ~ConvexBrush();
    ConvexBrush(const ConvexBrush&) = delete;
    ConvexBrush& operator=(const ConvexBrush&) = delete;

    bool addPlane(PlaneF plane);
    bool addFace(PlaneF plane, PlaneF* texGens, float* scale, U32 material);
    bool addFace(PlaneF plane, PlaneF* texGens, float* scale, char* texture);
    bool addFace(PlaneF plane, PlaneF* texGens, float* scale, char* texture, U32 material);
    bool processBrush();
    // Debug drawing; nothing in the game calls them.
    bool renderFace(U32 face, bool lightMapped);
    bool render(bool randomColours);
    bool renderEdges(const ColorF& colour);
    bool setScale(float s);
    bool castRay(const Point3F& start, const Point3F& end, RayInfo* info);
    bool getPolyList(AbstractPolyList* list);

    bool calcBounds();
    void calcCentroid();
    void setupTransform();
    bool generateEdgelist();
    void validateWindings();
    static void addIndex(Vector<U32>& list, U32 index);
    static bool intersectPlanes(const PlaneF& a, const PlaneF& b, const PlaneF& c, Point3D* out);
    U32 whichSide(const PlaneF& plane);
    U32 whichSide(const PlaneF& plane, U32 face);
    static U32 getPolySide(S32 side);
    bool isInsideBox(const PlaneF& p1, const PlaneF& p2, const PlaneF& p3, const PlaneF& p4);
    // Cuts the brush by a plane (in the brush's current units) into two processed brushes.
    bool splitBrush(const PlaneF& plane, ConvexBrush* front, ConvexBrush* back);
    void resetBrush();
    bool isPolyInside(OptimizedPolyList* list, U32 i);
    OptimizedPolyList* getIntersectingPolys(OptimizedPolyList* list);
    OptimizedPolyList* getNonIntersectingPolys(OptimizedPolyList* list);

private:
    bool fail(U32 code, const char* message);
    void selfClip();
    bool createWinding(const Vector<U32>& in, const Point3F& normal, Vector<U32>& out);
    void addEdge(U32 a, U32 b, U32 face);
    bool validateEdges();
    const PlaneF& facePlane(U32 face) const { return faces.planeList[faces.polyList[face].plane]; }
    OptimizedPolyList* copyPolys(OptimizedPolyList* list, bool inside);
};
