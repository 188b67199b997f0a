// A space-partitioning tree of shadow volumes for one vector light, used while static light maps
// are computed: occluder polygons are inserted one after another; every part that lands in lit
// space attaches its polygon's volume to the tree, every part inside a volume is in shadow.
// Afterwards the tree tells whether a polygon lies partly in shadow and how much of it is lit.
#pragma once

#include "core/dataChunker.h"
#include "core/tVector.h"
#include "math/mPlane.h"

struct LightInfo;

class ShadowVolumeBSP {
public:
    enum { MaxPolyPoints = 32 };
    enum Side { Front = 0, Back = 1, On = 2, Split = 3 };

    struct SurfaceInfo {
        U32 surfaceIndex = 0;
        U32 planeIndex = 0;
        Vector<U32> shadowedBy;
        struct SVNode* shadowVolume = nullptr;
    };

    struct SVNode {
        SVNode* front;
        SVNode* back;
        U32 planeIndex;
        U32 shadowVolume;
        SurfaceInfo* surfaceInfo;
    };

    struct SVPoly {
        U32 numPoints;
        Point3F points[MaxPolyPoints];
        PlaneF plane;
        SVNode* target;
        U32 shadowVolume;
        SVPoly* next;
        SurfaceInfo* surfaceInfo;

        // Appends a point; a piece that is full keeps its points (dropping a corner of a convex
        // polygon leaves a convex polygon inside it), so repeated splits never overrun it.
        void addPoint(const Point3F& p) {
            if (numPoints < MaxPolyPoints)
                points[numPoints++] = p;
        }
    };

    ShadowVolumeBSP();
    ~ShadowVolumeBSP();
    ShadowVolumeBSP(const ShadowVolumeBSP&) = delete;
    ShadowVolumeBSP& operator=(const ShadowVolumeBSP&) = delete;

    SVNode* createNode();
    void recycleNode(SVNode* node);
    SVPoly* createPoly();
    void recyclePoly(SVPoly* poly);
    SVPoly* copyPoly(SVPoly* poly);

    U32 insertPlane(const PlaneF& plane);
    const PlaneF& getPlane(U32 index) const { return mPlanes[index]; }
    SVNode* getShadowVolume(U32 index) const { return mShadowVolumes[index]; }

    void buildPolyVolume(SVPoly* poly, LightInfo* light);
    void insertPoly(SVPoly* poly) { insertPoly(&mRoot, poly); }
    void insertPoly(SVNode** ref, SVPoly* poly);
    void insertPolyFront(SVNode** ref, SVPoly* poly);
    void insertPolyBack(SVNode** ref, SVPoly* poly);
    void insertShadowVolume(SVNode** ref, U32 volume);

    Side whichSide(SVPoly* poly, const PlaneF& plane) const;
    void splitPoly(SVPoly* poly, const PlaneF& plane, SVPoly** front, SVPoly** back);

    // Nothing is in shadow in an empty tree: the null-node forms answer false.
    bool testPoint(SVNode* node, const Point3F& p);
    bool testPoint(const Point3F& p) { return testPoint(mRoot, p); }
    bool testPoly(SVPoly* poly) { return testPoly(mRoot, poly); }
    bool testPoly(SVNode* node, SVPoly* poly);
    void clipPoly(SVNode* node, SVPoly** out, SVPoly* poly);
    void clipToSelf(SVNode* node, SVPoly** out, SVPoly* poly);

    F32 getPolySurfaceArea(SVPoly* poly) const;
    F32 getClippedSurfaceArea(SVPoly* poly) { return getClippedSurfaceArea(mRoot, poly); }
    F32 getClippedSurfaceArea(SVNode* node, SVPoly* poly);
    F32 getLitSurfaceArea(SVPoly* poly, SurfaceInfo* surface);

    void addUniqueVolume(SurfaceInfo* surface, U32 volume);
    void addToPolyList(SVPoly** list, SVPoly* poly) const;
    void movePolyList(SVPoly** list, SVPoly* chain) const;
    void removeLastInterior();

    SVNode* getRoot() const { return mRoot; }
    Vector<SurfaceInfo*> mSurfaces;

private:
    void setFirstInterior(SVPoly* poly);

    Chunker<SVNode> mNodeChunker;
    Chunker<SVPoly> mPolyChunker;
    SVNode* mRoot = nullptr;
    Vector<SVNode*> mShadowVolumes;
    Vector<PlaneF> mPlanes;
    SVNode* mFreeNodes = nullptr;
    SVPoly* mFreePolys = nullptr;
    Vector<SVNode*> mGraftNodes;
    SVNode* mFirstInterior = nullptr;
};
