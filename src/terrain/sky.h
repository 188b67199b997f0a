// The sky: the backdrop of an outdoor scene and its distance fog. Scripts make one on the server
// (named Sky); its client copy draws a camera-centred sky box cut off at the fog line, three cloud
// layers and the fog bands, and hands fog and visible distance to the scene graph. Cloud storms,
// fog storms and a pulsing fog are started from scripts and run on the client while it draws.
//
// Update (bit stream); sections in this order, each a flag and its body when the flag is 1.
// F32/U32/S32 are 32-bit little-endian, U8 one byte, strings the stream's string form (<= 255).
//   1 InitMask                   string materialList; F32 x3 fogColor rgb; U32 fog volume count
//                                (0..3); U8 useSkyTextures; U8 renderBottomTexture; F32 x3
//                                SkySolidColor rgb; U8 windEffectPrecipitation; flag noRenderBans;
//                                per volume: F32 visibleDistance, minHeight, maxHeight, F32 x3
//                                colour rgb, U8 fog-storm flag; per layer (3): string cloudText,
//                                F32 cloudHeightPer, F32 speed; F32 x3 wind; S32 storm fog volume;
//                                flag storm under way [F32 start percentage, F32 time, U32 state,
//                                U32 elapsed ms, F32 end percentage]
//   2 StormCloudsOnMask          U8 clouds shown
//   3 StormFogOnMask, not init   U8 fog storm on
//   4 VisibilityMask             F32 visibleDistance (<= 2000), F32 fogDistance
//   5 StormCloudMask             S32 state, F32 time
//   6 StormFogMask, not init     F32 end percentage, F32 time, S32 storm fog volume
//   7 StormRealFogMask           S32 on, F32 max, F32 min, F32 speed
//   8 WindMask                   F32 x3 wind
#pragma once

#include "gfx/gTexManager.h"
#include "gfx/materialList.h"
#include "scene/sceneEnvironment.h"
#include "scene/sceneGraph.h"
#include "terrain/cloud.h"

class Sky : public SceneSky {
    typedef SceneSky Parent;

public:
    DECLARE_CLASS_RECORD(Sky)

    enum NetMaskBits : U32 {
        InitMask = 1u << 0,
        VisibilityMask = 1u << 1,
        StormCloudMask = 1u << 2,
        StormFogMask = 1u << 3,
        StormRealFogMask = 1u << 4,
        WindMask = 1u << 5,
        StormCloudsOnMask = 1u << 6,
        StormFogOnMask = 1u << 7,
    };
    enum { MaxFogVolumes = 3, CloudLayers = 3, MaxVisibleDistance = 2000 };

    typedef SceneGraph::FogVolume FogVolume;

    struct StormCloudData {
        SkyState state = isDone;
        F32 speed = 0.0f;
        F32 time = 0.0f;
        F32 fadeRate = 0.0f;
    };
    struct StormFogVolume {
        bool active = false;
        SkyState state = isDone;
        F32 speed = 0.0f;
        F32 endPercentage = 1.0f;
        F32 startPercentage = 0.0f;
    };
    struct StormFogData {
        SkyState state = isDone;
        U32 startTime = 0;
        F32 endPercentage = -1.0f;
        F32 time = 0.0f;
        S32 current = 0;
        U32 lastTime = 0;
        StormFogVolume volume[MaxFogVolumes];
    };

    Sky();
    ~Sky() override;

    static void initPersistFields();
    static void consoleInit();
    static void registerClass();

    bool processArguments(S32 argc, const char** argv) override;
    bool onAdd() override;
    void onRemove() override;
    void inspectPostApply() override;
    U32 packUpdate(NetConnection* connection, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* connection, BitStream* stream) override;
    bool prepRenderImage(SceneState* state, U32 stateKey, U32 startZone, bool modifyBaseZoneState) override;
    void renderObject(SceneState* state, SceneRenderImage* image) override;

    // ---- SceneSky ----
    F32 getVisibleDistance() const override { return visibleDistance; }
    TextureHandle getEnvironmentMap() override;

    void applySkyChanges() { inspectPostApply(); }
    void initSkyData();
    // Reads the material list and checks its size, loading no texture (what the server checks).
    bool readDml();
    // Reads the list and loads its textures (the client).
    bool loadDml();
    void setVisibility();
    void updateVisibility();
    void setWindVelocity(const Point3F& velocity);
    Point3F getWindVelocity() const { return windVelocity; }

