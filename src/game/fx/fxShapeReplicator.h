// The shape replicator: a point in the mission around which copies of one shape (rocks, trees,
// props) are scattered on the surfaces below, each placed, turned and scaled by a generator seeded
// with Seed. Every copy is a static shape of its own that collides and is lit and drawn as one;
// copies are never sent: each client builds its own set from the replicator's fields, and the
// server builds the same set only with Interactions, so that its collision matches.
//
// Update, after NetObject's: flag (lighting bit, value 2) [receiveSunLight,
// useAdaptiveSelfIllumination, useCustomAmbientLighting, customAmbientSelfIllumination flags,
// customAmbientLighting 4 bytes, receiveLMLighting flag, light count 3 bits, ids 12 bits each];
// flag (replication bit, value 1) [affine transform, Seed, ShapeCount, ShapeRetries 32 bits,
// ShapeFile string <= 255, four radii 32 bits, FixShapeAspect flag, scale and rotation extents
// 12 x F32, OffsetZ signed 32 bits, five Allow flags, AllowedTerrainSlope signed 32 bits,
// AlignToTerrain flag, TerrainAlignment 3 x F32, HideReplications, Interactions,
// ShowPlacementArea flags, PlacementAreaHeight 32 bits, PlacementColour 4 bytes].
#pragma once

#include "core/color.h"
#include "game/fx/replicatorPlacement.h"
#include "game/shapes/tsStatic.h"
#include "math/mRandom.h"
#include "scene/sceneObject.h"
#include "sim/simObjectPtr.h"

#include <vector>

class TSShape;

class fxShapeReplicatedStatic : public TSStatic {
    typedef TSStatic Parent;

public:
    DECLARE_CLASS_RECORD(fxShapeReplicatedStatic)

    fxShapeReplicatedStatic() = default;
    ~fxShapeReplicatedStatic() override = default;

    // Sets the transform and the render transform together.
    void setTransform(const MatrixF& mat) override;
    void touchNetFlags(U32 mask, bool set) {
        if (set)
            mNetFlags |= mask;
        else
            mNetFlags &= ~mask;
    }
    TSShape* getShape() const;
};

class fxShapeReplicator : public SceneObject {
    typedef SceneObject Parent;

public:
    DECLARE_CLASS_RECORD(fxShapeReplicator)
    static void initPersistFields();
    // Both classes and the script function StartClientReplication.
    static void registerClasses();

    enum fxShapeReplicatorMasks : U32 { ReplicationMask = 1u << 0, LightingMask = 1u << 1 };

    // Copies one replicator may place, whatever ShapeCount says (it comes from missions and as a
    // raw 32-bit number from the wire): each is a registered scene object with its shape instance,
    // some 4 KiB with its bins and lists, and a replicator's share of MEM2 (64 MiB) is 4 MiB.
    static constexpr U32 ShapeBudgetBytes = 4u << 20;
    static constexpr U32 MaxShapeCount = ShapeBudgetBytes / 4096;

    fxShapeReplicator();
    ~fxShapeReplicator() override = default;

    bool onAdd() override;
    void onRemove() override;
    void inspectPostApply() override;
    void onEditorEnable() override;
    void onEditorDisable() override;
    U32 packUpdate(NetConnection* conn, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* conn, BitStream* stream) override;
    bool prepRenderImage(SceneState* state, U32 stateKey, U32 startZone, bool modifyBaseState) override;
    void renderObject(SceneState* state, SceneRenderImage* image) override;

    void CreateShapes();
    void DestroyShapes();
    void RenewShapes();
    void StartUp();

    U32 getItemCount() const { return mItemCount; }
    // Null once something else deleted that copy.
    fxShapeReplicatedStatic* getCopy(U32 i) const { return mReplicatedShapes[i]; }

    struct tagFieldData {
        bool mHideReplications = false;
        bool mShowPlacementArea = true;
        S32 mPlacementBandHeight = 25;
        ColorF mPlaceAreaColour{0.4f, 0, 0.8f, 1};
        StringTableEntry mShapeFile;
        S32 mSeed = 0;
        S32 mShapeCount = 10;
        S32 mShapeRetries = 100;
        S32 mInnerRadiusX = 0, mInnerRadiusY = 0, mOuterRadiusX = 100, mOuterRadiusY = 100;
        bool mAllowOnTerrain = true, mAllowOnInteriors = true, mAllowStatics = true, mAllowOnWater = false;
        bool mAllowWaterSurface = false;
        bool mAlignToTerrain = false;
        bool mInteractions = true;
        S32 mAllowedTerrainSlope = 90;
        Point3F mTerrainAlignment{1, 1, 1};
        bool mFixShapeAspect = false;
        Point3F mShapeScaleMin{1, 1, 1}, mShapeScaleMax{1, 1, 1};
        Point3F mShapeRotateMin{0, 0, 0}, mShapeRotateMax{0, 0, 0};
        S32 mOffsetZ = 0;
    };
    tagFieldData mFieldData;

    bool mReplicationStarted = false;
    bool mInScene = false;
    U32 mPlacementRingAngle = 0;

private:
    F32 randF(F32 a, F32 b) { return ReplicatorPlacement::randF(mPlacementRandom, a, b); }
    void releaseCopies();

    // The lock keeps editors away but does not stop a script's delete: the list reads null then.
    std::vector<SimObjectPtr<fxShapeReplicatedStatic>> mReplicatedShapes;
    U32 mItemCount = 0;
    MRandomLCG mPlacementRandom{0};
};
