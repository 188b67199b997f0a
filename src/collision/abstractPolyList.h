// The interface through which every piece of geometry hands its polygons to a consumer.
// Producers set the transform, scale and object, add points and planes, then describe each
// polygon: begin, one vertex per corner, one plane form, end.
#pragma once

#include "core/tVector.h"
#include "math/mBox.h"
#include "math/mMatrix.h"
#include "math/mPlane.h"
#include "math/mPlaneTransformer.h"

class SceneObject;

class AbstractPolyList {
public:
    SceneObject* currentObject = nullptr;
    MatrixF baseTransform{true};
    MatrixF objectTransform{true};
    MatrixF combinedTransform{true};
    Point3F scale{1.0f, 1.0f, 1.0f};
    PlaneTransformer planeTransformer;
    bool hasInterestNormal = false;
    Point3F interestNormal;

    AbstractPolyList() = default;
    virtual ~AbstractPolyList();
    AbstractPolyList(const AbstractPolyList&) = delete;
    AbstractPolyList& operator=(const AbstractPolyList&) = delete;

    virtual bool isEmpty() const = 0;
    virtual U32 addPoint(const Point3F& p) = 0;
    virtual U32 addPlane(const PlaneF& plane) = 0;
    virtual void begin(U32 material, U32 surfaceKey) = 0;
    virtual void plane(U32 a, U32 b, U32 c) = 0;
    virtual void plane(const PlaneF& plane) = 0;
    virtual void plane(U32 planeIndex) = 0;
    virtual void vertex(U32 pointIndex) = 0;
    virtual void end() = 0;
    virtual bool getMapping(MatrixF* mat, Box3F* box);
    virtual bool isInterestedInPlane(const PlaneF& plane);
    virtual bool isInterestedInPlane(U32 planeIndex);
    virtual const PlaneF& getIndexedPlane(U32 planeIndex) = 0;

    void setBaseTransform(const MatrixF& mat) { baseTransform = mat; }
    void setTransform(const MatrixF* mat, const Point3F& scale);
    void getTransform(MatrixF* mat, Point3F* scale) const;
    void setObject(SceneObject* object) { currentObject = object; }
    void setInterestNormal(const Point3F& normal) {
        interestNormal = normal;
        hasInterestNormal = true;
    }
    void clearInterestNormal() { hasInterestNormal = false; }
    void addBox(const Box3F& box);
    void doConstruct();

    // An object-space point in the list's space: scaled per axis, then through combinedTransform.
    Point3F toListSpace(const Point3F& p) const;
    // The plane through A, B, C: normal (A - B) x (C - B) normalised ((0, 0, 1) when it has no
    // length), passing through B.
    static PlaneF planeThrough(const Point3F& a, const Point3F& b, const Point3F& c);
    // An object-space plane in the list's space.
    PlaneF toListSpace(const PlaneF& plane) const {
        PlaneF out;
        planeTransformer.transform(plane, out);
        return out;
    }
    // Opens a polygon record of the current object whose corners start at vertexStart.
    template <class PolyT> PolyT& appendPoly(Vector<PolyT>& list, U32 material, U32 surfaceKey, U32 vertexStart) {
        PolyT poly;
        poly.object = currentObject;
        poly.material = material;
        poly.surfaceKey = surfaceKey;
        poly.vertexStart = vertexStart;
        list.push_back(poly);
        return list.last();
    }
};

// Keeps every polygon as given: the collector of the static lighting.
class ConcretePolyList : public AbstractPolyList {
public:
    // Debug drawing through the GL emulation.
    void render();
    struct Poly {
        PlaneF plane;
        SceneObject* object = nullptr;
        U32 material = 0;
        U32 vertexStart = 0;
        U32 vertexCount = 0;
        U32 surfaceKey = 0;
    };

    Vector<Poly> polyList;
    Vector<Point3F> pointList;
    Vector<U32> indexList;
    Vector<PlaneF> planeList;

    ConcretePolyList();
    ~ConcretePolyList() override;
    void clear();

    // Answers false whatever the list holds; callers that need a count read polyList.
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
