// A thunderstorm over a box of the mission. The server decides when and where lightning strikes
// (and whether it hits an object under it) and sends one LightningStrikeEvent per strike to every
// client, which draws three branching bolts and plays the strike sound and, later, thunder.
//
// LightningData::packData, after SimDataBlock's:
//   8 x { flag thunder sound [id - 3 in 10 bits] }
//   8 x strikeTextures name, stream string of at most 255 characters
//   flag strike sound [id - 3 in 10 bits]
//
// Lightning::packUpdate, after GameBase's (F32 is 32-bit little-endian):
//   flag (InitialMask or the editor bit) [F32 position x, y, z; F32 scale x, y, z;
//        F32 strikeWidth, chanceToHitTarget, strikeRadius, boltStartRadius;
//        F32 color r, g, b, a; F32 fadeColor r, g, b; U8 useFog; S32 strikesPerMinute]
//
// LightningStrikeEvent, server to client, guaranteed and in order:
//   flag lightning known [ghost index 13 bits; fraction x, y as 10-bit fractions (f * 1023
//        truncated, read as value / 1023); flag target known [ghost index 13 bits]]
#pragma once

#include "core/color.h"
#include "game/fx/lightningStorm.h"
#include "gfx/gTexManager.h"
#include "math/mRandom.h"

#include <list>
#include <vector>

class AudioProfile;

// One bolt of a strike: a coarse random path from start to end, a fine path per coarse segment
// that is generated anew every frame while the bolt is shown, and thinner split branches.
class LightningBolt {
public:
    struct Node {
        Point3F point;
        Point3F direction;
    };

    struct NodeManager {
        Node nodes[10] = {};
        Point3F startPoint{0, 0, 0};
        Point3F endPoint{0, 0, 0};
        U32 nodeCount = 0;
        F32 maxAngle = 0;
        // Fills the first nodeCount nodes: a path turning at most maxAngle degrees from the line
        // toward the end at every node, ending exactly at the end point. nodeCount is held to 2..10.
        void generateNodes();
    };

    NodeManager majorNodes;
    std::vector<NodeManager> minorNodes;
    std::vector<LightningBolt> splits;
    F32 lifetime = 1.0f;
    F32 elapsed = 0.0f;
    F32 fadeTime = 0.0f;
    bool fading = false;
    F32 fadeAmount = 0.0f;
    bool visible = false;
    F32 startDelay = 0.0f;
    F32 width = 0.1f;
    Point3F startPoint{0, 0, 0};
    Point3F endPoint{0, 0, 0};
    U32 majorNodeCount = 0;
    F32 majorAngle = 0;
    U32 minorNodeCount = 0;
    F32 minorAngle = 0;

    void generate();
    void generateMinorNodes();
    void startSplits();
    void createSplit(const Point3F& start, const Point3F& end, U32 depth, F32 w);
    void update(F32 dt);
    // Draws the bolt and its splits with the current colour and texture.
    void render(const Point3F& camera);
    void renderSegment(const NodeManager& path, const Point3F& camera, bool drawLastNode);
    // The current terrain's height under the point; 0 without terrain or height there.
    static F32 findHeight(const Point3F& point, SceneGraph* graph);
};

class LightningData : public GameBaseData {
    typedef GameBaseData Parent;

public:
    DECLARE_CLASS_RECORD(LightningData)
    static void initPersistFields();

    enum { MaxThunders = 8, MaxTextures = 8 };

    LightningData();
    bool onAdd() override;
    bool preload(bool server, char* errorBuffer) override;
    void packData(BitStream* stream) override;
    void unpackData(BitStream* stream) override;

    SimObjectPtr<AudioProfile> strikeSound;
    SimObjectPtr<AudioProfile> thunderSounds[MaxThunders];
    const char* strikeTextures[MaxTextures];
    S32 thunderSoundId[MaxThunders];
    S32 strikeSoundId = -1;
    TextureHandle strikeTextureHandle[MaxTextures];
    U32 thunderCount = 0;
};

class LightningStrikeEvent;

class Lightning : public LightningStorm {
    typedef LightningStorm Parent;

public:
    DECLARE_CLASS_RECORD(Lightning)
    static void initPersistFields();
    // Registers the datablock, the object and the strike event.
    static void registerClasses();

    enum LightningMasks : U32 {
        InitialMask = 1u << 1,
    };

    struct Strike {
        F32 xVal = 0, yVal = 0;
        F32 deathAge = 1.6f;
        F32 age = 0;
        LightningBolt bolts[3];
    };
    struct Thunder {
        F32 delay = 0;
    };

    Lightning();
    ~Lightning() override;

    void onRemove() override;
    bool onNewDataBlock(GameBaseData* dptr) override;
    void interpolateTick(F32 delta) override;
    void advanceTime(F32 dt) override;
    void renderObject(SceneState* state, SceneRenderImage* image) override;
    U32 packUpdate(NetConnection* conn, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* conn, BitStream* stream) override;

    // Server: one strike at a random point of the storm area, as the schedule makes them.
    void strikeRandomPoint() override;
    // Server: strike events without a target at a random point, drawn as strikeRandomPoint draws.
    void warningFlashes();
    // Server: looks the object up; striking an object has no effect.
    void strikeObject(const char* id);
    // Server: the datablock's applyDamage callback.
    void applyDamage(const Point3F& position, const Point3F& normal, SceneObject* object);
    // Client: builds a strike from a received event.
    void processEvent(LightningStrikeEvent* event);
    // Client: thunder for a new strike, at once or after the sound's travel time.
    void scheduleThunder(const Strike& strike);

    LightningData* getDataBlock() const { return mDataBlock; }
    const std::list<Strike>& getStrikes() const { return strikes; }

    // A client draws at most this many strikes at once, of all its storms together: each costs
    // three bolts and their branches every frame, and a storm striking on every tick would keep
    // some fifty alive. A strike event that finds them all taken is not shown (said once a storm).
    static constexpr U32 MaxLiveStrikes = 8;
    static U32 getLiveStrikes() { return sLiveStrikes; }
    const std::list<Thunder>& getThunders() const { return thunders; }

    F32 strikeWidth = 2.5f;
    F32 strikeRadius = 20.0f;
    ColorF color{1, 1, 1, 1};
    ColorF fadeColor{0.1f, 0.1f, 1.0f, 1.0f};
    F32 chanceToHitTarget = 0.5f;
    F32 boltStartRadius = 20.0f;
    bool useFog = true;

    // Chooses thunder sounds (and nothing else).
    static MRandomLCG lkLightningRand;

protected:
    NetEvent* makeStrikeEvent(F32 fx, F32 fy, SceneObject* target) override;
    void playThunder();

    // Drops every strike of this storm from the shared count.
    void clearStrikes();

    SimObjectPtr<LightningData> mDataBlock;
    std::list<Strike> strikes;
    // Whether this storm has said that a strike of its was not shown.
    bool mStrikeRefusedSaid = false;
    static U32 sLiveStrikes;
    std::list<Thunder> thunders;
};

class LightningStrikeEvent : public LightningStormEvent {
    typedef LightningStormEvent Parent;

public:
    DECLARE_CLASS_RECORD(LightningStrikeEvent)

    LightningStrikeEvent();
    void pack(NetConnection* connection, BitStream* stream) override;
    void unpack(NetConnection* connection, BitStream* stream) override;
    void process(NetConnection* connection) override;

    // The storm: the posting object on the server, the resolved ghost on the client.
    SimObjectPtr<Lightning> mLightning;
    SimObjectPtr<SceneObject> mTarget;
};