    // ---- storms: these set fields and dirty bits only ----
    void stormCloudsOn(S32 show, F32 time);
    void stormFogOn(F32 percentage, F32 time);
    void stormRealFog(S32 on, F32 max, F32 min, F32 speed);
    void stormCloudsShow(bool show);
    void stormFogShow(bool show);

    // ---- client side of the storms ----
    void startStorm();
    void startStormFog();
    // Picks up a fog storm under way from an initial update, elapsed ms after the server sent it.
    void resumeStormFog(U32 elapsed);
    void updateFog();
    void updateRealFog();
    // The cloud storm's rates for the layers the material list gave, then its start.
    void startCloudStorm();
    // Sets up the pulse of every volume from the pulsing-fog values.
    void setupRealFog();

    // ---- drawing ----
    void render(SceneState* state);
    void calcPoints();
    void calcAlphas_Heights(F32 camZ, F32* banHeights, F32* alphaBan, F32 depthInFog);
    void renderSkyBox(F32 lowerBanHeight, F32 alphaBanUpper);
    void calcBans(F32* banHeights, Point3F banPoints[2][20], Point3F* cornerPoints);
    void renderBans(F32* alphaBan, F32* banHeights, Point3F banPoints[2][20], Point3F* cornerPoints);
    void setRenderPoints(Point3F* out, S32 side);
    void calcTexCoords(Point2F* out, Point3F* renderPoints, S32 side);
    // The band heights and alphas of a camera height (what render works out before drawing).
    void bandsFor(F32 camZ, F32* banHeights, F32* alphaBan, F32& depthInFog);

    U32 getNumFogVolumes() const { return mNumFogVolumes; }
    const FogVolume* getFogVolumes() const { return mFogVolumes; }

    // ---- state, in the order the object keeps it ----
    StormCloudData mStormCloudData;
    StormFogData mStormFogData;
    TextureHandle mSkyHandle[6];
    StringTableEntry cloudText[CloudLayers];
    F32 cloudHeightPer[CloudLayers] = {0, 0, 0};
    F32 cloudSpeed1 = 0.0001f, cloudSpeed2 = 0.0002f, cloudSpeed3 = 0.0003f;
    Cloud mCloudLayer[CloudLayers];
    F32 mRadius = 0.0f;
    Point3F mPoints[10];
    Point2F mTexCoord[4];
    StringTableEntry materialList = nullptr;
    Point3F mBoxCorners;
    Point3F mTopCentre;
    Point3F mDomePoint;
    ColorI mRealFogColor;
    ColorI mRealSkyColor;
    MaterialList mMaterialList;
    // Colour channels of 128 rather than 0.5: the drawing colour keeps the low byte of 255 x 128.
    ColorF fogColor{128.0f, 128.0f, 128.0f, 1.0f};
    bool useSkyTextures = true;
    bool renderBottomTexture = false;
    ColorF SkySolidColor{0.0f, 1.0f, 0.0f, 0.0f};
    F32 fogDistance = 250.0f;
    F32 visibleDistance = 250.0f;
    U32 mNumFogVolumes = 0;
    FogVolume mFogVolumes[MaxFogVolumes];
    F32 mMaxFogHeight = 0.0f;
    F32 mStormFogPercentage = 0.0f;
    S32 mStormFogVolume = -1;
    S32 mRealFogOn = 0;
    F32 mRealFogMax = 0.0f, mRealFogMin = 0.0f, mRealFogSpeed = 0.0f;
    bool noRenderBans = false;
    bool mLastForce16Bit = false;
    bool mLastForcePaletted = false;
    S32 mNumCloudLayers = 0;
    Point3F windVelocity{1.0f, 0.0f, 0.0f};
    F32 mLastDistanceMod = -1.0f;
    bool mStormCloudsOn = true;
    bool mStormFogOn = false;
    bool mFogPending = true;
    bool windEffectPrecipitation = false;
    Point2F mWindDir;

    static bool smCloudsOn;
    static bool smSkyOn;
    static S32 smNumCloudsOn;

private:
    // The object's name, or its id, for messages.
    const char* label() const;
    // The layers' heights, speeds and grids from the present wind and fields.
    void setupCloudLayers();
    // Half the sky-box edge, and the highest a fog band can reach.
    F32 boxHalf() const { return mPoints[1].x; }
    F32 domeHeight() const { return mDomePoint.z; }
};
