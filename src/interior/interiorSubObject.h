// Scene objects that belong to an interior's geometry, stored in the interior record as keyed
// records: a U32 key choosing the class, then that class's own data. The copy read with the
// record has no instance; each placed instance makes its own copies through clone.
//
//   key  class             record after the key
//   1    MirrorSubObject   U32 detail level, U32 zone, F32 alpha, U32 surface count,
//                          U32 surface start, 3 F32 centroid
#pragma once

#include "math/mMatrix.h"
#include "math/mPlane.h"
#include "scene/sceneObject.h"
#include "scene/sceneState.h"

class Stream;
class Interior;
class MaterialList;
class SceneState;
class SceneRenderImage;
class InteriorInstance;

class InteriorSubObject : public SceneObject {
    typedef SceneObject Parent;

public:
    enum SubObjectKey { MirrorSubObjectKey = 1 };

    InteriorSubObject() = default;
    ~InteriorSubObject() override;

    // Reads the key and the record; null (after "Bad key in subObject stream!" for an unknown
    // key) when either fails.
    static InteriorSubObject* readISO(Stream& stream);
    bool writeISO(Stream& stream) const;

    virtual U32 getSubObjectKey() const = 0;
    virtual bool _readISO(Stream& stream);
    virtual bool _writeISO(Stream& stream) const;
    virtual SceneRenderImage* getRenderImage(SceneState* state, const Point3F& osPoint) = 0;
    virtual bool renderDetailDependant() const = 0;
    virtual U32 getZone() const = 0;
    virtual void noteTransformChange() {}
    virtual InteriorSubObject* clone(InteriorInstance* instance) const = 0;

    InteriorInstance* getInstance() const { return mInstance; }

    // What a sub-object reads of the instance that owns it; the instance's code fills these in
    // when it starts. Without them (or without an instance) a clone draws nothing.
    struct InstanceAccess {
        SceneObject* (*object)(InteriorInstance* instance) = nullptr;
        Interior* (*detailLevel)(InteriorInstance* instance, U32 level) = nullptr;
        MaterialList* (*materials)(InteriorInstance* instance, U32 level) = nullptr;
        U32 (*lightMapHandle)(InteriorInstance* instance) = nullptr;
    };
    static InstanceAccess smInstanceAccess;
    // The instance as a scene object, its interior at a detail level and its materials; null
    // when not known.
    SceneObject* getInstanceObject() const;
    Interior* getInstanceInterior(U32 level) const;
    MaterialList* getInstanceMaterials(U32 level) const;
    U32 getInstanceLightMapHandle() const;
    // The sub-object's placement: the instance's object-to-world transform and scale.
    MatrixF getSOTransform() const;
    Point3F getSOScale() const;

protected:
    InteriorInstance* mInstance = nullptr;
};

class MirrorSubObject : public InteriorSubObject {
    typedef InteriorSubObject Parent;

public:
    DECLARE_CLASS_RECORD(MirrorSubObject)
    static void registerClass();

    MirrorSubObject() = default;
    ~MirrorSubObject() override = default;

    U32 getSubObjectKey() const override { return MirrorSubObjectKey; }
    bool _readISO(Stream& stream) override;
    bool _writeISO(Stream& stream) const override;
    // In front of the mirror plane: a transform portal into the scene state and a new image.
    SceneRenderImage* getRenderImage(SceneState* state, const Point3F& osPoint) override;
    bool renderDetailDependant() const override { return true; }
    U32 getZone() const override { return mZone; }
    InteriorSubObject* clone(InteriorInstance* instance) const override;
    void noteTransformChange() override;

    void renderObject(SceneState*, SceneRenderImage*) override {}
    void transformModelview(U32 portalIndex, const MatrixF& oldMV, MatrixF* newMV) override;
    void transformPosition(U32 portalIndex, Point3F& point) override;
    bool computeNewFrustum(U32 portalIndex, const F64* oldFrustum, F64 nearPlane, F64 farPlane,
                           const RectI& oldViewport, F64* newFrustum, RectI& newViewport, bool flippedMatrix) override;
    // Marks the mirror's pixels (stencil) and pushes their depth to the far plane.
    void openPortal(U32 portalIndex, SceneState* currState, SceneState* parentState) override;
    // Draws the mirror surfaces, base texture times light map, over the reflection.
    void closePortal(U32 portalIndex, SceneState* currState, SceneState* parentState) override;
    void getWSPortalPlane(U32 portalIndex, PlaneF* plane) override;

    // The reflection about the mirror plane in world space.
    void setupTransforms();
    bool isInitialized() const { return mInitialized; }
    // The plane of the first mirror surface (flipped as its reference says); false when the
    // record names no surface of its detail level.
    bool getMirrorPlane(PlaneF* plane) const;
    // The scene zone the mirror stands in: the instance's own zone for mZone 0 (and, with
    // rangeTest, for an instance without a zone range), else its zone range start + mZone - 1.
    U32 getSceneZone(bool rangeTest) const;
    // The mirror's surfaces within its detail level, or null when the record does not fit it.
    Interior* getMirrorInterior() const;

    U32 mDetailLevel = 0;
    U32 mZone = 0;
    F32 mAlphaLevel = 1.0f;
    U32 mSurfaceCount = 0;
    U32 mSurfaceStart = 0;
    Point3F mCentroid = Point3F(0, 0, 0);
    bool mInitialized = false;
    MatrixF mReflectionMatrix;
};

// The image a sub-object queues; the instance sets the detail level it was made for.
class SubObjectRenderImage : public SceneRenderImage {
public:
    U32 mDetailLevel = 0;
};
