// Part instances: pieces of a shape instance (a subset of its mesh objects) that fly off as debris
// when a shape is broken, each with its own bounds and detail selection.
#pragma once

#include "math/mBox.h"
#include "math/mRandom.h"
#include "ts/tsShapeInstance.h"

#include <vector>

class TSPartInstance {
public:
    TSShapeInstance* sourceShape = nullptr;
    Box3F bounds;
    Point3F center;
    F32 radius = 0.0f;
    const F32* detailSizes = nullptr;
    std::vector<S32> polyCounts;
    S32 numDetails = 0;
    S32 currentDetail = -1;
    F32 currentIntraDetail = 1.0f;
    std::vector<TSShapeInstance::MeshObjectInstance*> meshObjects;
    std::vector<TSShapeInstance::DecalObjectInstance*> decalObjects;

    static MRandomR250 smRandom;

    explicit TSPartInstance(TSShapeInstance* source);
    TSPartInstance(TSShapeInstance* source, S32 objectIndex);
    void init(TSShapeInstance* source);
    void addObject(S32 objectIndex);
    // Cuts si's sub-shape into parts along its node tree: at each depth a node's objects shatter
    // into parts of their own with probShatter[depth], else join the current part unless a new one
    // starts with probBreak[depth]. Null tables shatter every object into a part of its own.
    static void breakShape(TSShapeInstance* si, S32 subShape, std::vector<TSPartInstance*>& parts,
                           const F32* probShatter, const F32* probBreak, S32 probDepth);
    void updateBounds();
    void setDetailData(const F32* sizes, S32 count);
    S32 selectCurrentDetail(bool ignoreScale = false);
    S32 selectCurrentDetail(F32 pixelSize);
    S32 selectCurrentDetail2(F32 distance);
    S32 selectCurrentDetail(const F32* sizes, S32 count, bool ignoreScale);
    S32 selectCurrentDetail(F32 pixelSize, const F32* sizes, S32 count);
    F32 getDetailSize(S32 dl) const;
    S32 getPolyCount(S32 dl);
    void computePolyCount();
    // Parts are not drawn in this system: the call reports so and draws nothing.
    void render(S32 dl, const Point3F* objectScale);

private:
    static void breakShape(TSShapeInstance* si, TSPartInstance* current, S32 node,
                           std::vector<TSPartInstance*>& parts, const F32* probShatter, const F32* probBreak,
                           S32 probDepth);
};
