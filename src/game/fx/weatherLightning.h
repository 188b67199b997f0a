// Distant sky lightning: each strike is one straight textured bolt from the top of the object's
// box to the ground, with a flash square at its top and a soft glow around it, a strike sound at
// the ground and thunder that sounds later from the point of the bolt nearest the listener. The
// server schedules strikes and sends one WeatherLightningStrikeEvent per strike to every client.
//
// WeatherLightningData::packData, after SimDataBlock's:
//   6 strike, 4 flash and 2 fuzzy texture names, stream strings of at most 255 characters
//   flag strike sound [id - 3 in 10 bits]; 4 x { flag thunder sound [id - 3 in 10 bits] }
//
// WeatherLightning::packUpdate, after GameBase's (F32 is 32-bit little-endian):
//   flag (InitialMask or the editor bit) [F32 position x, y, z; F32 scale x, y, z]
//
// WeatherLightningStrikeEvent, server to client:
//   flag object known [ghost index 13 bits; fraction x, y as 10-bit fractions]
#pragma once

#include "game/fx/lightningStorm.h"
#include "gfx/gTexManager.h"
#include "math/mRandom.h"

#include <memory>
#include <vector>

class AudioProfile;

// One bolt on a client; the owner ages and removes it.
class WeatherLightningBolt {
public:
    Point3F startPoint{0, 0, 0};
    Point3F endPoint{0, 0, 0};
    F32 age = 0;
    F32 deathAge = 1.0f;
    F32 flashTime = 0.35f;
    // Held by the bolt, so a datablock deleted under it leaves nothing dangling.
    TextureHandle strikeTexture;
    TextureHandle flashTexture;
    TextureHandle fuzzyTexture;

    // The bolt's and the flash's alpha, and the glow's, at an age (flash time t).
    static F32 strikeAlpha(F32 age, F32 t);
    static F32 glowAlpha(F32 age, F32 t);
    // Bolt quad, glow quad (while the glow shows) and flash square, facing the camera.
    void render(const Point3F& camera);
};

class WeatherLightningData : public GameBaseData {
    typedef GameBaseData Parent;

public:
    DECLARE_CLASS_RECORD(WeatherLightningData)
    static void initPersistFields();

    enum { NumStrikes = 6, NumFlashes = 4, NumFuzzies = 2, NumThunders = 4 };

    WeatherLightningData();
    bool onAdd() override;
    bool preload(bool server, char* errorBuffer) override;
    void packData(BitStream* stream) override;
    void unpackData(BitStream* stream) override;

    const char* strikeTextureNames[NumStrikes];
    const char* flashTextureNames[NumFlashes];
    const char* fuzzyTextureNames[NumFuzzies];
    SimObjectPtr<AudioProfile> strikeSound;
    SimObjectPtr<AudioProfile> thunderSounds[NumThunders];

    TextureHandle strikeTextures[NumStrikes];
    TextureHandle flashTextures[NumFlashes];
    TextureHandle fuzzyTextures[NumFuzzies];
    U32 strikeTextureCount = 0, flashTextureCount = 0, fuzzyTextureCount = 0;
    S32 strikeSoundId = -1;
    S32 thunderSoundId[NumThunders];
    U32 thunderCount = 0;
};

class WeatherLightningStrikeEvent;

class WeatherLightning : public LightningStorm {
    typedef LightningStorm Parent;

public:
    DECLARE_CLASS_RECORD(WeatherLightning)
    static void initPersistFields();
    // Registers the datablock, the object and the strike event.
    static void registerClasses();

    enum WeatherLightningMasks : U32 {
        InitialMask = 1u << 1,
    };

    // One queued thunder.
    struct SoundEvent {
        S32 soundIndex = -1;
        MatrixF transform{true};
        // Seconds left before it plays.
        F32 countdown = 0;
    };

    WeatherLightning();
    ~WeatherLightning() override;

    void onRemove() override;
    bool onNewDataBlock(GameBaseData* dptr) override;
    void advanceTime(F32 dt) override;
    void renderObject(SceneState* state, SceneRenderImage* image) override;
    U32 packUpdate(NetConnection* conn, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* conn, BitStream* stream) override;

    // Server: posts a strike at a random point to every client.
    void strikeRandomPoint() override;
    // Client: builds a bolt and its thunder from a received event.
    void processEvent(WeatherLightningStrikeEvent* event);

    // Random choices from the datablock's lists (sound: -1 when that thunder slot is empty).
    TextureHandle getRandomStrike();
    TextureHandle getRandomFlash();
    TextureHandle getRandomFuzzy();
    S32 getRandomSound();

    WeatherLightningData* getDataBlock() const { return mDataBlock; }
    const std::vector<std::unique_ptr<WeatherLightningBolt>>& getBolts() const { return activeBolts; }
    const std::vector<SoundEvent>& getSoundEvents() const { return soundEvents; }

    // A client shows at most this many bolts at once, of all its sky storms together: a storm
    // striking on every tick keeps thirty or more alive, each a screen of flash drawn every frame,
    // and more the longer boltDeathAge is. A strike event that finds them all taken is not shown
    // (said once a storm).
    static constexpr U32 MaxLiveBolts = 8;
    static U32 getLiveBolts() { return sLiveBolts; }

    F32 boltDeathAge = 1.0f;

    // This class's own generator: strike points and the random choices.
    static MRandomLCG lkRandomGen;

protected:
    NetEvent* makeStrikeEvent(F32 fx, F32 fy, SceneObject* target) override;
    U32 randomIndex(U32 count);

    SimObjectPtr<WeatherLightningData> mDataBlock;
    // Drops every bolt of this storm from the shared count.
    void clearBolts();

    std::vector<std::unique_ptr<WeatherLightningBolt>> activeBolts;
    std::vector<SoundEvent> soundEvents;
    // Whether this storm has said that a bolt of its was not shown.
    bool mBoltRefusedSaid = false;
    static U32 sLiveBolts;
};

class WeatherLightningStrikeEvent : public LightningStormEvent {
    typedef LightningStormEvent Parent;

public:
    DECLARE_CLASS_RECORD(WeatherLightningStrikeEvent)

    void pack(NetConnection* connection, BitStream* stream) override;
    void unpack(NetConnection* connection, BitStream* stream) override;
    void process(NetConnection* connection) override;

    SimObjectPtr<WeatherLightning> mLightning;
};
