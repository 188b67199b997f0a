// A decal projector: a placed, ghosted object that lays one decal on the terrain or an interior
// in front of it. The server casts a 100-unit ray along the projector's local +Z; every client
// adds the decal at the hit with the hit normal through the client decal manager, tagged with
// the projector's id so that a new projection or the projector's removal drops the old one.
//
// lkDecalProjector::packUpdate (after GameBase's), every update, no mask flag:
//    affine transform
//    flag  projection valid
//    [F32 x6  hit point x y z, hit normal x y z]
#pragma once

#include "game/gameBase.h"

class DecalData;

class lkDecalProjector : public GameBase {
    typedef GameBase Parent;

public:
    DECLARE_CLASS_RECORD(lkDecalProjector)
    static void initPersistFields();
    // The class and the script functions "_lkCreateDecal" and "_lkDropDecal".
    static void registerClasses();

    lkDecalProjector();

    bool onAdd() override;
    void onRemove() override;
    void inspectPostApply() override;
    U32 packUpdate(NetConnection* conn, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* conn, BitStream* stream) override;
    void setTransform(const MatrixF& mat) override;
    bool prepRenderImage(SceneState*, U32, U32, bool) override { return false; }
    void renderObject(SceneState*, SceneRenderImage*) override {}
    bool onNewDataBlock(GameBaseData* dptr) override;

    void lkResetProjection();

    DecalData* getDecalData() const { return mDecalData; }
    bool isProjectionValid() const { return mProjectionValid; }
    const Point3F& getProjectionPoint() const { return mProjectionPoint; }
    const Point3F& getProjectionNormal() const { return mProjectionNormal; }

private:
    SimObjectPtr<DecalData> mDecalData;
    bool mNeedsProjection = true;
    bool mProjectionValid = false;
    Point3F mProjectionPoint{0, 0, 0};
    Point3F mProjectionNormal{0, 0, 0};
};
