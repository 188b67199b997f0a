// Rain or snow: a few thousand small textured quads that fall through a box travelling with the
// camera, drift with the sky's wind and may end in a short splash where they meet the world. The
// server holds the settings and forwards changes; each client's ghost owns, moves and draws the
// drops. Scripts change the amount at once (setPercentage) or over time (modifyStorm).
//
// PrecipitationData::packData, after SimDataBlock's (F32 and S32 are 32-bit little-endian):
//   flag sound [id - 3 in 10 bits]; dropTexture, splashTexture (strings of at most 255);
//   F32 dropSize, splashSize; S32 splashMS; flag useTrueBillboards
//
// Precipitation::packUpdate, after GameBase's:
//   flag DataMask [S32 numDrops; F32 minSpeed, maxSpeed, boxWidth, boxHeight, minMass, maxMass,
//                  maxTurbulence, turbulenceSpeed; flags useTurbulence, rotateWithCamVel,
//                  doCollision]
//   flag PercentageMask [F32 percentage]
//   flag StormMask with no other bits but these three [F32 end percentage; U32 total ms]
#pragma once

#include "game/fx/frameFill.h"
#include "game/gameBase.h"
#include "gfx/gTexManager.h"

#include <deque>

class AudioProfile;
class Box3F;

extern S32 TypePrecipitationDataPtr;

class PrecipitationData : public GameBaseData {
    typedef GameBaseData Parent;

public:
    DECLARE_CLASS_RECORD(PrecipitationData)
    static void initPersistFields();

    bool onAdd() override;
    void packData(BitStream* stream) override;
    void unpackData(BitStream* stream) override;

    // The largest drop and splash size, in world units either side of the point.
    static constexpr F32 MaxSize = 50.0f;

    SimObjectPtr<AudioProfile> soundProfile;
    const char* dropTexture = nullptr;
    const char* splashTexture = nullptr;
    F32 dropSize = 0.5f;
    F32 splashSize = 0.5f;
    S32 splashMS = 250;
    bool useTrueBillboards = true;
    U32 soundProfileId = 0;

private:
    // Sizes outside 0..MaxSize (or not numbers) come back inside, with a warning naming the key.
    void keepSizes();
};

struct Raindrop {
    F32 fallSpeed = 0;
    Point3F position{0, 0, 0};
    Point3F drawPosition{0, 0, 0};
    F32 swayPhase = 0;
    F32 mass = 1;
    U32 imageIndex = 0;
    bool visible = false;
    bool falling = true;
    Point3F cutoffPoint{0, 0, 0};
    Raindrop* nextSplash = nullptr;
    Raindrop* prevSplash = nullptr;
    U32 splashStartTime = 0;
    U32 splashFrame = 0;
};

class Precipitation : public GameBase {
    typedef GameBase Parent;

public:
    DECLARE_CLASS_RECORD(Precipitation)
    static void initPersistFields();
    // Registers both classes and the datablock's console type.
    static void registerClasses();

    enum PrecipitationMasks : U32 {
        DataMask = 0x20,
        PercentageMask = 0x40,
        StormMask = 0x80,
    };
    // The most drops one object holds, whatever the count, percentage and density ask.
    static constexpr U32 MaxDrops = 50000;
    // What a scene render's drops and splashes may draw, as a whole over every object: the screen
    // they cover is held to FillScreens viewports and their quads to MaxDrops, what one object
    // can hold; the rest are skipped, said once per object. A heavy shower with its splashes at
    // the camera's feet covers about eight viewports; the budget is the particles'.
    static constexpr F32 FillScreens = 32.0f;
    static FrameFill smFrameFill;

    Precipitation();
    ~Precipitation() override;

    bool onAdd() override;
    void onRemove() override;
    void inspectPostApply() override;
    bool onNewDataBlock(GameBaseData* dptr) override;
    void processTick(const Move* move) override;
    void interpolateTick(F32 delta) override;
    bool prepRenderImage(SceneState* state, U32 stateKey, U32 startZone, bool modifyBaseState) override;
    void renderObject(SceneState* state, SceneRenderImage* image) override;
    U32 packUpdate(NetConnection* conn, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* conn, BitStream* stream) override;

