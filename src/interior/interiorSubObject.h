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

class Stream;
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
    // Drawing through the mirror comes with the placed instance; until then nothing is drawn.
    SceneRenderImage* getRenderImage(SceneState*, const Point3F&) override { return nullptr; }
    bool renderDetailDependant() const override { return true; }
    U32 getZone() const override { return mZone; }
    InteriorSubObject* clone(InteriorInstance* instance) const override;

    bool isInitialized() const { return mInitialized; }

    U32 mDetailLevel = 0;
    U32 mZone = 0;
    F32 mAlphaLevel = 1.0f;
    U32 mSurfaceCount = 0;
    U32 mSurfaceStart = 0;
    Point3F mCentroid = Point3F(0, 0, 0);
    bool mInitialized = false;
    MatrixF mReflectionMatrix;
};
