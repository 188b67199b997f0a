// The foliage replicator: a point in the mission around which every client scatters textured
// billboards (grass, bushes) onto terrain, interiors, static shapes or water. A generator seeded
// with the object's Seed decides every position, size, mirror flag and phase, so each client
// builds the same layout. The billboards live only on clients, in plain memory, sorted into a
// quad tree over the horizontal plane that each frame walks against a view frustum shortened to
// the foliage's view distance; the visible ones are faded by distance and fog, sway and pulse
// from shared tables, and are drawn as camera-facing quads.
//
// Update, after NetObject's: flag (mask bit value 1) [affine transform, UseDebugInfo flag,
// DebugBoxHeight F32, Seed, FoliageCount, FoliageRetries S32, FoliageFile string <= 255, inner
// and outer radii 4 x S32, Min/Max Width/Height 4 x F32, FixAspectRatio, FixSizeToMax U8, OffsetZ
// F32, RandomFlip, UseCulling U8, CullResolution S32, ViewDistance, ViewClosest, FadeInRegion,
// FadeOutRegion, AlphaCutoff, GroundAlpha F32, SwayOn, SwaySync flags, SwayMagSide, SwayMagFront,
// MinSwayTime, MaxSwayTime F32, LightOn, LightSync flags, MinLuminance, MaxLuminance, LightTime F32,
// five Allow flags, AllowedTerrainSlope S32, HideFoliage, ShowPlacementArea flags,
// PlacementAreaHeight S32, PlacementColour 4 bytes]. 32-bit values are little-endian.
#pragma once

#include "core/color.h"
#include "game/fx/replicatorPlacement.h"
#include "gfx/gTexManager.h"
#include "math/mBox.h"
#include "math/mPlane.h"
#include "math/mRandom.h"
#include "scene/sceneObject.h"

#include <memory>
#include <vector>

struct fxFoliageItem {
    MatrixF transform{true};
    F32 width = 0, height = 0;
    Box3F bounds;
    bool flipped = false;
    F32 swayPhase = 0, swayRate = 0;
    F32 lightPhase = 0, lightRate = 0;
    U32 lastDrawnFrame = 0;
};

struct fxFoliageQuadrantNode {
    U32 level = 0;
    Box3F bounds;
    fxFoliageQuadrantNode* children[4] = {nullptr, nullptr, nullptr, nullptr};
    std::vector<fxFoliageItem*> leafItems;
};

// The billboards of a parent list whose bounds overlap a box (touching counts).
class fxFoliageCulledList {
public:
    fxFoliageCulledList() = default;
    fxFoliageCulledList(const Box3F& box, const fxFoliageCulledList* parent);
    void FindCandidates(const Box3F& box, const fxFoliageCulledList* parent);
    fxFoliageItem* GetElement(U32 index) const { return mItems[index]; }
    U32 GetListCount() const { return U32(mItems.size()); }
    std::vector<fxFoliageItem*> mItems;
};

class fxFoliageRenderList {
public:
    // The frustum of the state, its far face moved to `distance`; planes face inwards.
    void SetupClipPlanes(SceneState* state, F32 distance);
    bool IsQuadrantVisible(const Box3F& box, const MatrixF& xf) const;
    void CompileVisibleSet(const fxFoliageQuadrantNode* node, const MatrixF& xf, bool debug);
    void DrawQuadBox(const Box3F& box, const ColorF& colour) const;

    Point3F farCorners[4];
    Point3F cameraPosition{0, 0, 0};
    Box3F frustumBounds;
    PlaneF clipPlanes[5];
    std::vector<fxFoliageItem*> visibleItems;
    F32 boxHeightFactor = 1.0f;
};

class fxFoliageReplicator : public SceneObject {
    typedef SceneObject Parent;

public:
    DECLARE_CLASS_RECORD(fxFoliageReplicator)
    static void initPersistFields();
    // The class and the script function StartFoliageReplication.
    static void registerClass();

    enum fxFoliageMasks : U32 { FoliageReplicationMask = 1u << 0 };

    // Billboards one replicator may place, whatever FoliageCount says (it comes from missions and
    // as a raw 32-bit number from the wire): each costs its record, its list entry and its entry
    // in a quad-tree leaf, and a replicator's share of MEM2 (64 MiB) is 4 MiB: about 30,000.
    static constexpr U32 FoliageBudgetBytes = 4u << 20;
    static constexpr U32 MaxFoliageCount =
        FoliageBudgetBytes / U32(sizeof(fxFoliageItem) + sizeof(std::unique_ptr<fxFoliageItem>) + sizeof(void*));

    fxFoliageReplicator();
    ~fxFoliageReplicator() override;

