// Convex collision pieces: the registration ring, working lists and collision states of moving
// bodies, and the facing features that become contacts.
#pragma once

#include "collision/collision.h"
#include "core/tVector.h"
#include "math/mBox.h"
#include "math/mMatrix.h"

class AbstractPolyList;
class Convex;
class CollisionState;
class SceneObject;

// What the convex framework needs of the objects it meets. The collision layer sits below the
// scene, so the scene layer implements this and installs it at start-up; until then every object
// answers as if it stood nowhere (identity transform, empty boxes, collision disabled, no
// neighbours).
class CollisionObjectHooks {
public:
    virtual ~CollisionObjectHooks();
    virtual const MatrixF& getTransform(const SceneObject* object) = 0;
    virtual const Point3F& getScale(const SceneObject* object) = 0;
    virtual const Box3F& getWorldBox(const SceneObject* object) = 0;
    virtual const Box3F& getObjBox(const SceneObject* object) = 0;
    virtual bool isCollisionEnabled(const SceneObject* object) = 0;
    // The objects of object's container whose type matches typeMask and whose world box overlaps
    // box, in the container's order.
    virtual void findObjects(SceneObject* object, const Box3F& box, U32 typeMask, Vector<SceneObject*>& out) = 0;
    // The object's buildConvex: adds its pieces that overlap box to convex's working list.
    virtual void buildConvex(SceneObject* object, const Box3F& box, Convex* convex) = 0;
};

void setCollisionObjectHooks(CollisionObjectHooks* hooks); // null restores the stand-alone answers
CollisionObjectHooks& collisionObjectHooks();

enum ConvexType {
    BoxConvexType = 1,
    TerrainConvexType,
    InteriorConvexType,
    ShapeConvexType,
    StaticShapeConvexType,
    BrushInteriorConvexType,
};

struct CollisionWorkingList {
    struct Link {
        CollisionWorkingList* next;
        CollisionWorkingList* prev;
    };
    Link wLink;
    Link rLink;
    Convex* convex = nullptr;

    static CollisionWorkingList sFreeList;

    CollisionWorkingList();
    void wLinkAfter(CollisionWorkingList* head);
    void rLinkAfter(CollisionWorkingList* head);
    void unlink();
    static CollisionWorkingList* alloc();
    void free();
};

struct CollisionStateList {
    CollisionStateList* next;
    CollisionStateList* prev;
    CollisionState* state = nullptr;

    static CollisionStateList sFreeList;

    CollisionStateList();
    void linkAfter(CollisionStateList* head);
    void unlink();
    bool isEmpty() const { return next == this; }
    static CollisionStateList* alloc();
    void free();
};

class CollisionState {
public:
    CollisionStateList* listA = nullptr;
    CollisionStateList* listB = nullptr;
    Convex* a = nullptr;
    Convex* b = nullptr;
    F32 dist = 0.0f;
    Point3F v; // separating vector, from b towards a

    CollisionState() = default;
    virtual ~CollisionState();
    void render() {} // draws nothing
    CollisionState(const CollisionState&) = delete;
    CollisionState& operator=(const CollisionState&) = delete;
    virtual void swap() {}
    virtual void set(Convex* a, Convex* b, const MatrixF& a2w, const MatrixF& b2w);
    virtual F32 distance(const MatrixF& a2w, const MatrixF& b2w, F32 dontCareDist, const MatrixF* w2a,
                         const MatrixF* w2b);
};

class ConvexFeature {
public:
    struct Edge {
        S32 vertex[2];
    };
    struct Face {
        Point3F normal;
        S32 vertex[3];
    };

    Vector<Point3F> vertexList;
    Vector<Edge> edgeList;
    Vector<Face> faceList;
    U32 material = 0;
    SceneObject* object = nullptr;

    ConvexFeature();
    bool collide(ConvexFeature& cf, CollisionList* list, F32 tol);
    void testVertex(const Point3F& v, CollisionList* list, bool flip, F32 tol);
    void testEdge(ConvexFeature* cf, const Point3F& s, const Point3F& e, CollisionList* list, F32 tol);
    bool inVolume(const Point3F& p) const;
};

