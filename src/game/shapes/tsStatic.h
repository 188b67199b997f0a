// Plain scenery from a shape file: no datablock, no ticks, no damage. It collides through hulls
// over the shape's collision details, answers rays from its line-of-sight details, and draws with
// detail levels, fog and the scene's static lighting. Every client always receives it.
//
// TSStatic::packUpdate, after NetObject's:
//    16 x F32   object-to-world matrix, row by row, little-endian
//     3 x F32   scale x, y, z
//    string     shape name (at most 255 characters)
//    flag bit 1 [lighting block, as StaticShape's]
#pragma once

#include "collision/convex.h"
#include "core/res/resManager.h"
#include "scene/sceneObject.h"
#include "ts/tsShape.h"

#include <vector>

class TSShapeInstance;
class TSStatic;

class TSStaticConvex : public Convex {
    typedef Convex Parent;
    friend class TSStatic;

public:
    // Convex type 5.
    TSStaticConvex() { type = StaticShapeConvexType; }
    const MatrixF& getTransform() const override;
    Box3F getBoundingBox() const override;
    Box3F getBoundingBox(const MatrixF& mat, const Point3F& scale) const override;
    Point3F support(const Point3F& v) const override;
    void getFeatures(const MatrixF& mat, const Point3F& n, ConvexFeature* cf) override;
    void getPolyList(AbstractPolyList* list) override;

    TSStatic* pStatic = nullptr;
    const MatrixF* nodeTransform = nullptr;
    U32 hullId = 0;
    Box3F box;

private:
    void findNodeTransform();
};

class TSStatic : public SceneObject {
    typedef SceneObject Parent;
    friend class TSStaticConvex;

public:
    DECLARE_CLASS_RECORD(TSStatic)
    static void initPersistFields();
    static void registerClasses();

    enum TSStaticMasks : U32 {
        LightingMask = 1u << 1,
    };

    TSStatic();
    ~TSStatic() override;

    bool onAdd() override;
    void onRemove() override;
    void inspectPostApply() override;
    U32 packUpdate(NetConnection* conn, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* conn, BitStream* stream) override;
    void setTransform(const MatrixF& mat) override;
    void buildConvex(const Box3F& box, Convex* convex) override;
    bool buildPolyList(AbstractPolyList* polyList, const Box3F& box, const SphereF& sphere) override;
    bool castRay(const Point3F& start, const Point3F& end, RayInfo* info) override;
    void renderObject(SceneState* state, SceneRenderImage* image) override;
    bool prepRenderImage(SceneState* state, U32 stateKey, U32 startZone, bool modifyBaseState) override;
    bool isShapeKind() const override { return true; }

    const char* getShapeName() const { return mShapeName; }
    TSShapeInstance* getShapeInstance() const { return mShapeInstance; }
    const std::vector<S32>& getCollisionDetails() const { return mCollisionDetails; }
    const std::vector<S32>& getLOSDetails() const { return mLOSDetails; }
    // Whether the view's haze and fog hide the object completely at its distance.
    bool isLostInFog(const SceneState* state) const;

protected:
    Convex* mConvexList = nullptr;
    const char* mShapeName;
    Resource<TSShape> mShape;
    TSShapeInstance* mShapeInstance = nullptr;
    std::vector<S32> mCollisionDetails;
    std::vector<S32> mLOSDetails;
};