    bool onAdd() override;
    void onRemove() override;
    void inspectPostApply() override;
    void onEditorEnable() override {}
    void onEditorDisable() override {}
    U32 packUpdate(NetConnection* conn, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* conn, BitStream* stream) override;
    bool prepRenderImage(SceneState* state, U32 stateKey, U32 startZone, bool modifyBaseState) override;
    void renderObject(SceneState* state, SceneRenderImage* image) override;

    void CreateFoliage();
    void DestroyFoliage();
    void StartUp();
    static void SyncFoliageReplicators();
    static Box3F FetchQuadrant(const Box3F& box, U32 quadrant);
    void ProcessQuadrant(fxFoliageQuadrantNode* parent, fxFoliageCulledList* list, U32 quadrant);
    void ProcessNodeChildren(fxFoliageQuadrantNode* node, fxFoliageCulledList* list);

    // The billboards and the quad tree as built.
    U32 getItemCount() const { return mItemCount; }
    fxFoliageItem* getItem(U32 i) const { return mItems[i].get(); }
    U32 getNodeCount() const { return U32(mQuadNodes.size()); }
    const fxFoliageQuadrantNode* getRoot() const { return mQuadNodes.empty() ? nullptr : mQuadNodes[0].get(); }
    // A billboard's alpha by its distance from the camera: 1 between ViewClosest and
    // ViewDistance, fading to 0 across the regions beyond; below 0 where it is not drawn at all.
    F32 distanceAlpha(F32 dist) const;
    // Draws the billboards of the frame as `renderObject` does, after its projection set-up.
    void renderBillboards(SceneState* state, F32 elapsed);

    struct tagFieldData {
        bool mUseDebugInfo = false;
        F32 mDebugBoxHeight = 1.0f;
        S32 mSeed = 0;
        StringTableEntry mFoliageFile;
        TextureHandle mFoliageTexture;
        S32 mFoliageCount = 10;
        S32 mFoliageRetries = 100;
        S32 mInnerRadiusX = 0, mInnerRadiusY = 0, mOuterRadiusX = 128, mOuterRadiusY = 128;
        F32 mMinWidth = 1, mMaxWidth = 3, mMinHeight = 1, mMaxHeight = 5;
        bool mFixAspectRatio = true;
        bool mFixSizeToMax = false;
        F32 mOffsetZ = 0;
        bool mRandomFlip = true;
        bool mUseCulling = true;
        S32 mCullResolution = 64;
        F32 mViewDistance = 50, mViewClosest = 1, mFadeInRegion = 10, mFadeOutRegion = 1;
        F32 mAlphaCutoff = 0.2f, mGroundAlpha = 1.0f;
        bool mSwayOn = false, mSwaySync = false;
        F32 mSwayMagnitudeSide = 0.1f, mSwayMagnitudeFront = 0.2f, mMinSwayTime = 3, mMaxSwayTime = 10;
        bool mLightOn = false, mLightSync = false;
        F32 mMinLuminance = 0.7f, mMaxLuminance = 1.0f, mLightTime = 5;
        bool mAllowOnTerrain = true, mAllowOnInteriors = true, mAllowStatics = true, mAllowOnWater = false;
        bool mAllowWaterSurface = false;
        S32 mAllowedTerrainSlope = 90;
        bool mHideFoliage = false;
        bool mShowPlacementArea = true;
        S32 mPlacementBandHeight = 25;
        ColorF mPlaceAreaColour{0.4f, 0, 0.8f, 1};
    };
    tagFieldData mFieldData;

    bool mReplicationStarted = false;
    bool mInScene = false;
    U32 mItemCount = 0;
    U32 mTreeDepth = 0;
    U32 mNodeCapacity = 0;
    U32 mNodeCounter = 0;
    U32 mLeafEntryCount = 0;
    U32 mFrameCounter = 0;
    U32 mLastRenderTimeMs = 0;
    U32 mPlacementRingAngle = 0;
    F32 mFadeInSlope = 0.1f, mFadeOutSlope = 1.0f;
    F32 mSharedSwayPhase = 0, mSharedSwayRate = 0, mSharedLightPhase = 0, mSharedLightRate = 0;
    fxFoliageRenderList mRenderList;

    static F32 mCosTable[720];
    static F32 mSinTable[720];
    static bool mTrigTableInitialised;
    // A phase reduced into 0..720 (non-numbers become 0) and the table index it reads.
    static F32 wrapPhase(F32 phase);
    static U32 tableIndex(F32 phase);

private:
    F32 randF(F32 a, F32 b) { return ReplicatorPlacement::randF(mPlacementRandom, a, b); }
    bool placeOne(Box3F& objectBounds, U32& buildAttemptsLeft);
    void loadTexture();

    std::vector<std::unique_ptr<fxFoliageItem>> mItems;
    std::vector<std::unique_ptr<fxFoliageQuadrantNode>> mQuadNodes;
    MRandomLCG mPlacementRandom{0};
    U32 mCreateStartMs = 0;
};
