// Mission paths as script objects: a Path is a group whose Marker children are its waypoints.
// pathOnMissionLoadDone turns every Path of the mission into an entry of the server path
// manager; later marker changes resend the whole path. Markers also carry a knot type that
// scripts hand to path cameras.
//
// Marker update (after NetObject's): the transform, writeAffineTransform, in every update.
#pragma once

#include "scene/sceneObject.h"
#include "sim/simSet.h"

class Marker;

class Path : public SimGroup {
    typedef SimGroup Parent;

public:
    DECLARE_CLASS_RECORD(Path)
    static void initPersistFields();

    enum : U32 { NoPathIndex = 0xFFFFFFFF };

    void addObject(SimObject* object) override;
    void removeObject(SimObject* object) override;
    // Non-markers first, then markers by sequence number.
    void sortMarkers();
    void updatePath();
    U32 getPathIndex() const { return mPathIndex; }

private:
    U32 mPathIndex = NoPathIndex;
    bool mIsLooping = true;
};

class Marker : public SceneObject {
    typedef SceneObject Parent;

public:
    DECLARE_CLASS_RECORD(Marker)
    static void initPersistFields();

    enum SmoothingType { SmoothingTypeLinear = 0, SmoothingTypeSpline = 1 };
    enum KnotType { KnotTypeNormal = 0, KnotTypePositionOnly = 1, KnotTypeKink = 2 };

    Marker();

    void onGroupAdd() override;
    bool onAdd() override;
    void onRemove() override;
    void inspectPostApply() override;
    void onEditorEnable() override;
    void onEditorDisable() override;
    U32 packUpdate(NetConnection* conn, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* conn, BitStream* stream) override;
    // While it is in the scene (the editor puts it there): a green wedge of four line triangles.
    bool prepRenderImage(SceneState* state, U32 stateKey, U32 startZone, bool modifyBaseZoneState) override;
    void renderObject(SceneState* state, SceneRenderImage* image) override;

    S32 mSeqNum = 0;
    S32 mSmoothingType = SmoothingTypeSpline;
    S32 mKnotType = KnotTypeNormal;
    S32 mMSToNext = 1000;
};