    void setPercentage(F32 pct);
    void modifyStorm(F32 pct, U32 ms);
    // The negated sky wind when the sky lets it drive precipitation, else zero.
    Point3F getWindVelocity() const;

    // Makes or drops drops to the target count; false (with an error naming the object) when
    // the heaps cannot hold the new ones, the list then as it was.
    bool fillDropList();
    void killDropList();
    void spawnDrop(Raindrop* drop);
    void spawnNewDrop(Raindrop* drop);
    void wrapDrop(Raindrop* drop, const Box3F& box);
    void findDropCutoff(Raindrop* drop);
    // The same for a wind already read: a tick reads it once for all its drops.
    void wrapDrop(Raindrop* drop, const Box3F& box, const Point3F& wind);
    void findDropCutoff(Raindrop* drop, const Point3F& wind);
    void createSplash(Raindrop* drop);
    void destroySplash(Raindrop* drop);
    void renderPrecip(SceneState* state);
    // One tick of every drop and splash for a camera at `eye` (its y axis the view) with that
    // field of view; processTick calls it once it has found the camera.
    void advanceDrops(const MatrixF& eye, F32 fovDegrees);
    // The drop pass for a camera moving at that velocity; renderPrecip calls it.
    void drawDrops(SceneState* state, const Point3F& cameraVelocity);
    void renderSplashes(SceneState* state);
    // The drop count the fields, the percentage and the density preference ask for.
    U32 targetDropCount() const;

    PrecipitationData* getDataBlock() const { return mDataBlock; }
    const std::deque<Raindrop>& getDrops() const { return mDrops; }
    std::deque<Raindrop>& drops() { return mDrops; }
    Raindrop* getSplashList() const { return mSplashList; }
    bool inSplashList(const Raindrop* drop) const;
    // Texture coordinates: 16 drop images of a 4 x 4 grid, 4 splash frames of a 2 x 2 grid.
    const Point2F* dropImageCoords(U32 image) const { return mDropImageCoords[image]; }
    const Point2F* splashFrameCoords(U32 frame) const { return mSplashFrameCoords[frame]; }

    F32 mMinSpeed = 1.5f;
    F32 mMaxSpeed = 2.0f;
    F32 mMinMass = 0.75f;
    F32 mMaxMass = 0.85f;
    F32 mMaxTurbulence = 0.1f;
    F32 mTurbulenceSpeed = 0.2f;
    bool mRotateWithCamVel = true;
    bool mUseTurbulence = false;
    S32 mNumDrops = 5000;
    F32 mBoxWidth = 200.0f;
    F32 mBoxHeight = 100.0f;
    bool mDoCollision = true;

    F32 mPercentage = 1.0f;
    bool mStormValid = false;
    U32 mStormStartTime = 0;
    U32 mStormTotalTime = 0;
    F32 mStormStartPct = 0;
    F32 mStormEndPct = 0;
    U32 mAudioHandle = 0;
    TextureHandle mDropTexture;
    TextureHandle mSplashTexture;

protected:
    // Box sizes of no extent go back to their defaults, with a warning.
    void correctBox();
    void loadTextures();
    // Set once loadTextures has loaded a ghost's textures from its datablock.
    bool mTexturesLoaded = false;
    // The storm fade at the start of a tick.
    void advanceStorm();
    // Says, once for the object's life, that a frame's fill was spent before its quads.
    void fillSpent();

    SimObjectPtr<PrecipitationData> mDataBlock;
    std::deque<Raindrop> mDrops;
    // The smallest drop count the heaps refused since the fields last changed; 0 for none.
    U32 mRefusedDrops = 0;
    Raindrop* mSplashList = nullptr;
    // Whether it has said that a frame's precipitation fill was spent before its drops.
    bool mFillWarned = false;
    Point2F mDropImageCoords[16][4];
    Point2F mSplashFrameCoords[4][4];
};
