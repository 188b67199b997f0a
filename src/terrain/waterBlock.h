// A body of liquid: an axis-aligned box whose top face is the surface of water, lava or
// quicksand. It fits a fluid to the terrain under it, builds two depth textures from the
// terrain, replicates its whole state in every update, draws its surface as a translucent
// render image, and tells game objects whether a point is submerged and in what.
#pragma once

#include <vector>

#include "gfx/gTexManager.h"
#include "scene/sceneObject.h"
#include "sim/simObjectPtr.h"
#include "terrain/fluid.h"
#include "terrain/terrData.h"

class AudioEnvironment;
class GBitmap;
struct EnumTable;

class WaterBlock : public SceneObject {
    typedef SceneObject Parent;

public:
    DECLARE_CLASS_RECORD(WaterBlock)

    enum LiquidType {
        eWater = 0,
        eOceanWater,
        eRiverWater,
        eStagnantWater,
        eLava,
        eHotLava,
        eCrustyLava,
        eQuicksand,
        NumLiquidTypes
    };
    enum { UpdateMask = 1u << 1 };

    WaterBlock();
    ~WaterBlock() override;
    static void registerClass();
    static void initPersistFields();

    bool onAdd() override;
    void onRemove() override;
    void inspectPostApply() override;
    U32 packUpdate(NetConnection* connection, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* connection, BitStream* stream) override;
    void setTransform(const MatrixF& mat) override;
    void setScale(const Point3F& scale) override;
    bool castRay(const Point3F& start, const Point3F& end, RayInfo* info) override;
    void renderObject(SceneState* state, SceneRenderImage* image) override;
    bool prepRenderImage(SceneState* state, U32 stateKey, U32 startZone, bool modifyBaseZoneState) override;
    bool onSceneAdd(SceneGraph* graph) override;

    U32 getLiquidType() const { return mLiquidType; }
    F32 getDensity() const { return mDensity; }
    F32 getViscosity() const { return mViscosity; }
    F32 getSurfaceHeight() const { return mSurfaceHeight; }
    AudioEnvironment* getAudioEnvironment() const { return mAudioEnvironment; }
    static TextureHandle getSubmergeTexture(U32 i) { return i < 2 ? mSubmergeTexture[i] : TextureHandle(); }

    static bool isWater(U32 type) { return type <= 3; }
    static bool isLava(U32 type) { return type >= 4 && type <= 6; }
    static bool isQuicksand(U32 type) { return type == 7; }

    bool isPointSubmerged(const Point3F& p, bool worldSpace = true) const;
    bool isPointSubmergedSimple(const Point3F& p, bool worldSpace = true) const;

    static void SnagTerrain(SceneObject* obj, void* key);
    void UpdateFluidRegion();
    void CalculateDepthMaps();
    void GenerateDepthTextures(GBitmap* bitmap, TextureHandle& handle, bool shore);
    // The alpha of a depth texture's texel over terrain `depth` below the surface.
    static U8 depthAlpha(F32 depth, bool shore, F32 minAlpha, F32 maxAlpha, F32 shoreDepth, F32 gradient);
    void toggleWireFrame();

    const fluid& getFluid() const { return mFluid; }
    TerrainBlock* getTerrain() const { return mTerrain; }
    U32 getTerrainHalfWidth() const { return mTerrainHalfWidth; }
    GBitmap* getDepthBitmap() const { return mDepthBitmap; }
    GBitmap* getShoreDepthBitmap() const { return mShoreDepthBitmap; }

    // Set while drawing when the camera is under a water block; the game's full-screen filter
    // reads and resets both every frame.
    static bool mCameraSubmerged;
    static U32 mSubmergedType;

    // Persistent fields.
    bool mUseDepthMask = true;
    StringTableEntry mSurfaceName = nullptr;
    StringTableEntry mShoreName = nullptr;
    StringTableEntry mEnvMapOverName = nullptr;
    StringTableEntry mEnvMapUnderName = nullptr;
    StringTableEntry mSubmergeName[2] = {nullptr, nullptr};
    StringTableEntry mSpecMaskName = nullptr;
    S32 mLiquidType = eOceanWater;
    F32 mDensity = 1;
    F32 mViscosity = 15;
    F32 mWaveMagnitude = 1;
    F32 mSurfaceOpacity = 0.75f;
    F32 mEnvMapIntensity = 0.4f;
    F32 mTessSurface = 50;
    F32 mTessShore = 60;
    F32 mSurfaceParallax = 0.5f;
    F32 mFlowAngle = 0;
    F32 mFlowRate = 0;
    F32 mDistortGridScale = 0.1f;
    F32 mDistortMag = 0.05f;
    F32 mDistortTime = 0.5f;
    F32 mShoreDepth = 20;
    F32 mDepthGradient = 1;
    F32 mMinAlpha = 0.03f;
    F32 mMaxAlpha = 1;
    bool mTile = true;
    AudioEnvironment* mAudioEnvironment = nullptr;
    bool mRemoveWetEdges = false;
    ColorF mSpecularColor{1, 1, 1, 1};
    F32 mSpecularPower = 6;

private:
    void findTerrain();
    void loadTextures();

    fluid mFluid;
    TextureHandle mSurfaceHandle;
    TextureHandle mSpecMaskHandle;
    TextureHandle mEnvOverHandle;
    TextureHandle mEnvUnderHandle;
    TextureHandle mShoreHandle;
    PlaneF mClipPlanes[6];
    // Cleared when the terrain goes; its heights are then no longer read.
    SimObjectPtr<TerrainBlock> mTerrain;
    F32 mSurfaceHeight = 0;
    bool mEditorApplied = false;
    GBitmap* mDepthBitmap = nullptr;
    GBitmap* mShoreDepthBitmap = nullptr;
    TextureHandle mDepthHandle;
    TextureHandle mShoreDepthHandle;
    U32 mTerrainHalfWidth = 1024;
    U32 mTerrainSquareSize = 8;
    bool mRegionPlaced = false;
    TextureHandle mSubmergeHandles[2];

    // Puts this block last among those that named submerge textures (or takes it out) and sets
    // the class-wide pair from the latest standing block that names each.
    void claimSubmergeTextures(bool claim);

    static TextureHandle mSubmergeTexture[2];
    // Standing client blocks that named submerge textures, the latest last.
    static std::vector<WaterBlock*> sSubmergeSetters;
};

extern EnumTable gLiquidTypeTable;