// Squared distance of segments s0-e0 and s1-e1 with their closest points; 1e10 (points unwritten)
// for nearly parallel segments and for closest points at a segment end.
F32 sqrDistanceEdges(const Point3F& s0, const Point3F& e0, const Point3F& s1, const Point3F& e1, Point3F* p0,
                     Point3F* p1);

class Convex {
public:
    void render() {} // walks nothing worth drawing: the state list draws nothing
    Convex* next;
    Convex* prev;
    // Stamped by the list refreshes; starts at a value none of them uses (they start at 0).
    U32 tag = 0xFFFFFFFF;
    CollisionStateList stateList;
    CollisionWorkingList workingList;
    CollisionWorkingList referenceList;
    SceneObject* object = nullptr;
    U32 type = 0;

    static U32 sTag;

    Convex();
    virtual ~Convex();
    Convex(const Convex&) = delete;
    Convex& operator=(const Convex&) = delete;

    virtual const MatrixF& getTransform() const;
    virtual const Point3F& getScale() const;
    virtual Box3F getBoundingBox() const;
    virtual Box3F getBoundingBox(const MatrixF& mat, const Point3F& scale) const;
    // An object-space box scaled per axis, then through mat.
    static Box3F scaledBox(Box3F box, const MatrixF& mat, const Point3F& scale) {
        box.min.convolve(scale);
        box.max.convolve(scale);
        mat.mul(box);
        return box;
    }
    virtual Point3F support(const Point3F& v) const;
    virtual void getFeatures(const MatrixF& mat, const Point3F& n, ConvexFeature* cf);
    virtual void getPolyList(AbstractPolyList* list);

    SceneObject* getObject() const { return object; }
    U32 getType() const { return type; }
    CollisionWorkingList& getWorkingList() { return workingList; }

    void registerObject(Convex* c);
    void addToWorkingList(Convex* c);
    // Both take convexes off this ring, out of every working list and collision state at once,
    // but free them only at the end of the main loop's pass (freeRetired): a script run mid-walk
    // (a trigger that mounts a shape, an impact that deletes one) may drop hulls that a walk
    // still holds, and the walk reads live memory. A walk that calls script walks a copy of the
    // list, as the lists themselves change at once.
    void collectGarbage();
    void nukeList();
    // Frees every retired convex. The main loop's pass calls it when nothing is walking any list,
    // and so does shutdown.
    static void freeRetired();
    static U32 retiredCount();
    // Takes this one convex off its ring and out of every list, freed at the end of the pass.
    void retire();

    void updateWorkingList(const Box3F& box, U32 typeMask);
    void updateStateList(const MatrixF& mat, const Point3F& scale, const Point3F* displacement);
    CollisionState* findClosestState(const MatrixF& mat, const Point3F& scale, F32 dontCareDist);
    bool getCollisionInfo(const MatrixF& mat, const Point3F& scale, CollisionList* list, F32 tol);
};

// Whether the convex's working list already holds hull hullId of owner: a HullConvex of the given type
// whose ownerOf field is owner.
template <class HullConvex, class Owner>
bool workingListHasHull(Convex* convex, U32 type, Owner* HullConvex::*ownerOf, const Owner* owner, U32 hullId) {
    CollisionWorkingList& wl = convex->getWorkingList();
    for (CollisionWorkingList* itr = wl.wLink.next; itr != &wl; itr = itr->wLink.next) {
        if (itr->convex->getType() != type)
            continue;
        const HullConvex* hull = static_cast<const HullConvex*>(itr->convex);
        if (hull->*ownerOf == owner && hull->hullId == hullId)
            return true;
    }
    return false;
}

// mat with scale applied to its axis columns, and the inverse of that.
MatrixF scaledTransform(const MatrixF& mat, const Point3F& scale);
MatrixF inverseScaledTransform(const MatrixF& mat, const Point3F& scale);
